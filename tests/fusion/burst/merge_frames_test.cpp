#include "fusion/burst/merge_frames.h"
#include "fusion/burst/merge_noise_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace kvrn {
namespace {

cv::Mat randomImage(std::mt19937& rng, int rows, int cols, int type, int hi = 255) {
  cv::Mat m(rows, cols, type);
  std::uniform_int_distribution<int> d(0, hi);
  for (int y = 0; y < rows; ++y) {
    for (size_t i = 0; i < m.cols * m.elemSize(); ++i)
      m.ptr<uint8_t>(y)[i] = static_cast<uint8_t>(d(rng));
  }
  return m;
}

int reciprocal(int s) { return s == 0 ? 0 : std::min(32767, (32768 + s / 2) / s); }

// The merge written straight from its formula: a plane pixel takes the weights of the weight
// pixel that covers it, the last weight row covering every row below it.
cv::Mat modelMerge(const std::vector<cv::Mat>& planes, const std::vector<cv::Mat>& weights,
                   int rowScale, int bytesPerWeight) {
  const size_t n = std::min<size_t>(planes.size(), 10);
  cv::Mat out(planes[0].size(), planes[0].type());
  const int bytes = planes[0].cols * static_cast<int>(planes[0].elemSize());
  for (int y = 0; y < out.rows; ++y) {
    const int wr = std::min(y / rowScale, weights[0].rows - 1);
    for (int b = 0; b < bytes; ++b) {
      int sum = 0, acc = 0;
      for (size_t f = 0; f < n; ++f) {
        const int w = 3 - (weights[f].at<uint8_t>(wr, b / bytesPerWeight) >> 6);
        sum += w;
        acc += w * planes[f].ptr<uint8_t>(y)[b];
      }
      const int v = (acc * reciprocal(sum) + 0x4000) >> 15;
      out.ptr<uint8_t>(y)[b] = static_cast<uint8_t>(std::min(255, v));
    }
  }
  return out;
}

bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

struct MergeCase {
  int frames, rows, cols;
};

// What the merge takes on its way is what passes over its result and its maps give, the last
// weight row (merged after the others) included: the noise statistic and the noise map.
TEST(MergeFrames, ByproductsAreThoseOfSeparatePasses) {
  std::mt19937 rng(8);
  for (const MergeCase& c : {MergeCase{3, 1, 9}, MergeCase{4, 61, 50}, MergeCase{6, 203, 37}}) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames " << c.rows << "x" << c.cols);
    const cv::Mat base = randomImage(rng, c.rows, c.cols, CV_8UC1, 200);
    std::vector<cv::Mat> luma, weights;
    for (int f = 0; f < c.frames; ++f) {
      luma.push_back(base + randomImage(rng, c.rows, c.cols, CV_8UC1, 6 * f));
      weights.push_back(f == 0 ? cv::Mat::zeros((c.rows + 3) / 4, (c.cols + 3) / 4, CV_8UC1)
                               : randomImage(rng, (c.rows + 3) / 4, (c.cols + 3) / 4, CV_8UC1));
    }
    MergeDifferenceCounts counts(luma.size());
    cv::Mat out, map, expectedMap;
    ASSERT_TRUE(mergeFrames(luma, {}, weights, out, cv::noArray(), {&counts, &map}));
    const double expected = estimateMergeNoise(luma, out);
    EXPECT_GT(expected, 0.0);
    EXPECT_EQ(mergeNoiseStatistic(counts, out), expected);
    computeMergeNoiseMap(weights, expectedMap);
    EXPECT_TRUE(same(map, expectedMap));
    // A merge it refuses (planes larger than the maps cover) still gives the map.
    cv::Mat refusedMap;
    const std::vector<cv::Mat> tooLarge(luma.size(), cv::Mat::zeros(c.rows + 4, c.cols, CV_8UC1));
    EXPECT_FALSE(mergeFrames(tooLarge, {}, weights, out, cv::noArray(), {nullptr, &refusedMap}));
    EXPECT_TRUE(same(refusedMap, expectedMap));
  }
}

// Planes that end above the last weight row still get the whole map: its last row is the maps'
// alone, whatever the map held before.
TEST(MergeFrames, NoiseMapCoversWeightRowsBelowThePlanes) {
  std::mt19937 rng(12);
  std::vector<cv::Mat> luma, weights;
  for (int f = 0; f < 3; ++f) {
    luma.push_back(randomImage(rng, 8, 8, CV_8UC1));
    weights.push_back(randomImage(rng, 3, 2, CV_8UC1));
  }
  cv::Mat out, expectedMap;
  cv::Mat map(3, 2, CV_8UC1, cv::Scalar(77));
  ASSERT_TRUE(mergeFrames(luma, {}, weights, out, cv::noArray(), {nullptr, &map}));
  computeMergeNoiseMap(weights, expectedMap);
  EXPECT_TRUE(same(map, expectedMap));
}

TEST(MergeFrames, MatchesTheFormulaForEveryShape) {
  const MergeCase cases[] = {{1, 1, 1},   {3, 1, 9},   {3, 3, 6},   {2, 3, 17},
                             {3, 4, 4},   {4, 5, 40},  {3, 7, 9},   {5, 8, 33},
                             {10, 13, 6}, {6, 33, 18}, {11, 9, 10}, {2, 64, 100}};
  std::mt19937 rng(3);
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames " << c.rows << "x" << c.cols);
    const int wRows = (c.rows + 3) / 4, wCols = (c.cols + 3) / 4;
    std::vector<cv::Mat> luma, chroma, weights;
    for (int f = 0; f < c.frames; ++f) {
      luma.push_back(randomImage(rng, c.rows, c.cols, CV_8UC1));
      chroma.push_back(randomImage(rng, c.rows / 2, c.cols / 2, CV_8UC2));
      // Frame 0 plays the reference: all zero, so every weight sum is at least 3.
      weights.push_back(f == 0 ? cv::Mat::zeros(wRows, wCols, CV_8UC1)
                               : randomImage(rng, wRows, wCols, CV_8UC1));
    }
    cv::Mat outY, outUV;
    EXPECT_EQ(mergeFrames(luma, chroma, weights, outY, outUV), c.frames <= 10);
    EXPECT_TRUE(same(outY, modelMerge(luma, weights, 4, 4)));
    EXPECT_TRUE(same(outUV, modelMerge(chroma, weights, 2, 4)));
  }
}

TEST(MergeFrames, LumaTwiceTheWeightSizeUsesTwoByTwoBlocks) {
  std::mt19937 rng(5);
  for (int rows : {2, 7, 8, 15}) {
    SCOPED_TRACE(rows);
    const int wRows = (rows + 1) / 2, cols = 22, wCols = 11;
    std::vector<cv::Mat> luma, weights;
    for (int f = 0; f < 3; ++f) {
      luma.push_back(randomImage(rng, rows, cols, CV_8UC1));
      weights.push_back(randomImage(rng, wRows, wCols, CV_8UC1));
    }
    cv::Mat out;
    EXPECT_TRUE(mergeFrames(luma, {}, weights, out, cv::noArray()));
    cv::Mat model(rows, cols, CV_8UC1);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x) {
        int sum = 0, acc = 0;
        for (int f = 0; f < 3; ++f) {
          const int w = 3 - (weights[f].at<uint8_t>(std::min(y / 2, wRows - 1), x / 2) >> 6);
          sum += w;
          acc += w * luma[f].at<uint8_t>(y, x);
        }
        model.at<uint8_t>(y, x) =
            static_cast<uint8_t>(std::min(255, (acc * reciprocal(sum) + 0x4000) >> 15));
      }
    }
    EXPECT_TRUE(same(out, model));
  }
}

TEST(MergeFrames, WorkedWeights) {
  // Reference 100 with ghost 0 (weight 3) against a frame of 200 with the given ghost value.
  struct Case {
    int ghost, expected;
  };
  const Case cases[] = {
      {0, 150},                // 3 : 3
      {63, 150},  {64, 140},   // 3 : 2, (300 + 400) / 5
      {127, 140}, {128, 125},  // 3 : 1, (300 + 200) / 4
      {191, 125}, {192, 100},  // the frame drops out
      {255, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ghost);
    const std::vector<cv::Mat> luma = {cv::Mat(8, 8, CV_8UC1, cv::Scalar(100)),
                                       cv::Mat(8, 8, CV_8UC1, cv::Scalar(200))};
    const std::vector<cv::Mat> weights = {cv::Mat::zeros(2, 2, CV_8UC1),
                                          cv::Mat(2, 2, CV_8UC1, cv::Scalar(c.ghost))};
    cv::Mat out;
    ASSERT_TRUE(mergeFrames(luma, {}, weights, out, cv::noArray()));
    EXPECT_EQ(cv::countNonZero(out != c.expected), 0);
  }
  // Three frames at full weight: the mean rounded to nearest (S = 9, reciprocal 3641).
  const std::vector<cv::Mat> three = {cv::Mat(4, 4, CV_8UC1, cv::Scalar(10)),
                                      cv::Mat(4, 4, CV_8UC1, cv::Scalar(11)),
                                      cv::Mat(4, 4, CV_8UC1, cv::Scalar(11))};
  cv::Mat out;
  mergeFrames(three, {}, std::vector<cv::Mat>(3, cv::Mat::zeros(1, 1, CV_8UC1)), out,
              cv::noArray());
  EXPECT_EQ(out.at<uint8_t>(3, 3), 11);  // 32 / 3 = 10.67
}

TEST(MergeFrames, RefusesInconsistentInput) {
  const cv::Mat a(8, 8, CV_8UC1, cv::Scalar(1));
  const cv::Mat w = cv::Mat::zeros(2, 2, CV_8UC1);
  struct Case {
    const char* what;
    std::vector<cv::Mat> luma, weights;
  };
  const Case cases[] = {
      {"fewer maps than frames", {a, a}, {w}},
      {"frames of two sizes", {a, cv::Mat(8, 4, CV_8UC1)}, {w, w}},
      {"maps of two sizes", {a, a}, {w, cv::Mat::zeros(2, 1, CV_8UC1)}},
      {"frame wider than its map covers", {cv::Mat(8, 9, CV_8UC1), cv::Mat(8, 9, CV_8UC1)}, {w, w}},
      // Two rows over one weight row read as the 2 x 2 layout, which cannot cover 8 columns.
      {"two-row frames",
       {cv::Mat(2, 8, CV_8UC1), cv::Mat(2, 8, CV_8UC1)},
       {w.rowRange(0, 1), w.rowRange(0, 1)}},
      {"three-channel frames", {cv::Mat(8, 8, CV_8UC3), cv::Mat(8, 8, CV_8UC3)}, {w, w}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cv::Mat out(3, 3, CV_8UC1);
    EXPECT_FALSE(mergeFrames(c.luma, {}, c.weights, out, cv::noArray()));
    EXPECT_TRUE(out.empty());
  }
  cv::Mat out;
  EXPECT_FALSE(mergeFrames({}, {cv::Mat(4, 4, CV_8UC2)}, {w}, out, cv::noArray()));
  EXPECT_TRUE(mergeFrames({}, {}, {}, out, cv::noArray()));
}

}  // namespace
}  // namespace kvrn
