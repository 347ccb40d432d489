// What every row task that moves a plane into or out of the lane layout holds: the plane it
// reads, the plane it writes, the layout, and a staging ring of 8 rows (the tasks' window), lane
// row t using ring row t mod 8 so that the rows in flight never share one.
#ifndef VQ_ENHANCE_EDGE_FILTER_LANE_TASK_H
#define VQ_ENHANCE_EDGE_FILTER_LANE_TASK_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "common/row_task.h"
#include "enhance/edge_filter/lane_layout.h"

namespace kvrn {

class LaneTask : public RowTask {
 protected:
  LaneTask(int rowCount, int rowMargin, cv::Mat source, cv::Mat target,
           const LaneLayout& layout, size_t ringRowBytes);
  uint8_t* ringRow(int row);

  cv::Mat source_, target_;
  LaneLayout layout_;
  size_t ringRowBytes_;

 private:
  std::vector<uint8_t> ring_;
};

}  // namespace kvrn

#endif  // VQ_ENHANCE_EDGE_FILTER_LANE_TASK_H
