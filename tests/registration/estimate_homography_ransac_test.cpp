/*
 * Checks the robust homography fit, from its random generator and iteration bound up to whole runs
 * on point lists. The lists are made by mapping points through a known matrix and pushing chosen
 * pairs far off, so both the matrix and the inlier mask can be compared with what was put in. Two
 * kinds of failure are told apart: refused input leaves the caller's mask as it was, while a
 * search that finds no model still delivers a mask of zeros. Several tests compare exact bits,
 * because the result must not vary between calls or platforms.
 */
#include "registration/estimate_homography_ransac.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace kvrn {
namespace {

using Points = std::vector<cv::Point2f>;

cv::Point2f apply(const cv::Matx33d& h, cv::Point2f p) {
  const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1.0);
  return cv::Point2f(static_cast<float>(q[0] / q[2]), static_cast<float>(q[1] / q[2]));
}

const cv::Matx33d kTruth(1.01, 0.02, 6.5, -0.015, 0.99, -4.0, 2e-5, -1e-5, 1.0);

// n pairs in a 160 x 120 frame; every pair with outlier(k) true gets a far-off target.
template <typename Outlier>
void makePairs(int n, Outlier outlier, Points& a, Points& b) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> x(0.0f, 160.0f), y(0.0f, 120.0f), jump(20.0f, 60.0f);
  a.clear();
  b.clear();
  for (int k = 0; k < n; ++k) {
    const cv::Point2f p(x(rng), y(rng));
    cv::Point2f q = apply(kTruth, p);
    // An outlier lands at least 20 pixels away on each axis, far beyond the thresholds used here.
    // It also takes two extra draws, so the points after it depend on which pairs are outliers.
    if (outlier(k)) q += cv::Point2f(jump(rng), -jump(rng));
    a.push_back(p);
    b.push_back(q);
  }
}

TEST(RansacGenerator, FirstDrawFromTheStartState) {
  uint64_t state = detail::kRansacSeed;
  // The draw is the low 32 bits of the new state. 4164903690 * (2^32 - 1) leaves the same low word
  // as -4164903690, which is 4294967296 - 4164903690 = 130063606.
  EXPECT_EQ(detail::nextRansacDraw(state), 130063606u);
  EXPECT_EQ(state, 4164903690ull * 0xFFFFFFFFull);
}

TEST(RansacGenerator, IterationBoundByInlierRatio) {
  const struct {
    double ratio;
    int bound;
  } cases[] = {{1.0, 0},     {0.5, 71},    {0.3, 566},  {0.25, 1176},
               {0.2, 2875},  {0.1, 2875},  {0.0, 2875}};
  // The bounds match log(1 - 0.99) / log(1 - ratio^4), rounded down: a ratio of 0.5 gives 4.605 /
  // 0.0645 = 71.4, hence 71. At 0.2 the formula gives 2875.9, and lower ratios keep that bound
  // instead of growing without limit. A ratio of 1 needs no further iterations.
  for (const auto& c : cases) {
    EXPECT_EQ(detail::ransacIterationBound(c.ratio), c.bound) << c.ratio;
  }
}

TEST(EstimateHomographyRansac, RefusedInputLeavesTheMaskUntouched) {
  Points a, b;
  makePairs(3, [](int) { return false; }, a, b);
  // The fill value 7 is neither of the mask values 0 and 1, so any write would show; the data
  // pointer checked below also rules out a reallocation.
  cv::Mat mask(2, 2, CV_8U, cv::Scalar(7));
  const uchar* before = mask.data;
  EXPECT_TRUE(estimateHomographyRansac(a, b, mask, 1.0).empty());
  b.pop_back();
  a.push_back(a[0]);
  a.push_back(a[1]);  // five and two pairs: lists of unequal length
  EXPECT_TRUE(estimateHomographyRansac(a, b, mask, 1.0).empty());
  EXPECT_EQ(mask.data, before);
  EXPECT_EQ(mask.rows, 2);
  EXPECT_EQ(cv::countNonZero(mask != 7), 0);
}

TEST(EstimateHomographyRansac, FourPairsGiveTheirExactFit) {
  const Points a = {{10, 12}, {150, 8}, {140, 110}, {15, 100}};
  Points b;
  for (const auto& p : a) b.push_back(apply(kTruth, p));
  cv::Mat mask;
  const cv::Mat h = estimateHomographyRansac(a, b, mask, 0.25);
  ASSERT_FALSE(h.empty());
  EXPECT_EQ(h.type(), CV_64F);
  EXPECT_EQ(h.at<double>(2, 2), 1.0);
  for (size_t k = 0; k < a.size(); ++k) {
    const cv::Point2f q = apply(cv::Matx33d(h.ptr<double>()), a[k]);
    EXPECT_NEAR(q.x, b[k].x, 1e-3);
    EXPECT_NEAR(q.y, b[k].y, 1e-3);
  }
  ASSERT_EQ(mask.rows, 4);
  ASSERT_EQ(mask.cols, 1);
  EXPECT_EQ(cv::countNonZero(mask), 4);
}

TEST(EstimateHomographyRansac, CollinearPairsEndEmpty) {
  // Sources on the x axis: every four-point fit is singular, every sample degenerate. The loop
  // must still run out of iterations.
  Points a, b;
  // The pairs do agree on a plain shift by (4, 2), but with y = 0 in each source nothing
  // determines the matrix column that multiplies y.
  for (int k = 0; k < 40; ++k) {
    a.emplace_back(5.0f + 3.0f * k, 0.0f);
    b.emplace_back(9.0f + 3.0f * k, 2.0f);
  }
  cv::Mat mask;
  EXPECT_TRUE(estimateHomographyRansac(a, b, mask, 1.0).empty());
  // Unlike refused input, a search without a result still sizes the mask to one row per pair and
  // clears it.
  ASSERT_EQ(mask.rows, 40);
  ASSERT_EQ(mask.type(), CV_8U);
  EXPECT_EQ(cv::countNonZero(mask), 0);
}

TEST(EstimateHomographyRansac, FindsTheModelAmongOutliers) {
  Points a, b;
  auto outlier = [](int k) { return k % 10 >= 6; };  // 40 % wrong matches
  makePairs(200, outlier, a, b);
  cv::Mat mask;
  const cv::Mat h = estimateHomographyRansac(a, b, mask, 0.25);
  ASSERT_FALSE(h.empty());
  for (int k = 0; k < 200; ++k) {
    // The mask can be predicted exactly: good targets are off by float rounding alone and outliers
    // by 20 pixels or more on each axis, so no pair lies near the threshold.
    EXPECT_EQ(mask.at<uchar>(k), outlier(k) ? 0 : 1) << k;
  }
  const cv::Matx33d found(h.ptr<double>());
  for (const cv::Point2f p : {cv::Point2f(0, 0), cv::Point2f(160, 120), cv::Point2f(80, 30)}) {
    EXPECT_NEAR(cv::norm(apply(found, p) - apply(kTruth, p)), 0.0, 0.05);
  }
}

TEST(EstimateHomographyRansac, RepeatedCallsAreBitIdentical) {
  Points a, b;
  makePairs(300, [](int k) { return k % 3 == 0; }, a, b);
  cv::Mat mask1, mask2;
  const cv::Mat h1 = estimateHomographyRansac(a, b, mask1, 0.5);
  const cv::Mat h2 = estimateHomographyRansac(a, b, mask2, 0.5);
  ASSERT_FALSE(h1.empty());
  ASSERT_FALSE(h2.empty());
  EXPECT_EQ(std::memcmp(h1.data, h2.data, 9 * sizeof(double)), 0);
  EXPECT_EQ(cv::countNonZero(mask1 != mask2), 0);
}

// The ARM and the x86 builds must agree to the bit; this pins the result both give. The inputs
// come from integers in a fixed order so that they too are the same everywhere.
TEST(EstimateHomographyRansac, SameBitsOnEveryPlatform) {
  // The standard fixes the raw output of mt19937 but not the algorithm of the distributions, so
  // the values are built from rng() directly. Each draw has its own statement, which also fixes
  // the order of the draws.
  std::mt19937 rng(77);
  Points a, b;
  for (int k = 0; k < 500; ++k) {
    const float x = float(rng() % 30000) / 100.0f;
    const float y = float(rng() % 30000) / 100.0f;
    const float w = 1.0f + 1e-4f * x;
    cv::Point2f q((1.01f * x + 0.02f * y + 3.0f) / w, (-0.01f * x + 0.99f * y - 2.0f) / w);
    if (k % 3 == 0) q.x += float(rng() % 3000) / 100.0f;
    q.y += float(int(rng() % 301) - 150) / 1000.0f;
    a.emplace_back(x, y);
    b.push_back(q);
  }
  cv::Mat mask;
  const cv::Mat h = estimateHomographyRansac(a, b, mask, 0.5);
  // Hexadecimal literals state the bits without decimal rounding. Each value fits the 24
  // significant bits of a float, although the matrix holds doubles.
  const double expected[9] = {0x1.0294e6p+0,  0x1.49046ap-6,  0x1.7f8dcep+1,
                              -0x1.454972p-7, 0x1.fafbdap-1,  -0x1.046982p+1,
                              0x1.a3f722p-14, 0x1.05f9fep-21, 0x1p+0};
  ASSERT_FALSE(h.empty());
  for (int i = 0; i < 9; ++i) EXPECT_EQ(h.at<double>(i / 3, i % 3), expected[i]) << i;
  // 167 of the 500 pairs get the x jump, which leaves 333 without it. The count is higher because
  // a jump may be as small as zero, and such pairs can still pass.
  EXPECT_EQ(cv::countNonZero(mask), 339);
}

TEST(EstimateHomographyRansac, SixteenBitIndexLimit) {
  Points a, b;
  // 32767 is the largest signed 16-bit value and the last count accepted; one pair more is
  // refused, and the mask stays empty.
  makePairs(32767, [](int) { return false; }, a, b);
  cv::Mat mask;
  EXPECT_FALSE(estimateHomographyRansac(a, b, mask, 0.25).empty());
  EXPECT_EQ(cv::countNonZero(mask), 32767);

  a.push_back(a[0]);
  b.push_back(b[0]);
  cv::Mat untouched;
  EXPECT_TRUE(estimateHomographyRansac(a, b, untouched, 0.25).empty());
  EXPECT_TRUE(untouched.empty());
}

}  // namespace
}  // namespace kvrn
