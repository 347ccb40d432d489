// The final stage of the temporal chain without tone curves: input and reference planes blended
// per 8x8 block by the difference map, on the DSP or the CPU. The first run has no reference yet
// and copies its input.
#ifndef VQ_ENHANCE_PIPELINE_BLOCK_BLEND_TASK_H
#define VQ_ENHANCE_PIPELINE_BLOCK_BLEND_TASK_H

#include <opencv2/core.hpp>

#include "common/row_task.h"
#include "enhance/pipeline/final_stage.h"

namespace kvrn {

class BlockBlendTask : public RowTask {
 public:
  // weightMap: one byte per 8x8 luma block (0 keeps the input); one row per block row.
  BlockBlendTask(const FinalStagePlanes& planes, const cv::Mat& weightMap,
                 const FinalStageLinks& links);

  // The frame is blended as a whole by finish.
  void processRow(int row) override;
  void finish() override;

  FinalStagePlanes planes;
  cv::Mat weightMap;
  bool firstRun = true;
  FinalStageLinks links;
};

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_BLOCK_BLEND_TASK_H
