// Row tasks that move a chroma plane (V U pairs) into the lane layout and back. The edge
// differences and the guide come from the luma-sized edge image and the quarter-size guide,
// sampled at every second luma pixel; V and U always share a weight. Row t of each is lane
// row t.
#ifndef VQ_ENHANCE_EDGE_FILTER_CHROMA_LANE_TASKS_H
#define VQ_ENHANCE_EDGE_FILTER_CHROMA_LANE_TASKS_H

#include <opencv2/core.hpp>

#include "enhance/edge_filter/lane_layout.h"
#include "enhance/edge_filter/lane_task.h"

namespace kvrn {

class ChromaToLanesTask : public LaneTask {
 public:
  ChromaToLanesTask(cv::Mat values, cv::Mat lanes, const LaneLayout& layout);
  void processRow(int row) override;
};

// Weight row t: |E(2y, 2x) - E(2y + 2, 2x)| for the chroma pixels (y, x) of lane row t.
class ChromaVerticalDiffTask : public LaneTask {
 public:
  ChromaVerticalDiffTask(cv::Mat edge, cv::Mat weights, const LaneLayout& layout);
  void processRow(int row) override;
};

// Weight row t: |E(2y, 2x) - E(2y, 2x + 2)|, one element fewer than the lane rows.
class ChromaHorizontalDiffTask : public LaneTask {
 public:
  ChromaHorizontalDiffTask(cv::Mat edge, cv::Mat weights, const LaneLayout& layout);
  void processRow(int row) override;
};

// Guide row t: G(floor(y/2), floor(x/2)) for the chroma pixels of lane row t, widened to Q7,
// into a ring as for the luma.
class ChromaGuideLanesTask : public LaneTask {
 public:
  ChromaGuideLanesTask(cv::Mat guide, cv::Mat guideLanes, const LaneLayout& layout);
  void processRow(int row) override;
};

class LanesToChromaTask : public LaneTask {
 public:
  LanesToChromaTask(cv::Mat lanes, cv::Mat output, const LaneLayout& layout);
  void processRow(int row) override;

 private:
  void writeHalf(const uint8_t* narrowed, int half, int y);
};

}  // namespace kvrn

#endif  // VQ_ENHANCE_EDGE_FILTER_CHROMA_LANE_TASKS_H
