// The final stage of the tone chain: every 8x8 block of the frame mapped by its own blend of the
// lift and contrast curves, its chroma scaled with it, on the DSP or the CPU.
#ifndef VQ_ENHANCE_PIPELINE_TONE_BLEND_TASK_H
#define VQ_ENHANCE_PIPELINE_TONE_BLEND_TASK_H

#include <cstdint>

#include "common/row_task.h"
#include "enhance/pipeline/final_stage.h"

namespace kvrn {

class ToneBlendTask : public RowTask {
 public:
  // One (empty) row per row of the base image.
  ToneBlendTask(const FinalStagePlanes& planes, const ToneBlendTables& tables,
                uint8_t chromaGainMode, const FinalStageLinks& links);

  // The frame is blended as a whole by finish.
  void processRow(int row) override;
  void finish() override;

  FinalStagePlanes planes;
  ToneBlendTables tables;
  uint8_t chromaGainMode;
  FinalStageLinks links;
};

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_TONE_BLEND_TASK_H
