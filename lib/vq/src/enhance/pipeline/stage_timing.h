// Time stamps of a pipeline's last final-stage execution; kept for diagnostics only.
#ifndef VQ_ENHANCE_PIPELINE_STAGE_TIMING_H
#define VQ_ENHANCE_PIPELINE_STAGE_TIMING_H

#include <cstdint>
#include <vector>

namespace kvrn {

struct StageTiming {
  // Stamps: finish start, after the DSP readiness check, finish end, run end.
  static constexpr int kStampCount = 4;

  int64_t startTick = 0;
  std::vector<int64_t> stamps = std::vector<int64_t>(kStampCount, 0);
  int32_t dspReported = 0;  // what the DSP kernel reported for the frame

  // Starts a run: the start tick is now, everything else zero.
  void restart();
  void stamp(int index);
};

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_STAGE_TIMING_H
