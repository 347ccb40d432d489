// Public interface of libvantoril: the host-owned engine object and every export.
#ifndef VANTORIL_H
#define VANTORIL_H

#define VANTORIL_EXPORT __attribute__((visibility("default")))

namespace kvrn {

// Allocated and owned by the host. The host sets outHeight/outWidth to the colour frames' size
// before it calls process, and calls deinit before init is called again on the same object.
class VANTORIL_EXPORT VantorilProcess {
 public:
  class Impl;

  Impl* impl = nullptr;
  int outHeight = 0;
  int outWidth = 0;

  // Init: parses the calibration text and builds the engine from the burst. An engine the object
  // still holds is released first. Leaves the object without engine, and logs nothing, when the
  // text is incomplete (a null calibText counts as empty), frameCount is 0, a frame's plane or
  // metadata pointer is null (frame 0's metadata is never read) or a plane's geometry is out of
  // range (a size past INT_MAX, a non-zero stride shorter than its row). All five arrays hold
  // frameCount entries; a stride of 0 means tightly packed rows. Rectangle floats are truncated
  // toward zero, NaN giving 0 and values saturating at +-2^30. Tuning values out of their range
  // have these outcomes on every process call: offsetPercentile is clamped into [0, 1] (NaN as 1);
  // a NaN or negative offsetTolerance never counts offsets as small; a minMatchScore above 1 (or
  // NaN) matches no block; a NaN maxLowCorrelationPercent never allows Mode 1. A focal-length
  // ratio (aux / main) outside [0.25, 4] gives the colour-only result (Mode 0).
  void _6e9YUjdsEf(unsigned int frameCount, const unsigned char* const* colourY,
                   const unsigned char* const* colourUV, unsigned int width, unsigned int height,
                   unsigned int strideY, unsigned int strideUV, const float* const* colourMeta,
                   const unsigned char* const* monoY, unsigned int monoWidth,
                   unsigned int monoHeight, unsigned int monoStride,
                   const float* const* monoMeta, const char* calibText, unsigned int calibLength,
                   unsigned int logValue1, unsigned int logValue2, float enhanceStrength,
                   float residualNoiseScale, float maxLowCorrelationPercent,
                   float offsetPercentile, float offsetTolerance, float minMatchScore);

  // Process: writes the result into the output planes (outHeight x outWidth luma, half-size
  // interleaved VU chroma, sized by the host to the colour frames) and reports its rectangle.
  // Returns 1 when a result was written:
  // - a dark scene: colour frame 0 over the whole planes, rectangle (0, 0, outWidth, outHeight);
  // - otherwise the fused picture (or the colour-only one) in a window of the planes, the
  //   rectangle even and inside the window. A fused window that does not reach the planes at its
  //   place in the mono frame (mono frames larger than the colour frames) is moved into them as
  //   little as fits; one larger than the planes (a mono crop enlarged by the focal ratio) gives
  //   the colour-only result instead.
  // Returns 0 with the rectangle (0, 0, 0, 0), and writes nothing, when there is no engine or
  // nothing to produce, a plane is null, the planes have no area (outWidth or outHeight 0, at
  // any stride), the geometry is out of range (a negative size, a non-zero stride shorter than
  // its row), a dark scene's planes are not of the colour frames' size, or the planes are too
  // small even for the colour-only result (smaller than the colour frames).
  int _w992DfTESf(unsigned char* outY, unsigned char* outUV, unsigned int strideY,
                  unsigned int strideUV, unsigned int& x, unsigned int& y, unsigned int& width,
                  unsigned int& height);

  // Deinit: releases the engine; does nothing when there is none.
  void _n3CLqZqB74();
};

}  // namespace kvrn

extern "C" {

// The version string, "pirx-2.8.6".
VANTORIL_EXPORT const char* vqcommon_jtQq0GW21f();

// Resizes an NV21 image into another NV21 buffer (bilinear when enlarging the width, area
// otherwise). Returns 1.
VANTORIL_EXPORT int vqcommon_xqO2U0T3wU(const unsigned char* srcY, const unsigned char* srcUV,
                                        unsigned int width, unsigned int height,
                                        unsigned int srcStrideY, unsigned int srcStrideUV,
                                        unsigned char* dstY, unsigned char* dstUV,
                                        unsigned int dstWidth, unsigned int dstHeight,
                                        unsigned int dstStrideY, unsigned int dstStrideUV);

// Converts NV21 to RGBA (R, G, B, A bytes per pixel). Returns 1.
VANTORIL_EXPORT int vqcommon_OXEGJHWLJa(const unsigned char* srcY, const unsigned char* srcUV,
                                        unsigned int width, unsigned int height,
                                        unsigned int strideY, unsigned int strideUV,
                                        unsigned char* dstRGBA, unsigned int strideRGBA);

// Converts RGBA to NV21. Returns 1.
VANTORIL_EXPORT int vqcommon_3QHx3Ewwnl(const unsigned char* srcRGBA, unsigned int width,
                                        unsigned int height, unsigned int strideRGBA,
                                        unsigned char* dstY, unsigned char* dstUV,
                                        unsigned int strideY, unsigned int strideUV);

// Registers movY onto refY and warps it (and movUV when given) into outY/outUV. result receives
// the valid rectangle (x, y, width, height), 1.0/0.0 for accepted/rejected and the moving frame's
// sharpness. movUV is used only together with outUV. With a null refY, movY, outY or result, or
// out-of-range geometry (a size past INT_MAX, a non-zero stride shorter than its row, of the
// chroma planes only when both are given), nothing is read or written. Returns 1.
VANTORIL_EXPORT int vantoril_Uj9y4IUePe(const unsigned char* refY, const unsigned char* movY,
                                        const unsigned char* movUV, unsigned int width,
                                        unsigned int height, unsigned int strideY,
                                        unsigned int strideUV, unsigned char* outY,
                                        unsigned char* outUV, float* result);

}  // extern "C"

#endif  // VANTORIL_H
