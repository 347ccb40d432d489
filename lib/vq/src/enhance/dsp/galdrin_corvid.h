// The DSP kernel module's methods. Each packs its arguments into one invocation on the module's
// handle: the lengths and scalars into a little-endian scalar block (the first input buffer), the
// addresses into the buffer list. Every result is the invocation's; 0 is success.
//
// Buffer lengths cover exactly the bytes a plane spans: (rows - 1) * stride + the bytes of one row,
// so a window inside a larger plane is never described as reaching past its last row
// (dspBufferLength). Methods 3 to 5 leave in outY/outUV what applyBlendedCurveBlocks,
// blendPlanesByBlockWeights and applyBlendedCurveBlocksDual write, and store the value the DSP
// reports in *reported only when they return 0.
#ifndef VQ_ENHANCE_DSP_GALDRIN_CORVID_H
#define VQ_ENHANCE_DSP_GALDRIN_CORVID_H

#include <cstdint>

namespace kvrn {

// The DSP's answer to dspPrepare when it cannot take the frame now.
constexpr int kDspBusy = 104;

// Bytes from the first byte of a plane to the last byte of its last row; 0 for no rows.
uint32_t dspBufferLength(uint32_t rows, uint32_t stride, uint32_t rowBytes);

// Method 0: a context for frames of this size; *context is written only on success.
int dspOpenContext(uint32_t width, uint32_t height, uint64_t* context);
// Method 1.
int dspCloseContext(uint64_t context);
// Method 2: whether the DSP takes the next frame (kDspBusy or another error: it does not).
int dspPrepare();

// Method 3: the tone blend of dspToneBlend, then blended toward refY/refUV by the block weights.
int dspBlendWeighted(const uint8_t* inY, uint32_t inYLength, const uint8_t* inUV,
                     uint32_t inUVLength, uint32_t width, uint32_t height, uint32_t inYStride,
                     uint32_t inUVStride, const uint8_t* contrastCurve,
                     uint32_t contrastCurveLength, const uint8_t* liftCurve,
                     uint32_t liftCurveLength, const uint8_t* chromaGainCurve,
                     uint32_t chromaGainCurveLength, const uint8_t* rampCurve,
                     uint32_t rampCurveLength, const uint8_t* baseImage, uint32_t baseImageLength,
                     uint32_t baseImageStride, const uint8_t* refY, uint32_t refYLength,
                     const uint8_t* refUV, uint32_t refUVLength, uint32_t refYStride,
                     uint32_t refUVStride, const uint8_t* weightMap, uint32_t weightMapLength,
                     uint32_t weightMapStride, uint8_t* outY, uint32_t outYLength, uint8_t* outUV,
                     uint32_t outUVLength, uint32_t outYStride, uint32_t outUVStride,
                     uint32_t chromaGainMode, int32_t* reported, uint64_t context);

// Method 4: in and ref blended per 8x8 block by the weight map.
int dspBlendBlocks(const uint8_t* inY, uint32_t inYLength, const uint8_t* inUV, uint32_t inUVLength,
                   uint32_t width, uint32_t height, uint32_t inYStride, uint32_t inUVStride,
                   const uint8_t* refY, uint32_t refYLength, const uint8_t* refUV,
                   uint32_t refUVLength, uint32_t refYStride, uint32_t refUVStride,
                   const uint8_t* weightMap, uint32_t weightMapLength, uint32_t weightMapStride,
                   uint8_t* outY, uint32_t outYLength, uint8_t* outUV, uint32_t outUVLength,
                   uint32_t outYStride, uint32_t outUVStride, int32_t* reported, uint64_t context);

// Method 5: the block tone-curve blend.
int dspToneBlend(const uint8_t* inY, uint32_t inYLength, const uint8_t* inUV, uint32_t inUVLength,
                 uint32_t width, uint32_t height, uint32_t inYStride, uint32_t inUVStride,
                 const uint8_t* contrastCurve, uint32_t contrastCurveLength,
                 const uint8_t* liftCurve, uint32_t liftCurveLength, const uint8_t* chromaGainCurve,
                 uint32_t chromaGainCurveLength, const uint8_t* rampCurve, uint32_t rampCurveLength,
                 const uint8_t* baseImage, uint32_t baseImageLength, uint32_t baseImageStride,
                 uint8_t* outY, uint32_t outYLength, uint8_t* outUV, uint32_t outUVLength,
                 uint32_t outYStride, uint32_t outUVStride, uint32_t chromaGainMode,
                 int32_t* reported, uint64_t context);

}  // namespace kvrn

#endif  // VQ_ENHANCE_DSP_GALDRIN_CORVID_H
