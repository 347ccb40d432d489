#include "enhance/pipeline/enhance_pipeline.h"

#include "enhance/dsp/dsp_session.h"
#include "enhance/dsp/galdrin_corvid.h"
#include "enhance/pipeline/work_buffers.h"
#include "platform/log.h"

namespace kvrn {

namespace {

// The rates are refreshed once per this many runs.
constexpr uint32_t kRateRuns = 300;

bool fits(const cv::Mat& plane, cv::Size size, int type) {
  return plane.type() == type && plane.size() == size && plane.data != nullptr;
}

void runStage(TaskGraph& stage) {
  stage.wake = false;
  stage.done = false;
  stage.sleepers = 0;
  for (const std::shared_ptr<RowTask>& task : stage.tasks) task->resetProgress();
  for (const std::shared_ptr<RowTask>& task : stage.tasks) {
    for (int row = 0; row < task->rowCount; ++row) task->processRow(row);
    task->finish();
  }
}

}  // namespace

int EnhancePipeline::run(const cv::Mat& inY, const cv::Mat& inUV, const cv::Mat& refY,
                         const cv::Mat& refUV, const cv::Mat& outY, const cv::Mat& outUV) {
  // The tasks walk the planes by the built size: other planes would be read or written out of
  // bounds.
  const cv::Size lumaSize = this->inY->size(), chromaSize = this->inUV->size();
  for (const cv::Mat* luma : {&inY, &refY, &outY}) {
    if (!fits(*luma, lumaSize, CV_8UC1)) return kEnhanceBadPlanes;
  }
  for (const cv::Mat* chroma : {&inUV, &refUV, &outUV}) {
    if (!fits(*chroma, chromaSize, CV_8UC2)) return kEnhanceBadPlanes;
  }
  timing.restart();
  if (runCount != 0) status = kEnhanceDspUnavailable;
  ++runCount;
  *this->inY = inY;
  *this->inUV = inUV;
  *this->refY = refY;
  *this->refUV = refUV;
  *this->outY = outY;
  *this->outUV = outUV;
  for (const std::unique_ptr<TaskGraph>& stage : stages) runStage(*stage);
  if (runCount % kRateRuns == 0) {
    const float q = static_cast<float>(runCount) / static_cast<float>(kRateRuns);
    cpuRate = cpuRate + (static_cast<float>(cpuRuns) / q - cpuRate);
    dspRate = dspRate + (static_cast<float>(dspRuns) / q - dspRate);
  }
  timing.stamp(3);
  return status;
}

EnhancePipeline::~EnhancePipeline() {
  releaseWorkBuffers(workBuffers);
  if (useDsp) dspCloseContext(dspContext);
  logPrint(kLogError, "vqcommon", "\n%.2f, %.2f\n", static_cast<double>(cpuRate),
           static_cast<double>(dspRate));
  // The members then go in reverse order: the DSP session (whose deleter ends it), the stamps, the
  // planes from outUV to inY, and last the stages with their tasks.
}

}  // namespace kvrn
