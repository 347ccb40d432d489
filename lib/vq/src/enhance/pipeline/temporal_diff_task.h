// One row of the temporal difference map: how far the 5x5-smoothed brightness of each pixel moved
// since the previous run, mapped through the difference table and scaled by the weight map.
#ifndef VQ_ENHANCE_PIPELINE_TEMPORAL_DIFF_TASK_H
#define VQ_ENHANCE_PIPELINE_TEMPORAL_DIFF_TASK_H

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "common/row_task.h"

namespace kvrn {

class TemporalDiffTask : public RowTask {
 public:
  // source, weightMap and output: CV_8UC1 of one size; differenceTable: 1 x 256 CV_8U, indexed
  // in quarter grey levels of change.
  TemporalDiffTask(const cv::Mat& source, const std::array<uint8_t, 5>& kernel,
                   const cv::Mat& differenceTable, const cv::Mat& weightMap,
                   const cv::Mat& output);

  void processRow(int row) override;

  cv::Mat source;
  std::array<uint8_t, 5> kernel;
  cv::Mat weightMap;
  std::vector<uint8_t> tableRow;
  uint8_t differenceValues[32];
  int8_t differenceSlopes[32];
  cv::Mat output;
  std::vector<uint8_t> smoothedRow;
  std::vector<uint16_t> smoothedRow16;
  cv::Mat stored;  // CV_16UC1: last run's smoothed image, zeros before the first run
};

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_TEMPORAL_DIFF_TASK_H
