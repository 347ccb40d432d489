// The tone-curve enhancement of a fused NV21 image: stages of row tasks built once for a frame size
// and run, stage after stage, on the calling thread. The engine builds one per fused result, runs
// it once in place and destroys it.
#ifndef VQ_ENHANCE_PIPELINE_ENHANCE_PIPELINE_H
#define VQ_ENHANCE_PIPELINE_ENHANCE_PIPELINE_H

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "common/task_graph.h"
#include "enhance/pipeline/enhance_settings.h"
#include "enhance/pipeline/enhance_status.h"
#include "enhance/pipeline/pipeline_buffers.h"
#include "enhance/pipeline/stage_timing.h"

namespace kvrn {

struct DspSession;

class EnhancePipeline {
 public:
  // tone: the tone-curve chain (otherwise the final stage copies or, with temporal, only blends);
  // temporal: blend the result toward the reference planes where the frame has not changed.
  // A size without area builds the copy stage alone (and every run then reports bad planes).
  EnhancePipeline(cv::Size size, bool tone, bool temporal, EnhanceSettings settings);
  ~EnhancePipeline();

  EnhancePipeline(const EnhancePipeline&) = delete;
  EnhancePipeline& operator=(const EnhancePipeline&) = delete;

  // Runs every stage once over the given planes and returns status. Luma planes CV_8UC1 of the
  // built size, chroma planes CV_8UC2 of half of it rounded up; the output may be the input.
  // Planes of another size or type give kEnhanceBadPlanes and leave everything untouched.
  int run(const cv::Mat& inY, const cv::Mat& inUV, const cv::Mat& refY, const cv::Mat& refUV,
          const cv::Mat& outY, const cv::Mat& outUV);

  std::vector<std::unique_ptr<TaskGraph>> stages;
  SharedMat inY;
  SharedMat inUV;
  SharedMat refY;  // the reference planes are read only by the temporal final stages
  SharedMat refUV;
  SharedMat outY;
  SharedMat outUV;
  uint64_t workBuffers = 0;  // 0 when the set could not be allocated
  int32_t status = kEnhanceBuilt;
  int32_t dspPath = -1;  // 1 when the offload is live after construction
  uint32_t runCount = 0;
  uint32_t cpuRuns = 0;  // final-stage executions on the CPU
  uint32_t dspRuns = 0;  // final-stage executions handed to the DSP
  float cpuRate = 0.0f;  // executions per 300 runs, refreshed every 300th run
  float dspRate = 0.0f;
  StageTiming timing;
  std::shared_ptr<DspSession> dspSession;
  uint64_t dspContext = 0;
  bool useDsp = false;
};

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_ENHANCE_PIPELINE_H
