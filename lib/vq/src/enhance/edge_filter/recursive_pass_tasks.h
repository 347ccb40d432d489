// The four one-dimensional recursive passes of one edge-aware filter iteration over a lane plane
// (Q7 values) and a weight plane: left-right and back on every lane row, then down and up.
#ifndef VQ_ENHANCE_EDGE_FILTER_RECURSIVE_PASS_TASKS_H
#define VQ_ENHANCE_EDGE_FILTER_RECURSIVE_PASS_TASKS_H

#include <opencv2/core.hpp>

#include "common/row_task.h"

namespace kvrn {

// The lane plane a pass filters and the weight plane it follows.
class LanePassTask : public RowTask {
 protected:
  LanePassTask(int rowCount, int window, int rowMargin, cv::Mat lanes, cv::Mat weights);
  cv::Mat lanes_;
  cv::Mat weights_;
};

// Whether a pass squares each weight row it follows just before its first use, in place of a
// WeightSquareTask over the whole plane ahead of it: the same weights, without one more trip of
// the plane through memory.
enum class SquareWeights { no, first };

// Row a: both horizontal passes on lane rows 2a and 2a + 1, with weight row r between elements
// j and j + 1 of lane row r.
class HorizontalRecursiveTask : public LanePassTask {
 public:
  HorizontalRecursiveTask(cv::Mat lanes, cv::Mat weights, int rowMargin,
                          SquareWeights square = SquareWeights::no);
  void processRow(int row) override;

 private:
  SquareWeights square_;
};

// The vertical passes run down and up the columns of a lane plane, which never depend on each
// other: each pass is cut into this many bands of whole elements so that the pool's workers
// share it, where a single chain of rows would leave three of them waiting.
constexpr int kVerticalBands = 4;

// Row r = a * kVerticalBands + b: the downward pass over lane rows 2a and 2a + 1 (row 0 stays)
// in column band b, weight row r being the step from lane row r to r + 1. The window of one row
// per band lets row (a, b) start only once (a - 1, b) is complete, and no two rows in flight
// share a band. pairMargin counts lane-row pairs of the producer, as for the horizontal task.
// Every weight row is the step into exactly one lane row of the pass, so squaring it there
// squares each once, before the upward pass (which waits for the whole pass) reads it too.
class VerticalRecursiveDownTask : public LanePassTask {
 public:
  VerticalRecursiveDownTask(cv::Mat lanes, cv::Mat weights, int pairMargin,
                            SquareWeights square = SquareWeights::no);
  void processRow(int row) override;

 private:
  SquareWeights square_;
};

// Row k = p * kVerticalBands + b: the upward pass over lane rows L - 2 - 2p and L - 3 - 2p (the
// last row stays, row 0 comes alone in the last pair) in column band b, pairs counted from the
// bottom. As in the downward pass, the window of one row per band lets row (p, b) start only
// once (p - 1, b) is complete, and no two rows in flight share a band. After pair p of every band
// the lane rows from L - 3 - 2p down are final, so the next iteration can follow from the bottom.
// Its margin of its own row count makes it wait for the whole downward pass before it starts.
class VerticalRecursiveUpTask : public LanePassTask {
 public:
  VerticalRecursiveUpTask(cv::Mat lanes, cv::Mat weights);
  void processRow(int row) override;
};

}  // namespace kvrn

#endif  // VQ_ENHANCE_EDGE_FILTER_RECURSIVE_PASS_TASKS_H
