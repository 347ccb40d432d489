/*
 * Records raw cv::getTickCount() ticks, not seconds; restart() comes first, so a stamp still at
 * zero was not reached.
 */
#include "enhance/pipeline/stage_timing.h"

#include <algorithm>

#include <opencv2/core.hpp>

namespace kvrn {

void StageTiming::restart() {
  startTick = cv::getTickCount();
  std::fill(stamps.begin(), stamps.end(), 0);
  dspReported = 0;
}

void StageTiming::stamp(int index) { stamps[index] = cv::getTickCount(); }

}  // namespace kvrn
