// Row tasks that move a luma plane into the lane layout (values, edge differences, guide) and the
// filtered lanes back out. Row t of each is lane row t.
#ifndef VQ_ENHANCE_EDGE_FILTER_LUMA_LANE_TASKS_H
#define VQ_ENHANCE_EDGE_FILTER_LUMA_LANE_TASKS_H

#include <opencv2/core.hpp>

#include "enhance/edge_filter/lane_layout.h"
#include "enhance/edge_filter/lane_task.h"

namespace kvrn {

// Lane row t of the values, widened to Q7.
class LumaToLanesTask : public LaneTask {
 public:
  LumaToLanesTask(cv::Mat values, cv::Mat lanes, const LaneLayout& layout);
  void processRow(int row) override;
};

// Weight row t: |E(y, x) - E(y + 1, x)| for the pixels of lane row t.
class LumaVerticalDiffTask : public LaneTask {
 public:
  LumaVerticalDiffTask(cv::Mat edge, cv::Mat weights, const LaneLayout& layout);
  void processRow(int row) override;
};

// Weight row t: |E(y, x) - E(y, x + 1)|, one element fewer than the lane rows, taken at the
// values' strip offsets so that weight j sits beside value j at every width.
class LumaHorizontalDiffTask : public LaneTask {
 public:
  LumaHorizontalDiffTask(cv::Mat edge, cv::Mat weights, const LaneLayout& layout);
  void processRow(int row) override;
};

// Guide row t: G(floor(y/4), floor(x/4)) for the pixels of lane row t, widened to Q7, into
// guide lane row t mod the guide plane's rows (a ring, which its user keeps from being
// overwritten while a reader still needs a row).
class LumaGuideLanesTask : public LaneTask {
 public:
  LumaGuideLanesTask(cv::Mat guide, cv::Mat guideLanes, const LaneLayout& layout);
  void processRow(int row) override;
};

// Lane row t narrowed back to bytes; each output pixel comes from the one tile that owns it, so
// the tiles' margins are dropped and every output pixel is written once.
class LanesToLumaTask : public LaneTask {
 public:
  LanesToLumaTask(cv::Mat lanes, cv::Mat output, const LaneLayout& layout);
  void processRow(int row) override;

 private:
  void writeHalf(const uint8_t* narrowed, int half, int y);
};

}  // namespace kvrn

#endif  // VQ_ENHANCE_EDGE_FILTER_LUMA_LANE_TASKS_H
