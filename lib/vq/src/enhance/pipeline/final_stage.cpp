/*
 * Holds the helpers by which the final stages query, measure for and stand in for the DSP.
 */
#include "enhance/pipeline/final_stage.h"

#include "enhance/dsp/galdrin_corvid.h"

namespace kvrn {

uint32_t planeSpan(const cv::Mat& plane) {
  return dspBufferLength(plane.rows, static_cast<uint32_t>(plane.step),
                         static_cast<uint32_t>(plane.cols * plane.elemSize()));
}

void copyInputPlanes(const cv::Mat& inY, const cv::Mat& inUV, cv::Mat& outY, cv::Mat& outUV) {
  // copyTo keeps the destination's memory only while size and type match; otherwise it would
  // allocate anew and leave the caller's plane unwritten.
  inY.copyTo(outY);
  inUV.copyTo(outUV);
}

int prepareDspFrame(bool* ready) {
  const int result = dspPrepare();
  *ready = result == 0;
  if (result == 0) return kEnhanceDspAccepted;
  return result == kDspBusy ? kEnhanceDspUnavailable : kEnhanceBuilt;
}

}  // namespace kvrn
