#include "fusion/compute_local_correlation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "support/guarded_image.h"

namespace kvrn {
namespace {

cv::Mat noise(std::mt19937& rng, int rows, int cols) {
  cv::Mat m(rows, cols, CV_8UC1);
  std::uniform_int_distribution<int> d(0, 255);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) m.at<uint8_t>(y, x) = static_cast<uint8_t>(d(rng));
  return m;
}

int reflect101(int i, int n) {
  if (i < 0) return -i;
  if (i >= n) return 2 * (n - 1) - i;
  return i;
}

// Level means by definition: factor x factor blocks, rows and columns past the plane reflected.
cv::Mat modelLevel(const cv::Mat& a, const cv::Mat& b, int factor) {
  const int rows = (a.rows + factor - 1) / factor, cols = (a.cols + factor - 1) / factor;
  cv::Mat out(rows, cols, CV_64FC1);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      double sum = 0;
      for (int p = 0; p < factor; ++p)
        for (int q = 0; q < factor; ++q) {
          const int y = reflect101(factor * i + p, a.rows), x = reflect101(factor * j + q, a.cols);
          sum += b.empty() ? a.at<uint8_t>(y, x)
                           : static_cast<double>(a.at<uint8_t>(y, x)) * b.at<uint8_t>(y, x);
        }
      out.at<double>(i, j) = sum / (factor * factor);
    }
  return out;
}

double windowMean(const cv::Mat& level, int i, int j, int w) {
  const int h = w / 2;
  double sum = 0;
  for (int p = -h; p <= h; ++p)
    for (int q = -h; q <= h; ++q)
      sum += level.at<double>(reflect101(i + p, level.rows), reflect101(j + q, level.cols));
  return sum / (w * w);
}

// The correlation map written from its formula in double precision.
cv::Mat modelCorrelation(const cv::Mat& a, const cv::Mat& b, int factor, int w, double t) {
  const cv::Mat ma = modelLevel(a, cv::Mat(), factor), mb = modelLevel(b, cv::Mat(), factor);
  const cv::Mat mab = modelLevel(a, b, factor), maa = modelLevel(a, a, factor),
                mbb = modelLevel(b, b, factor);
  cv::Mat out(ma.size(), CV_64FC1);
  for (int i = 0; i < out.rows; ++i)
    for (int j = 0; j < out.cols; ++j) {
      const double ea = windowMean(ma, i, j, w), eb = windowMean(mb, i, j, w);
      const double cov = windowMean(mab, i, j, w) - ea * eb;
      const double va = windowMean(maa, i, j, w) - ea * ea;
      const double vb = windowMean(mbb, i, j, w) - eb * eb;
      out.at<double>(i, j) = va <= t * t || vb <= t * t ? 0.001 : cov / std::sqrt(va * vb);
    }
  return out;
}

TEST(CorrelationWindow, LevelAndWindowFollowTheWindowSize) {
  struct Case {
    int n, level, window;
  };
  const Case cases[] = {{0, 0, 9}, {3, 0, 9},  {5, 0, 5},  {7, 0, 7},  {9, 0, 9},
                        {10, 1, 5}, {20, 2, 5}, {25, 2, 7}, {36, 2, 9}, {80, 4, 5}};
  for (const Case& c : cases) {
    const CorrelationWindow w = correlationWindow(c.n);
    EXPECT_EQ(w.level, c.level) << "n=" << c.n;
    EXPECT_EQ(w.window, c.window) << "n=" << c.n;
  }
}

// Related planes (B a noisy blend of A and fresh noise) at odd sizes, so that the reflected last
// rows and columns of every level take part. Beyond level 2 the sides are whole blocks, where the
// area shrink of the 4 x 4 means is the mean of the larger block.
TEST(ComputeLocalCorrelation, MatchesTheFormulaAtEachLevel) {
  struct Case {
    int rows, cols, n, factor, window;
  };
  const Case cases[] = {{23, 37, 5, 1, 5},    {31, 20, 7, 1, 7},   {40, 41, 3, 1, 9},
                        {45, 67, 14, 2, 7},   {61, 50, 18, 2, 9},  {77, 93, 20, 4, 5},
                        {90, 75, 25, 4, 7},   {101, 103, 36, 4, 9}, {96, 136, 40, 8, 5},
                        {128, 176, 80, 16, 5}};
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    const cv::Mat a = noise(rng, c.rows, c.cols);
    cv::Mat b;
    cv::addWeighted(a, 0.6, noise(rng, c.rows, c.cols), 0.4, 0, b);
    cv::Mat out;
    computeLocalCorrelation(a, b, out, c.n, 2.2f);
    const cv::Mat expected = modelCorrelation(a, b, c.factor, c.window, 2.2);
    ASSERT_EQ(out.type(), CV_32FC1);
    ASSERT_EQ(out.size(), expected.size()) << c.rows << "x" << c.cols << " n=" << c.n;
    double worst = 0;
    for (int i = 0; i < out.rows; ++i)
      for (int j = 0; j < out.cols; ++j)
        worst = std::max(worst, std::abs(out.at<float>(i, j) - expected.at<double>(i, j)));
    EXPECT_LT(worst, 2e-4) << c.rows << "x" << c.cols << " n=" << c.n;
  }
}

TEST(ComputeLocalCorrelation, IdenticalInvertedAndFlatPlanes) {
  std::mt19937 rng(11);
  for (int n : {5, 20, 60}) {
    const cv::Mat a = noise(rng, 120, 160);
    cv::Mat inverted = 255 - a;
    cv::Mat flatPatch = a.clone();
    flatPatch(cv::Rect(0, 0, 80, 60)).setTo(90);

    cv::Mat same, local, cost, flat;
    computeLocalCorrelation(a, a, same, n, 2.2f);
    computeLocalCorrelation(a, inverted, local, n, 2.2f);
    computeCorrelationCost(a, inverted, cost, 160.0 / n, 2.2f);
    computeLocalCorrelation(a, flatPatch, flat, n, 2.2f);
    double lo, hi;
    cv::minMaxLoc(same, &lo, &hi);
    EXPECT_NEAR(lo, 1.0, 1e-4) << n;
    EXPECT_NEAR(hi, 1.0, 1e-4) << n;
    cv::minMaxLoc(local, &lo, &hi);
    EXPECT_NEAR(lo, -1.0, 1e-4) << n;
    EXPECT_NEAR(hi, -1.0, 1e-4) << n;
    cv::minMaxLoc(cost, &lo, &hi);
    EXPECT_NEAR(lo, 1.0, 1e-4) << n;
    EXPECT_NEAR(hi, 1.0, 1e-4) << n;
    // Well inside the flat quarter the variance is 0: the floor, not a division by it.
    const int f = 1 << correlationWindow(n).level;
    EXPECT_FLOAT_EQ(flat.at<float>(20 / f, 30 / f), 0.001f) << n;
    EXPECT_NEAR(flat.at<float>(100 / f, 140 / f), 1.0f, 1e-4) << n;
  }
}

TEST(ComputeCorrelationCost, WindowFollowsTheLongSideOverTheDivisor) {
  // The map's size shows the level: 250 / 50 = 5 (level 0), 250 / 10 = 25 (level 2), and
  // 190 / 20 = 9.5, which rounds to 10 (level 1).
  struct Case {
    int rows, cols;
    double divisor;
    cv::Size level;
  };
  const Case cases[] = {{170, 250, 50.0, {250, 170}},
                        {170, 250, 10.0, {63, 43}},
                        {120, 190, 20.0, {95, 60}}};
  std::mt19937 rng(3);
  for (const Case& c : cases) {
    const cv::Mat a = noise(rng, c.rows, c.cols);
    cv::Mat cost;
    computeCorrelationCost(a, a, cost, c.divisor, 2.2f);
    EXPECT_EQ(cost.size(), c.level) << c.cols << " / " << c.divisor;
  }
}

// The threshold bounds the standard deviations: a checkerboard of +-3 (variance about 9 in every
// window) is texture above 2.2 but flat below 5.
TEST(ComputeCorrelationCost, ThresholdIsOnTheStandardDeviation) {
  cv::Mat board(60, 80, CV_8UC1);
  for (int y = 0; y < board.rows; ++y)
    for (int x = 0; x < board.cols; ++x) board.at<uint8_t>(y, x) = (x + y) % 2 ? 103 : 97;
  struct Case {
    float threshold, expected;
  };
  for (const Case c : {Case{2.2f, 1.0f}, Case{5.0f, 0.001f}}) {
    cv::Mat cost;
    computeCorrelationCost(board, board, cost, 16.0, c.threshold);
    double lo, hi;
    cv::minMaxLoc(cost, &lo, &hi);
    EXPECT_NEAR(lo, c.expected, 1e-5) << c.threshold;
    EXPECT_NEAR(hi, c.expected, 1e-5) << c.threshold;
  }
}

// Planes whose level holds too few rows or columns for the window, or that do not pair up, get
// a defined all-floor map instead of a read past the plane. The guarded plane ends on an
// inaccessible page.
TEST(ComputeLocalCorrelation, PlanesTooSmallForTheWindowGiveTheFloor) {
  struct Case {
    int rows, cols, n;
    cv::Size level;
  };
  const Case cases[] = {{2, 50, 5, {50, 2}},  {50, 3, 5, {3, 50}},   {1, 1, 9, {1, 1}},
                        {8, 40, 20, {10, 2}}, {4, 200, 40, {25, 1}}, {4, 9, 9, {9, 4}}};
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    test::GuardedImage guarded(static_cast<size_t>(c.cols), static_cast<size_t>(c.rows),
                               static_cast<size_t>(c.cols));
    const cv::Mat a(c.rows, c.cols, CV_8UC1, guarded.data());
    noise(rng, c.rows, c.cols).copyTo(a);
    cv::Mat out;
    computeLocalCorrelation(a, a, out, c.n, 2.2f);
    EXPECT_EQ(out.size(), c.level) << c.rows << "x" << c.cols;
    EXPECT_EQ(cv::countNonZero(out != 0.001f), 0) << c.rows << "x" << c.cols;
  }
  cv::Mat out;
  computeLocalCorrelation(cv::Mat(), cv::Mat(), out, 5, 2.2f);
  EXPECT_TRUE(out.empty());
  computeLocalCorrelation(cv::Mat(20, 20, CV_8UC1, 1), cv::Mat(20, 21, CV_8UC1, 1), out, 5, 2.2f);
  EXPECT_EQ(out.size(), cv::Size(20, 20));
  EXPECT_EQ(cv::countNonZero(out != 0.001f), 0);
}

// The smallest plane that holds the window at its level reads only inside itself.
TEST(ComputeLocalCorrelation, SmallestUsablePlaneStaysInside) {
  struct Case {
    int rows, cols, n;
  };
  const Case cases[] = {{3, 4, 5}, {4, 6, 7}, {5, 8, 9}, {5, 7, 10}, {9, 13, 20}, {12, 14, 14}};
  std::mt19937 rng(9);
  for (const Case& c : cases) {
    test::GuardedImage ga(static_cast<size_t>(c.cols), static_cast<size_t>(c.rows),
                          static_cast<size_t>(c.cols));
    test::GuardedImage gb(static_cast<size_t>(c.cols), static_cast<size_t>(c.rows),
                          static_cast<size_t>(c.cols));
    const cv::Mat a(c.rows, c.cols, CV_8UC1, ga.data());
    const cv::Mat b(c.rows, c.cols, CV_8UC1, gb.data());
    noise(rng, c.rows, c.cols).copyTo(a);
    noise(rng, c.rows, c.cols).copyTo(b);
    cv::Mat out;
    computeLocalCorrelation(a, b, out, c.n, 0.5f);
    const CorrelationWindow w = correlationWindow(c.n);
    const cv::Mat expected = modelCorrelation(a, b, 1 << w.level, w.window, 0.5);
    ASSERT_EQ(out.size(), expected.size()) << c.rows << "x" << c.cols;
    for (int i = 0; i < out.rows; ++i)
      for (int j = 0; j < out.cols; ++j)
        EXPECT_NEAR(out.at<float>(i, j), expected.at<double>(i, j), 2e-4)
            << c.rows << "x" << c.cols << " at " << i << "," << j;
  }
}

// The pooled costs of several planes against one are, bit for bit, the single costs: at levels 0
// to 3 (the streamed 2 x 2 and 4 x 4 levels and the others), with shifted views as the fusion
// gives them, one plane alone, odd sizes whose last level rows and columns reflect, and a plane
// too small for its window.
TEST(ComputeCorrelationCosts, AreTheSingleCostsExactly) {
  struct Case {
    int rows, cols;
    double divisor;
    int level;
  };
  const Case cases[] = {{151, 203, 50.0, 0}, {151, 203, 15.0, 1}, {151, 203, 8.0, 2},
                        {150, 200, 8.0, 2},  {151, 203, 4.0, 3},  {6, 9, 0.4, 2}};
  std::mt19937 rng(21);
  for (const Case& c : cases) {
    ASSERT_EQ(correlationWindow(static_cast<int>(
                  std::lround(static_cast<float>(std::max(c.rows, c.cols)) / c.divisor))).level,
              c.level);
    cv::Mat a;
    cv::GaussianBlur(noise(rng, c.rows, c.cols), a, cv::Size(3, 3), 0);
    cv::Mat wide;
    cv::GaussianBlur(noise(rng, c.rows, c.cols + 6), wide, cv::Size(3, 3), 0);
    const std::vector<cv::Mat> planes = {wide(cv::Rect(3, 0, c.cols, c.rows)),
                                         wide(cv::Rect(0, 0, c.cols, c.rows)),
                                         wide(cv::Rect(6, 0, c.cols, c.rows)), a.clone()};
    for (size_t count : {size_t{1}, planes.size()}) {
      const std::vector<cv::Mat> bs(planes.begin(), planes.begin() + static_cast<long>(count));
      std::vector<cv::Mat> costs;
      computeCorrelationCosts(a, bs, costs, c.divisor, 2.2f);
      ASSERT_EQ(costs.size(), bs.size());
      for (size_t k = 0; k < bs.size(); ++k) {
        cv::Mat single;
        computeCorrelationCost(a, bs[k], single, c.divisor, 2.2f);
        ASSERT_EQ(costs[k].size(), single.size()) << c.rows << "x" << c.cols << " k " << k;
        ASSERT_EQ(costs[k].type(), CV_32FC1);
        for (int i = 0; i < single.rows; ++i) {
          ASSERT_EQ(std::memcmp(costs[k].ptr(i), single.ptr(i), single.cols * sizeof(float)), 0)
              << c.rows << "x" << c.cols << " /" << c.divisor << " k " << k << " row " << i;
        }
      }
    }
  }
  std::vector<cv::Mat> costs(3);
  computeCorrelationCosts(cv::Mat(20, 20, CV_8UC1), {}, costs, 8.0, 2.2f);
  EXPECT_TRUE(costs.empty());
}

}  // namespace
}  // namespace kvrn
