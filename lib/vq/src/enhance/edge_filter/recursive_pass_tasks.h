// The four one-dimensional recursive passes of one edge-aware filter iteration over a lane plane
// (Q7 values) and a weight plane: left-right and back on every lane row, then down and up. The
// filter runs their steps through its iteration task (filter_iteration_task.h); the tasks are the
// plain chain of them, which the tests and benchmarks hold it against.
#ifndef VQ_ENHANCE_EDGE_FILTER_RECURSIVE_PASS_TASKS_H
#define VQ_ENHANCE_EDGE_FILTER_RECURSIVE_PASS_TASKS_H

#include <opencv2/core.hpp>

#include "common/row_task.h"

namespace kvrn {

// The lane plane a pass filters and the weight plane it follows. Every pass takes the weight
// plane as the first iteration's weights and squares each weight `squarings` times where it loads
// it (recursion_kernels.h), in place of squaring the plane between iterations: the same weights,
// and the plane is only read.
class LanePassTask : public RowTask {
 protected:
  LanePassTask(int rowCount, int window, int rowMargin, cv::Mat lanes, cv::Mat weights,
               int squarings);
  cv::Mat lanes_;
  cv::Mat weights_;
  int squarings_;
};

// Row a: both horizontal passes on lane rows 2a and 2a + 1, with weight row r between elements
// j and j + 1 of lane row r.
class HorizontalRecursiveTask : public LanePassTask {
 public:
  HorizontalRecursiveTask(cv::Mat lanes, cv::Mat weights, int rowMargin, int squarings = 0);
  void processRow(int row) override;
};

// The vertical passes run down and up the columns of a lane plane, which never depend on each
// other: each pass is cut into this many bands of whole elements, one row of the task each, so
// that the pool's workers share it. A worker walks its band from one end of the plane to the
// other with the next row's band already on its way: one claim per band, where claims of a few
// rows each would hand the band from worker to worker and its rows from cache to cache.
constexpr int kVerticalBands = 4;

// The steps the tasks here are made of, for any schedule that keeps their order: the two
// horizontal passes on lane rows 2 * pair and 2 * pair + 1; lane row r (1..L-1) of the downward
// pass in band b from row r - 1; lane row r (0..L-2) of the upward pass from row r + 1.
void horizontalPassPair(cv::Mat& lanes, const cv::Mat& weights, int pair, int squarings);
void downPassRow(cv::Mat& lanes, const cv::Mat& weights, int row, int band, int squarings);
void upPassRow(cv::Mat& lanes, const cv::Mat& weights, int row, int band, int squarings);

// Row b: the whole downward pass from lane row 1 to L - 1 (row 0 stays) in column band b, weight
// row r being the step from lane row r to r + 1. Its margin of its own row count makes it wait
// for the whole of the task before it.
class VerticalRecursiveDownTask : public LanePassTask {
 public:
  VerticalRecursiveDownTask(cv::Mat lanes, cv::Mat weights, int squarings = 0);
  void processRow(int row) override;
};

// Row b: the whole upward pass from lane row L - 2 to 0 (the last row stays) in column band b.
// Its margin makes it wait for the whole downward pass; the task after it must likewise wait
// for all of its rows (a margin of its own row count), which ends each iteration with a barrier.
class VerticalRecursiveUpTask : public LanePassTask {
 public:
  VerticalRecursiveUpTask(cv::Mat lanes, cv::Mat weights, int squarings = 0);
  void processRow(int row) override;
};

}  // namespace kvrn

#endif  // VQ_ENHANCE_EDGE_FILTER_RECURSIVE_PASS_TASKS_H
