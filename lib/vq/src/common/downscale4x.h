// Quarter-size copy of a byte image, one output pixel per 4 x 4 block, run on the worker pool.
#ifndef VQ_COMMON_DOWNSCALE4X_H
#define VQ_COMMON_DOWNSCALE4X_H

#include <opencv2/core.hpp>

#include "common/row_task.h"

namespace kvrn {

// Row r writes output row r from source rows 4r..4r+3.
class BoxDownscaleTask : public RowTask {
 public:
  BoxDownscaleTask(const cv::Mat& src, const cv::Mat& dst);
  void processRow(int row) override;

  cv::Mat src;
  cv::Mat dst;
};

// dst becomes ceil(rows / 4) x ceil(cols / 4) CV_8UC1 holding the truncated 4 x 4 block means of
// src (CV_8UC1). A last column over a partial block is the truncated mean of the pixels of that
// block inside src; a last row over a partial block is 0. dst never aliases src: when it shares
// src's data it gets a new buffer. Any other type of src leaves dst empty.
void downscale4x(const cv::Mat& src, cv::Mat& dst);

}  // namespace kvrn

#endif  // VQ_COMMON_DOWNSCALE4X_H
