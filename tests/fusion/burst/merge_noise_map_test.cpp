#include "fusion/burst/merge_noise_map.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kvrn {
namespace {

// A 3 x 9 map so that both the grouped and the remaining elements of the kernels are covered.
std::vector<cv::Mat> maps(int frames, int referenceGhost, int otherGhost) {
  std::vector<cv::Mat> m;
  for (int f = 0; f < frames; ++f) {
    m.emplace_back(3, 9, CV_8UC1, cv::Scalar(f == 0 ? referenceGhost : otherGhost));
  }
  return m;
}

TEST(MergeNoiseMap, WorkedValues) {
  struct Case {
    int frames, otherGhost, expected;
  };
  const Case cases[] = {
      {1, 0, 255},   {2, 0, 255},  {4, 0, 255},
      {9, 0, 255},   {10, 0, 254},  // squares rounded in Q15: index 26, T[26] = 254
      {4, 255, 128},                // only the reference counts: 256 / (sqrt(255/256) x 2)
      {10, 255, 81}, {2, 64, 251},  // weights 3 and 2: index 133
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, ghost " << c.otherGhost);
    cv::Mat out;
    computeMergeNoiseMap(maps(c.frames, 0, c.otherGhost), out);
    ASSERT_EQ(out.type(), CV_8UC1);
    ASSERT_EQ(out.size(), cv::Size(9, 3));
    EXPECT_EQ(cv::countNonZero(out != c.expected), 0) << out;
  }
}

TEST(MergeNoiseMap, EveryRowStandsAlone) {
  // Rows of a tall map, in flight on several workers at once, give what each gives alone.
  std::mt19937 rng(5);
  std::vector<cv::Mat> tall;
  for (int f = 0; f < 4; ++f) {
    cv::Mat m(300, 37, CV_8UC1);
    for (int y = 0; y < m.rows; ++y) {
      for (int x = 0; x < m.cols; ++x) m.at<uint8_t>(y, x) = f == 0 ? 0 : rng() % 256;
    }
    tall.push_back(m);
  }
  cv::Mat whole;
  computeMergeNoiseMap(tall, whole);
  for (int y = 0; y < 300; ++y) {
    std::vector<cv::Mat> rows;
    for (const cv::Mat& m : tall) rows.push_back(m.row(y));
    cv::Mat alone;
    computeMergeNoiseMap(rows, alone);
    ASSERT_EQ(cv::norm(whole.row(y), alone, cv::NORM_INF), 0) << "row " << y;
  }
}

TEST(MergeNoiseMap, NoFrameTakingPartGivesZero) {
  cv::Mat out;
  computeMergeNoiseMap(maps(3, 255, 255), out);
  EXPECT_EQ(cv::countNonZero(out), 0);
}

TEST(MergeNoiseMap, CountsOnlyTheFramesAMergeAverages) {
  // Twelve equal maps would sum to 36, past the reciprocal table; like the merge, ten count.
  cv::Mat out;
  computeMergeNoiseMap(maps(12, 0, 0), out);
  EXPECT_EQ(cv::countNonZero(out != 254), 0);
}

TEST(MergeNoiseMap, InconsistentMapsReleaseTheOutput) {
  cv::Mat out(2, 2, CV_8UC1);
  computeMergeNoiseMap({cv::Mat::zeros(3, 3, CV_8UC1), cv::Mat::zeros(3, 4, CV_8UC1)}, out);
  EXPECT_TRUE(out.empty());
  out.create(2, 2, CV_8UC1);
  computeMergeNoiseMap({}, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace kvrn
