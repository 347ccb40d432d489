#include "registration/refine_transform.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "common/row_task.h"
#include "common/task_graph.h"
#include "registration/fit_homography.h"
#include "registration/match_block.h"
#include "registration/point_pair_set.h"
#include "registration/refine_corner_harris.h"

namespace kvrn {

namespace {

constexpr size_t kMaxRefinedPairs = 65535;
// A Harris step or a block match costs a few microseconds: spans of 16 points keep claims few and
// still share the two thousand points of a 12 MP frame out in over a hundred rows.
constexpr int kPointsPerRow = 16;
constexpr int kWindow = 8;

uint32_t truncToUnsigned(float v) {
  if (!(v > 0.0f)) {
    return 0;  // negative and NaN
  }
  return v >= 4294967296.0f ? UINT32_MAX : static_cast<uint32_t>(v);
}

// Row r handles points kPointsPerRow r onwards, each independently into its own slots of the
// result arrays: no producer, no margin. The callers keep the points' order when they gather the
// results, so the lists are those of one pass over the points.
template <typename PerPoint>
class PointSpanTask : public RowTask {
 public:
  PointSpanTask(size_t count, PerPoint perPoint)
      : RowTask(static_cast<int>((count + kPointsPerRow - 1) / kPointsPerRow), kWindow, 0),
        count_(count),
        perPoint_(perPoint) {}
  void processRow(int row) override {
    const size_t first = static_cast<size_t>(row) * kPointsPerRow;
    const size_t end = std::min(count_, first + kPointsPerRow);
    for (size_t i = first; i < end; ++i) perPoint_(i);
  }

 private:
  size_t count_;
  PerPoint perPoint_;
};

template <typename PerPoint>
void forEachPoint(size_t count, PerPoint perPoint) {
  if (count == 0) return;
  PointSpanTask<PerPoint> task(count, perPoint);
  TaskGraph graph;
  graph.addTask(task);
  runTaskGraph(graph);
}

// The Harris positions of the points that have one, in the points' order.
std::vector<cv::Point2f> refineCorners(const cv::Mat& a, const std::vector<cv::Point2f>& points) {
  std::vector<cv::Point2f> moved(points.size());
  std::vector<uint8_t> found(points.size(), 0);
  forEachPoint(points.size(), [&](size_t i) {
    int32_t x = 0, response = 0;
    uint32_t y = 0;
    if (refineCornerHarris(a.data, static_cast<uint32_t>(a.cols), static_cast<uint32_t>(a.rows),
                           static_cast<uint32_t>(a.step[0]), truncToUnsigned(points[i].x),
                           truncToUnsigned(points[i].y), &x, &y, &response) == 1) {
      moved[i] = cv::Point2f(static_cast<float>(x), static_cast<float>(y));
      found[i] = 1;
    }
  });
  std::vector<cv::Point2f> refined;
  refined.reserve(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    if (found[i]) refined.push_back(moved[i]);
  }
  return refined;
}

// The matches of the refined points around their predictions, in the points' order, at most
// kMaxRefinedPairs of them.
void matchRefined(const cv::Mat& a, const cv::Mat& b, const std::vector<cv::Point2f>& refined,
                  const std::vector<cv::Point2f>& predicted, std::vector<cv::Point2f>& matchedA,
                  std::vector<cv::Point2f>& matchedB) {
  std::vector<cv::Point2f> pointA(refined.size()), pointB(refined.size());
  std::vector<uint8_t> matched(refined.size(), 0);
  forEachPoint(refined.size(), [&](size_t i) {
    matched[i] = matchBlock(a, b, refined[i], predicted[i], kRegistrationMinScore, pointA[i],
                            pointB[i], kRegistrationTemplate, kRegistrationSearch)
                     ? 1
                     : 0;
  });
  for (size_t i = 0; i < refined.size() && matchedA.size() < kMaxRefinedPairs; ++i) {
    if (matched[i]) {
      matchedA.push_back(pointA[i]);
      matchedB.push_back(pointB[i]);
    }
  }
}

}  // namespace

void refineTransform(const cv::Mat& a, const cv::Mat& b, const cv::Mat& transform,
                     const std::vector<cv::Point2f>& points, cv::Mat& out) {
  float model[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<cv::Point2f> matchedA, matchedB;
  if (a.type() == CV_8UC1 && transform.rows == 3 && transform.cols == 3 &&
      transform.channels() == 1) {
    const std::vector<cv::Point2f> refined = refineCorners(a, points);
    // cv::perspectiveTransform of an empty list fails an assertion, and the installed error
    // handler ends the process: with nothing left there is nothing to map or fit.
    if (!refined.empty()) {
      cv::Mat m;
      transform.convertTo(m, CV_64F);
      std::vector<cv::Point2f> predicted;
      cv::perspectiveTransform(refined, predicted, m);
      matchRefined(a, b, refined, predicted, matchedA, matchedB);
    }
  }
  if (!matchedA.empty()) {
    std::vector<uint16_t> indices(matchedA.size());
    std::iota(indices.begin(), indices.end(), 0);
    PointPairSet set;
    set.srcPoints = &matchedA[0].x;
    set.dstPoints = &matchedB[0].x;
    set.srcStride = 2;
    set.dstStride = 2;
    set.pairCount = static_cast<uint32_t>(matchedA.size());
    set.indices = indices.data();
    set.indexCount = static_cast<uint32_t>(indices.size());
    fitHomography(set, model);
  }
  cv::Mat(3, 3, CV_32F, model).convertTo(out, CV_64F);
}

}  // namespace kvrn
