/*
 * Smooths rows of 16-bit lanes in place, pulling values towards their neighbours by per-position
 * weights. One task recurses along the rows, one runs down them and one runs back up, each on lane
 * storage it shares with the caller's cv::Mat.
 */
#include "enhance/recursive_pass_tasks.h"

#include "enhance/recursion_kernels.h"

namespace kvrn {
namespace {

int16_t* laneRow(cv::Mat& lanes, int r) { return lanes.ptr<int16_t>(r); }
int valuesPerRow(const cv::Mat& lanes) { return lanes.cols * lanes.channels(); }

}  // namespace

LanePassTask::LanePassTask(int rowCount, int window, int rowMargin, cv::Mat lanes,
                           cv::Mat weights)
    : RowTask(rowCount, window, rowMargin), lanes_(std::move(lanes)),
      weights_(std::move(weights)) {}

// A task row covers two lane rows. The lanes are copied, not moved, because lanes.rows is read in
// the same call; the copy shares the pixels.
HorizontalRecursiveTask::HorizontalRecursiveTask(cv::Mat lanes, cv::Mat weights, int rowMargin)
    : LanePassTask(lanes.rows / 2, 8, rowMargin, lanes, std::move(weights)) {}

void HorizontalRecursiveTask::processRow(int row) {
  const int r = 2 * row;
  recurseLaneRowPair(laneRow(lanes_, r), weights_.ptr<uint8_t>(r), laneRow(lanes_, r + 1),
                     weights_.ptr<uint8_t>(r + 1), lanes_.cols);
}

// The window is 1 because each row builds on the finished row above it.
VerticalRecursiveDownTask::VerticalRecursiveDownTask(cv::Mat lanes, cv::Mat weights,
                                                     int rowMargin)
    : LanePassTask(lanes.rows / 2, 1, rowMargin, lanes, std::move(weights)) {}

void VerticalRecursiveDownTask::processRow(int row) {
  const int n = valuesPerRow(lanes_);
  // Lane row 0 has nothing above it, so task row 0 handles only row 1; task row 3 handles rows 6
  // and 7.
  for (int r = row == 0 ? 1 : 2 * row; r <= 2 * row + 1; ++r) {
    recurseTowards(laneRow(lanes_, r), laneRow(lanes_, r - 1), weights_.ptr<uint8_t>(r - 1), n);
  }
}

// A single task row whose margin spans all the row pairs, since the upward pass starts from the
// last lane row.
VerticalRecursiveUpTask::VerticalRecursiveUpTask(cv::Mat lanes, cv::Mat weights)
    : LanePassTask(1, 1, lanes.rows / 2, lanes, std::move(weights)) {}

void VerticalRecursiveUpTask::processRow(int) {
  const int n = valuesPerRow(lanes_);
  for (int r = lanes_.rows - 2; r >= 0; --r) {
    // Weight row r belongs to the pair r and r + 1, as in the downward pass.
    recurseTowards(laneRow(lanes_, r), laneRow(lanes_, r + 1), weights_.ptr<uint8_t>(r), n);
  }
}

}  // namespace kvrn
