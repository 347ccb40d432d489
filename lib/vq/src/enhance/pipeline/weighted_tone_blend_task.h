// The final stage of the temporal tone chain: the block tone blend, then blended per block toward
// the reference planes by the difference map. On a pipeline's first run there is no reference
// yet: the rows write the plain tone blend, strip by strip.
#ifndef VQ_ENHANCE_PIPELINE_WEIGHTED_TONE_BLEND_TASK_H
#define VQ_ENHANCE_PIPELINE_WEIGHTED_TONE_BLEND_TASK_H

#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "common/row_task.h"
#include "enhance/pipeline/block_row_walk.h"
#include "enhance/pipeline/final_stage.h"

namespace kvrn {

class WeightedToneBlendTask : public RowTask {
 public:
  // weightMap: one byte per 8x8 luma block, like the base image; one row per block row.
  WeightedToneBlendTask(const FinalStagePlanes& planes, const ToneBlendTables& tables,
                        const cv::Mat& weightMap, uint8_t chromaGainMode,
                        const FinalStageLinks& links);

  // First run only: the curve table and knots for the rows; counts the run as a CPU execution.
  void reset() override;
  // First run only: the tone blend of block row `row` (8 luma rows, 4 chroma rows).
  void processRow(int row) override;
  // Later runs: the whole weighted blend on the DSP or the CPU.
  void finish() override;

  FinalStagePlanes planes;
  ToneBlendTables tables;
  cv::Mat weightMap;
  bool firstRun = true;
  uint8_t chromaGainMode;
  FinalStageLinks links;
  std::vector<uint8_t> curveTable;  // 256 knot rows, row w for block weight w
  std::optional<CompactCurve> gainCurve, rampCurve;
  std::vector<uint8_t> weightRow;  // per block column
  std::vector<int8_t> blockGainRow;
};

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_WEIGHTED_TONE_BLEND_TASK_H
