// How much noise a sensor's merge leaves, from the spread of the frames around the merged image.
#ifndef VQ_FUSION_BURST_MERGE_NOISE_ESTIMATE_H
#define VQ_FUSION_BURST_MERGE_NOISE_ESTIMATE_H

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace kvrn {

// Per frame, the counts of |frame - merged| over the samples on every fourth row and column, kept
// in eight partial sets, one per row slot, so that rows in flight at once never share a set.
class MergeDifferenceCounts {
 public:
  static constexpr int kSlots = 8;
  static constexpr int kSampleStep = 4;
  using Histogram = std::array<uint32_t, 256>;

  explicit MergeDifferenceCounts(size_t frames);
  void clear();
  // Counts every fourth column of one row of a frame against the merged row, in set slot & 7.
  void addRow(size_t frame, int slot, const uint8_t* frameRow, const uint8_t* mergedRow,
              int cols);
  Histogram total(size_t frame) const;
  size_t frames() const { return partial_.size() / (kSlots * kWays); }

 private:
  // Each slot counts into four histograms in turn: neighbouring samples often fall into one bin,
  // and one histogram would make each increment wait for the one before.
  static constexpr int kWays = 4;
  std::vector<Histogram> partial_;
};

// The statistic of estimateMergeNoise from counts taken on merged (which gives the number of
// samples per frame). No frames, or an empty merged image, give 0.
double mergeNoiseStatistic(const MergeDifferenceCounts& counts, const cv::Mat& merged);

// On every fourth row and column: per frame, 6.3 x the second moment of |frame - merged| cut at
// its 0.8 quantile; the result is the square root of the upper median over the frames. Frames are
// CV_8UC1 of the merged image's size (only their common area is sampled). No frames, or an empty
// merged image, give 0.
double estimateMergeNoise(const std::vector<cv::Mat>& frames, const cv::Mat& merged);

// The residual noise the edge-aware filter works against: k / sqrt(n) x scale with
// k = clamp(x / 4, 0.5, 2) (1 when x <= 0) when x > 2 or n == 1, else 0. n below 1 gives 0.
float scaleResidualNoise(int n, float x, float scale);

}  // namespace kvrn

#endif  // VQ_FUSION_BURST_MERGE_NOISE_ESTIMATE_H
