#include "fusion/compute_local_correlation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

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
// rows and columns of every level take part.
TEST(ComputeLocalCorrelation, MatchesTheFormulaAtEachLevel) {
  struct Case {
    int rows, cols, n, factor, window;
  };
  const Case cases[] = {{23, 37, 5, 1, 5},  {31, 20, 7, 1, 7},   {40, 41, 3, 1, 9},
                        {45, 67, 14, 2, 7}, {61, 50, 18, 2, 9},  {77, 93, 20, 4, 5},
                        {90, 75, 25, 4, 7}, {101, 103, 36, 4, 9}};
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
  // 250 / 50 = 5 (level 0) against 250 / 10 = 25 (level 2): the map's size shows the level.
  std::mt19937 rng(3);
  const cv::Mat a = noise(rng, 170, 250);
  cv::Mat fine, coarse;
  computeCorrelationCost(a, a, fine, 50.0, 2.2f);
  computeCorrelationCost(a, a, coarse, 10.0, 2.2f);
  EXPECT_EQ(fine.size(), cv::Size(250, 170));
  EXPECT_EQ(coarse.size(), cv::Size(63, 43));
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

}  // namespace
}  // namespace kvrn
