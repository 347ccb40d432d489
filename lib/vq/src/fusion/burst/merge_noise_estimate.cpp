/*
 * Estimates merge noise from histograms of absolute differences between the frames and the merged
 * image on a sparse grid. The counts come from addRow, called by the merge itself or by
 * DifferenceCountTask, and land in partial sets that total joins. mergeNoiseStatistic then turns
 * them into one trimmed moment per frame and takes the median. Counts add up until clear is
 * called, and they must be complete before the statistic reads them.
 */
#include "fusion/burst/merge_noise_estimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "common/row_task.h"
#include "common/task_graph.h"

namespace kvrn {

namespace {

constexpr int kSampleStep = MergeDifferenceCounts::kSampleStep;
constexpr int kSlots = MergeDifferenceCounts::kSlots;
constexpr float kQuantile = 0.8f;
constexpr float kMomentScale = 6.3f;

// Row s counts sample row 4s of every frame, in set s & 7; the counts, and so the statistic, do
// not depend on which worker took which row.
class DifferenceCountTask : public RowTask {
 public:
  // Window 8: each row in flight owns its set. Rows read only the inputs (no producer).
  DifferenceCountTask(const std::vector<cv::Mat>& frames, const cv::Mat& merged,
                      MergeDifferenceCounts& counts)
      : RowTask((merged.rows + kSampleStep - 1) / kSampleStep, kSlots, 0),
        frames_(frames),
        merged_(merged),
        counts_(counts) {}

  void processRow(int s) override {
    const int y = s * kSampleStep;
    for (size_t j = 0; j < frames_.size(); ++j) {
      const cv::Mat& frame = frames_[j];
      if (frame.type() != CV_8UC1 || y >= frame.rows) continue;
      counts_.addRow(j, s, frame.ptr<uint8_t>(y), merged_.ptr<uint8_t>(y),
                     std::min(frame.cols, merged_.cols));
    }
  }

 private:
  std::vector<cv::Mat> frames_;
  cv::Mat merged_;
  // Held by reference, so the counts must outlive the task.
  MergeDifferenceCounts& counts_;
};

}  // namespace

MergeDifferenceCounts::MergeDifferenceCounts(size_t frames) : partial_(frames * kSlots * kWays) {
  clear();
}

void MergeDifferenceCounts::clear() {
  for (Histogram& h : partial_) h.fill(0);
}

void MergeDifferenceCounts::addRow(size_t frame, int slot, const uint8_t* frameRow,
                                   const uint8_t* mergedRow, int cols) {
  // Sets are laid out by frame, then slot, then way: frame 2 with slot 9 starts at (2 * 8 + 1) * 4
  // = 68.
  Histogram* const h =
      &partial_[(frame * kSlots + static_cast<size_t>(slot & (kSlots - 1))) * kWays];
  const auto bin = [&](int x) { return std::abs(frameRow[x] - mergedRow[x]); };
  constexpr int kRound = kWays * kSampleStep;
  int x = 0;
  // Enters a round only if its fourth sample, at x + 12, lies inside the row. With 14 columns 0,
  // 4, 8 and 12 go to four histograms; with 12 columns the tail loop puts 0, 4 and 8 into the
  // first.
  for (; x + kRound - kSampleStep < cols; x += kRound) {
    for (int w = 0; w < kWays; ++w) ++h[w][bin(x + w * kSampleStep)];
  }
  for (; x < cols; x += kSampleStep) ++h[0][bin(x)];
}

MergeDifferenceCounts::Histogram MergeDifferenceCounts::total(size_t frame) const {
  Histogram sum{};
  for (int k = 0; k < kSlots * kWays; ++k) {
    const Histogram& h = partial_[frame * kSlots * kWays + static_cast<size_t>(k)];
    for (size_t e = 0; e < sum.size(); ++e) sum[e] += h[e];
  }
  return sum;
}

double mergeNoiseStatistic(const MergeDifferenceCounts& counts, const cv::Mat& merged) {
  if (counts.frames() == 0 || merged.empty()) return 0.0;
  // Matches the grid of addRow, which starts at 0: 10 columns give samples at 0, 4 and 8, hence
  // the rounding up.
  const int samples = static_cast<int>(std::ceil(merged.cols * 0.25)) *
                      static_cast<int>(std::ceil(merged.rows * 0.25));
  std::vector<float> moments;
  moments.reserve(counts.frames());
  for (size_t j = 0; j < counts.frames(); ++j) {
    const MergeDifferenceCounts::Histogram histogram = counts.total(j);
    float moment = 0.0f;
    float mass = 0.0f;
    int e = 0;
    int last = 0;
    // Walks up the differences until 0.8 of the samples are covered. With shares 0.5 at 0 and 0.4
    // at 1 it stops at last = 1 with mass 0.9 and moment 0.4. The bound on e ends the walk when
    // the mass falls short.
    do {
      const float p = static_cast<float>(histogram[e]) / static_cast<float>(samples);
      moment += p * static_cast<float>(e) * static_cast<float>(e);
      mass += p;
      last = e++;
    } while (mass < kQuantile && e < 256);
    const float q = static_cast<float>(last);
    // Takes back the part of the last bin beyond the quantile: in that example 0.4 - 0.1 * 1 =
    // 0.3, times 6.3 is 1.89.
    moments.push_back((moment - (mass - kQuantile) * q * q) * kMomentScale);
  }
  std::sort(moments.begin(), moments.end());
  // For an even count this picks the higher middle value, index 2 of 4.
  return std::sqrt(moments[moments.size() / 2]);
}

double estimateMergeNoise(const std::vector<cv::Mat>& frames, const cv::Mat& merged) {
  if (frames.empty() || merged.empty() || merged.type() != CV_8UC1) return 0.0;
  MergeDifferenceCounts counts(frames.size());
  DifferenceCountTask task(frames, merged, counts);
  TaskGraph graph;
  graph.addTask(task);
  runTaskGraph(graph);
  return mergeNoiseStatistic(counts, merged);
}

float scaleResidualNoise(int n, float x, float scale) {
  if (n < 1 || !(x > 2.0f || n == 1)) return 0.0f;
  // For n = 4, x = 6 and scale 1, k is 1.5 and the result 0.75. The lower clamp and the fallback
  // of 1 matter for a single frame, since more frames get here with x above 2.
  float k = x > 0.0f ? 0.25f * x : 1.0f;
  k = std::min(2.0f, std::max(0.5f, k));
  return k / std::sqrt(static_cast<float>(n)) * scale;
}

}  // namespace kvrn
