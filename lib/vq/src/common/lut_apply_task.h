// Maps an image through a 256-entry byte table, one row at a time.
#ifndef VQ_COMMON_LUT_APPLY_TASK_H
#define VQ_COMMON_LUT_APPLY_TASK_H

#include <opencv2/core.hpp>

#include "common/row_task.h"

namespace kvrn {

// dst(r, x) = table[src(r, x)] over every column of src. src and dst are CV_8UC1 of one size
// (dst may be src); table is 1 x 256 CV_8UC1. The builder chooses rows, window and margin.
class LutApplyTask : public RowTask {
 public:
  LutApplyTask(int rowCount, int window, int rowMargin, const cv::Mat& src, const cv::Mat& dst,
               const cv::Mat& table);
  void processRow(int row) override;

  cv::Mat src;
  cv::Mat dst;
  cv::Mat table;
};

}  // namespace kvrn

#endif  // VQ_COMMON_LUT_APPLY_TASK_H
