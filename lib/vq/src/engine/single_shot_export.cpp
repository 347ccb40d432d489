// The single-shot register-and-warp export.
#include "common/gradient_energy.h"
#include "engine/host_burst.h"
#include "registration/align_frame_to_reference.h"
#include "vantoril.h"

extern "C" int vantoril_Uj9y4IUePe(const unsigned char* refY, const unsigned char* movY,
                                   const unsigned char* movUV, unsigned int width,
                                   unsigned int height, unsigned int strideY, unsigned int strideUV,
                                   unsigned char* outY, unsigned char* outUV, float* result) {
  using namespace kvrn;
  // Nothing to read from or write to: nothing is done, but the call still reports 1.
  if (refY == nullptr || movY == nullptr || outY == nullptr || result == nullptr) return 1;
  // Nor with planes the Mat constructor would refuse, which would end in the OpenCV error handler.
  const bool withChroma = movUV != nullptr && outUV != nullptr;
  if (!hostPlaneWrappable(height, width, 1, strideY) ||
      (withChroma && !hostPlaneWrappable(height / 2, width / 2, 2, strideUV))) {
    return 1;
  }

  const int rows = static_cast<int>(height);
  const int cols = static_cast<int>(width);
  const cv::Mat ref = wrapHostPlane(rows, cols, CV_8UC1, refY, strideY);
  const cv::Mat mov = wrapHostPlane(rows, cols, CV_8UC1, movY, strideY);
  cv::Mat warpedY = wrapHostPlane(rows, cols, CV_8UC1, outY, strideY);
  // Chroma takes part only when there is somewhere to write it.
  cv::Mat movingUV;
  cv::Mat warpedUV;
  if (withChroma) {
    movingUV = wrapHostPlane(rows / 2, cols / 2, CV_8UC2, movUV, strideUV);
    warpedUV = wrapHostPlane(rows / 2, cols / 2, CV_8UC2, outUV, strideUV);
  }

  const double sharpness = gradientEnergy(mov, kSharpnessStripHeight, kSharpnessStripStep);
  cv::Rect rect(0, 0, 0, 0);
  const bool accepted =
      withChroma ? alignFrameToReference(ref, mov, movingUV, warpedY, warpedUV, rect)
                 : alignFrameToReference(ref, mov, cv::noArray(), warpedY, cv::noArray(), rect);

  result[0] = static_cast<float>(rect.x);
  result[1] = static_cast<float>(rect.y);
  result[2] = static_cast<float>(rect.width);
  result[3] = static_cast<float>(rect.height);
  result[4] = accepted ? 1.0f : 0.0f;
  result[5] = static_cast<float>(sharpness);
  return 1;
}
