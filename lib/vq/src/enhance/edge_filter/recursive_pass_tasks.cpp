#include "enhance/edge_filter/recursive_pass_tasks.h"

#include "enhance/edge_filter/recursion_kernels.h"

namespace kvrn {
namespace {

int16_t* laneRow(cv::Mat& lanes, int r) { return lanes.ptr<int16_t>(r); }
// Values [first, first + count) of band b: whole elements, so that every band keeps the kernels'
// groups of eight.
struct Band {
  int first, count;
};
Band columnBand(const cv::Mat& lanes, int b) {
  const int begin = lanes.cols * b / kVerticalBands, end = lanes.cols * (b + 1) / kVerticalBands;
  return {begin * lanes.channels(), (end - begin) * lanes.channels()};
}

}  // namespace

void horizontalPassPair(cv::Mat& lanes, const cv::Mat& weights, int pair, int squarings) {
  const int r = 2 * pair;
  recurseLaneRowPair(laneRow(lanes, r), weights.ptr<uint8_t>(r), laneRow(lanes, r + 1),
                     weights.ptr<uint8_t>(r + 1), lanes.cols, squarings);
}

// Each step asks for the band of the row the pass reaches next: a band is too short a run for
// the hardware prefetcher to pick up in time, and the upward pass runs against the order in which
// the rows were last touched.
void downPassRow(cv::Mat& lanes, const cv::Mat& weights, int row, int band, int squarings) {
  const Band b = columnBand(lanes, band);
  const bool more = row + 1 < lanes.rows;
  recurseTowards(laneRow(lanes, row) + b.first, laneRow(lanes, row - 1) + b.first,
                 weights.ptr<uint8_t>(row - 1) + b.first, b.count, squarings,
                 more ? laneRow(lanes, row + 1) + b.first : nullptr,
                 more ? weights.ptr<uint8_t>(row) + b.first : nullptr);
}

void upPassRow(cv::Mat& lanes, const cv::Mat& weights, int row, int band, int squarings) {
  const Band b = columnBand(lanes, band);
  const bool more = row > 0;
  recurseTowards(laneRow(lanes, row) + b.first, laneRow(lanes, row + 1) + b.first,
                 weights.ptr<uint8_t>(row) + b.first, b.count, squarings,
                 more ? laneRow(lanes, row - 1) + b.first : nullptr,
                 more ? weights.ptr<uint8_t>(row - 1) + b.first : nullptr);
}

LanePassTask::LanePassTask(int rowCount, int window, int rowMargin, cv::Mat lanes,
                           cv::Mat weights, int squarings)
    : RowTask(rowCount, window, rowMargin), lanes_(std::move(lanes)),
      weights_(std::move(weights)), squarings_(squarings) {}

HorizontalRecursiveTask::HorizontalRecursiveTask(cv::Mat lanes, cv::Mat weights, int rowMargin,
                                                 int squarings)
    : LanePassTask(lanes.rows / 2, 8, rowMargin, lanes, std::move(weights), squarings) {}

void HorizontalRecursiveTask::processRow(int row) {
  horizontalPassPair(lanes_, weights_, row, squarings_);
}

VerticalRecursiveDownTask::VerticalRecursiveDownTask(cv::Mat lanes, cv::Mat weights,
                                                     int squarings)
    : LanePassTask(kVerticalBands, kVerticalBands, kVerticalBands, lanes, std::move(weights),
                   squarings) {}

void VerticalRecursiveDownTask::processRow(int row) {
  for (int r = 1; r < lanes_.rows; ++r) downPassRow(lanes_, weights_, r, row, squarings_);
}

VerticalRecursiveUpTask::VerticalRecursiveUpTask(cv::Mat lanes, cv::Mat weights, int squarings)
    : LanePassTask(kVerticalBands, kVerticalBands, kVerticalBands, lanes, std::move(weights),
                   squarings) {}

void VerticalRecursiveUpTask::processRow(int row) {
  for (int r = lanes_.rows - 2; r >= 0; --r) upPassRow(lanes_, weights_, r, row, squarings_);
}

}  // namespace kvrn
