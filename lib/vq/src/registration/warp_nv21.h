// Homography warp of NV21 frames: bilinear luma with 8-bit fractions, nearest-pair chroma.
#ifndef VQ_REGISTRATION_WARP_NV21_H
#define VQ_REGISTRATION_WARP_NV21_H

#include <cstdint>

#include <opencv2/core.hpp>

#include "common/row_task.h"
#include "platform/neon.h"

namespace kvrn {

// Output pixel (x, y) takes the source at H·(x, y, 1); h is 3x3 CV_32F (CV_64F is converted).
// Positions outside the source give 0 in luma and 128 in chroma. outSize (0, 0) means the source
// luma's size. Every output row is written, the last one of an odd height included. Destinations
// that share memory with a source are written through a temporary. Does nothing when h is not a
// 3x3 one-channel float matrix or the planes are not 8-bit luma / two-channel chroma; with an
// empty chroma source no chroma is touched.
void warpNv21(cv::InputArray srcLuma, cv::InputArray srcChroma, cv::OutputArray dstLuma,
              cv::OutputArray dstChroma, const cv::Mat& h, cv::Size outSize);

// H for coordinates that are half the luma ones: S·H·S⁻¹ with S = diag(0.5, 0.5, 1).
cv::Mat chromaHomography(const cv::Mat& h);

// Two luma rows and the chroma row between them per item.
class Nv21WarpTask : public RowTask {
 public:
  Nv21WarpTask(const cv::Mat& srcLuma, const cv::Mat& srcChroma, const cv::Mat& h,
               const cv::Mat& dstLuma, const cv::Mat& dstChroma, cv::Size outSize);
  ~Nv21WarpTask() override;

  void processRow(int item) override;

  cv::Mat srcLuma;
  cv::Mat srcChroma;
  cv::Mat h;
  cv::Mat chromaH;  // empty without chroma source
  cv::Mat dstLuma;
  cv::Mat dstChroma;
};

// 1/w: the NEON estimate refined by three Newton-Raphson steps.
float32x4_t reciprocalX4(float32x4_t w);

// One output luma row y of width outWidth (bytes); srcStride in bytes.
void warpLumaRow(const uint8_t* src, int srcWidth, int srcHeight, int srcStride, const float h[9],
                 int outWidth, unsigned y, uint8_t* out);

// One output chroma row y of outPairs V,U pairs; srcPairs is the source width in pairs.
void warpChromaRow(const uint8_t* src, int srcPairs, int srcHeight, int srcStride,
                   const float h[9], int outPairs, unsigned y, uint8_t* out, uint8_t chromaFill);

#if !(defined(__ARM_NEON) || defined(__ARM_NEON__))
// The two rows above with the NEON layer's gathers instead of the x86 ones, which must give the
// same bytes.
void warpLumaRowNeonLayer(const uint8_t* src, int srcWidth, int srcHeight, int srcStride,
                          const float h[9], int outWidth, unsigned y, uint8_t* out);
void warpChromaRowNeonLayer(const uint8_t* src, int srcPairs, int srcHeight, int srcStride,
                            const float h[9], int outPairs, unsigned y, uint8_t* out,
                            uint8_t chromaFill);
#endif

}  // namespace kvrn

#endif  // VQ_REGISTRATION_WARP_NV21_H
