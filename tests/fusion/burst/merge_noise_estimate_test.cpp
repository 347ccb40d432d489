#include "fusion/burst/merge_noise_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace kvrn {
namespace {

TEST(MergeNoiseEstimate, ResidualNoiseScaling) {
  struct Case {
    int n;
    float x, scale, expected;
  };
  const Case cases[] = {
      {3, 4.0f, 0.5f, 1.0f / std::sqrt(3.0f) * 0.5f},
      {3, 2.0f, 0.5f, 0.0f},                            // not above 2
      {2, 20.0f, 0.5f, 2.0f / std::sqrt(2.0f) * 0.5f},  // k clamped to 2
      {4, 2.4f, 1.0f, 0.6f / 2.0f},
      {1, -1.0f, 0.5f, 0.5f},        // the single-frame statistic
      {1, 1.0f, 0.7f, 0.5f * 0.7f},  // k clamped to 0.5
      {0, 4.0f, 0.5f, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(scaleResidualNoise(c.n, c.x, c.scale), c.expected) << c.n << " " << c.x;
  }
}

TEST(MergeNoiseEstimate, Statistic) {
  const cv::Mat merged(20, 30, CV_8UC1, cv::Scalar(100));
  EXPECT_EQ(estimateMergeNoise({merged.clone(), merged.clone()}, merged), 0.0);
  // Every sample of one frame off by 3, the other exact: frame moments 6.3 x 9 (the 0.8 quantile
  // lands inside the last bin, whose excess 0.2 is removed: (9 - 0.2 x 9) x 6.3) and 0; the upper
  // median of two is the larger.
  cv::Mat off = merged + 3;
  const double expected = std::sqrt(static_cast<float>((9.0f - (1.0f - 0.8f) * 9.0f) * 6.3f));
  EXPECT_NEAR(estimateMergeNoise({merged.clone(), off}, merged), expected, 1e-5);
  // Three frames: the median one.
  cv::Mat more = merged + 10;
  EXPECT_NEAR(estimateMergeNoise({more, merged.clone(), off}, merged), expected, 1e-5);
  EXPECT_EQ(estimateMergeNoise({}, merged), 0.0);
  // A hundred sample rows, every one counted once: the first 60 off by 3 give p(3) = 0.6, so
  // (0.6 x 9 - 0.2 x 9) x 6.3.
  const cv::Mat tall(400, 40, CV_8UC1, cv::Scalar(50));
  cv::Mat partly = tall.clone();
  partly.rowRange(0, 240) += 3;
  EXPECT_NEAR(estimateMergeNoise({partly, tall.clone()}, tall),
              std::sqrt(static_cast<float>((0.6f * 9.0f - 0.2f * 9.0f) * 6.3f)), 1e-5);
  EXPECT_EQ(estimateMergeNoise({merged}, cv::Mat()), 0.0);
}

// Every fourth column counted once, whatever the row's length and the slot (the counts feed the
// statistic of the merge and of the separate pass alike, so only a model can check them).
TEST(MergeNoiseEstimate, CountsEveryFourthColumnOnce) {
  std::mt19937 rng(21);
  std::vector<int> widths;
  for (int n = 0; n <= 40; ++n) widths.push_back(n);
  widths.push_back(1001);
  for (int cols : widths) {
    SCOPED_TRACE(cols);
    MergeDifferenceCounts counts(2);
    MergeDifferenceCounts::Histogram expected{};
    for (int slot = 0; slot < 10; ++slot) {
      std::vector<uint8_t> frame(static_cast<size_t>(cols)), merged(frame.size());
      for (int x = 0; x < cols; ++x) {
        frame[x] = static_cast<uint8_t>(rng());
        // Runs of one difference, as noise gives them.
        merged[x] = static_cast<uint8_t>(x % 7 < 4 ? frame[x] : rng());
        if (x % 4 == 0) ++expected[std::abs(frame[x] - merged[x])];
      }
      counts.addRow(1, slot, frame.data(), merged.data(), cols);
    }
    EXPECT_EQ(counts.total(1), expected);
    EXPECT_EQ(counts.total(0), MergeDifferenceCounts::Histogram{});
  }
}

}  // namespace
}  // namespace kvrn
