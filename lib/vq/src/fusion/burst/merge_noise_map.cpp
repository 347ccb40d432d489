/*
 * Maps how evenly the weights are spread over the frames at a pixel: the squared weight shares are
 * summed and looked up in a table built for the frame count. NoiseMapRows does this for one row
 * and serves the merge as well as NoiseMapTask. The task first rebuilds weights and reciprocals
 * from the ghost maps, which the merge already has. Rows in flight work in separate scratch slots.
 */
#include "fusion/burst/merge_noise_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/row_arith.h"
#include "common/row_task.h"
#include "common/task_graph.h"
#include "fusion/burst/merge_frames.h"
#include "fusion/burst/merge_row_kernels.h"

namespace kvrn {

namespace {

// T[j] = 256 / (sqrt(j / 256) x sqrt(N)), j the Q7 sum of squared Q15 weight shares.
void fillNoiseTable(int frames, uint8_t table[256]) {
  // A sum of 0 means that no frame has weight there; the fixed entry also avoids dividing by 0.
  table[0] = 0;
  const float rootFrames = std::sqrt(static_cast<float>(frames));
  for (int j = 1; j < 256; ++j) {
    const float q = static_cast<float>(std::sqrt(j * 0.00390625));
    const float v = static_cast<float>((1.0 / q) / rootFrames);
    const float scaled = std::nearbyint(v * 256.0f);
    // Four equal frames sum to about a quarter, j = 64, and give 1 / 0.5 / 2 * 256 = 256, clamped
    // to 255. A single surviving frame out of four reaches j = 255 and gives 128.
    table[j] = static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, scaled)));
  }
}

constexpr int kSlots = 8;

// One map row per weight row; rows stand alone.
class NoiseMapTask : public RowTask {
 public:
  // Window 8: each row in flight owns slot y & 7 of the scratch rows; no producer.
  NoiseMapTask(const std::vector<cv::Mat>& weights, const cv::Mat& out)
      : RowTask(out.rows, kSlots, 0),
        weights_(weights),
        out_(out),
        rows_(static_cast<int>(weights.size()), out.cols, kSlots),
        frameWeights_(static_cast<int>(kSlots * weights.size()), std::max(out.cols, 1), CV_8UC1),
        sums_(kSlots, std::max(out.cols, 1), CV_8UC1),
        reciprocal_(kSlots, std::max(out.cols, 1), CV_16SC1) {
    fillWeightSumReciprocals(reciprocals_);
  }

  void processRow(int y) override {
    const int slot = y & (kSlots - 1);
    const int cols = out_.cols;
    const size_t n = weights_.size();
    int16_t* reciprocal = reciprocal_.ptr<int16_t>(slot);
    const uint8_t* ghost[kMaxMergeFrames];
    uint8_t* frameWeights[kMaxMergeFrames];
    for (size_t f = 0; f < n; ++f) {
      ghost[f] = weights_[f].ptr<uint8_t>(y);
      // Rows are grouped by slot: with 3 frames, slot 2 owns rows 6 to 8.
      frameWeights[f] = frameWeights_.ptr<uint8_t>(static_cast<int>(slot * n + f));
    }
    frameWeightsRow(ghost, static_cast<int>(n), cols, reciprocals_, frameWeights,
                    sums_.ptr<uint8_t>(slot), reciprocal);
    rows_.row(slot, frameWeights, reciprocal, out_.ptr<uint8_t>(y));
  }

 private:
  std::vector<cv::Mat> weights_;
  cv::Mat out_;
  NoiseMapRows rows_;
  int16_t reciprocals_[32];
  cv::Mat frameWeights_;  // per slot: each frame's weights
  cv::Mat sums_;          // per slot: the weight sums
  cv::Mat reciprocal_;    // per slot: their reciprocals
};

}  // namespace

NoiseMapRows::NoiseMapRows(int frames, int cols, int slots)
    : frames_(frames), cols_(cols), scratch_(3 * slots, std::max(cols, 1), CV_16SC1) {
  fillNoiseTable(frames, table_);
}

// Writes its own three scratch rows and out, and otherwise reads shared state, so calls with
// different slots can overlap.
void NoiseMapRows::row(int slot, const uint8_t* const* frameWeights, const int16_t* reciprocal,
                       uint8_t* out) {
  int16_t* share = scratch_.ptr<int16_t>(3 * slot);
  int16_t* squares = scratch_.ptr<int16_t>(3 * slot + 1);
  int16_t* squareSum = scratch_.ptr<int16_t>(3 * slot + 2);
  std::memset(squareSum, 0, sizeof(int16_t) * static_cast<size_t>(cols_));
  for (int f = 0; f < frames_; ++f) {
    // The share is weight / sum in Q15. Where the sum is 0 the reciprocal is 0 too, so the shares,
    // their squares and finally the map value are 0.
    weightShareRow(frameWeights[f], reciprocal, cols_, share);
    multiplyQ15Saturate(share, share, cols_, squares);
    addRowsS16Sat(squareSum, squares, cols_, squareSum);
  }
  for (int x = 0; x < cols_; ++x) {
    // Rounds Q15 to Q7. A lone frame's sum just under 32768 rounds to 256, one past the table,
    // hence the upper clamp.
    const int index = (squareSum[x] + 64) >> 7;
    out[x] = table_[std::min(255, std::max(0, index))];
  }
}

void computeMergeNoiseMap(const std::vector<cv::Mat>& weights, cv::Mat& out) {
  // The cap also protects the pointer arrays of kMaxMergeFrames entries in processRow.
  const size_t n = std::min(weights.size(), static_cast<size_t>(kMaxMergeFrames));
  bool usable = n > 0;
  for (size_t f = 0; usable && f < n; ++f) {
    usable = weights[f].type() == CV_8UC1 && weights[f].size() == weights[0].size();
  }
  if (!usable) {
    out.release();
    return;
  }
  // Must precede the task, which takes its row count, scratch width and destination from out.
  out.create(weights[0].rows, weights[0].cols, CV_8UC1);
  NoiseMapTask task(std::vector<cv::Mat>(weights.begin(), weights.begin() + n), out);
  TaskGraph graph;
  graph.addTask(task);
  runTaskGraph(graph);
}

}  // namespace kvrn
