/*
 * Checks the least-squares homography fit and, above all, which of its two solves produced a
 * result. Coordinates of some tens of pixels must give the bits of the single-precision solve,
 * which is rebuilt here step by step as a reference; coordinates of hundreds of pixels must give
 * the bits of fitHomographyDouble. Since sums of floats depend on their order, the reference
 * repeats the grouping into four lanes as well as the formulas. Other tests cover fewer than four
 * pairs, degenerate points, strided input and missing arrays.
 */
#include "registration/fit_homography.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "support/point_pairs.h"

namespace kvrn {
namespace {

using Homography = std::array<float, 9>;

using Pairs = test::PointPairs;

// Source points in general position, scaled to the wanted coordinate range.
Pairs mapped(int n, float scale, const Homography& h) {
  // Eleven points are available, so n must not exceed 11; the parameter ranges below end there.
  // The first four lie near the corners of the unit square, which keeps a four-pair fit well
  // determined.
  static const float kBase[11][2] = {{0.1f, 0.2f}, {0.9f, 0.15f}, {0.85f, 0.8f}, {0.2f, 0.9f},
                                     {0.5f, 0.45f}, {0.3f, 0.6f}, {0.7f, 0.3f}, {0.55f, 0.95f},
                                     {0.05f, 0.5f}, {0.95f, 0.55f}, {0.4f, 0.05f}};
  Pairs p;
  for (int k = 0; k < n; ++k) {
    const double x = kBase[k][0] * scale, y = kBase[k][1] * scale;
    const double w = h[6] * x + h[7] * y + h[8];
    p.add(static_cast<float>(x), static_cast<float>(y),
          static_cast<float>((h[0] * x + h[1] * y + h[2]) / w),
          static_cast<float>((h[3] * x + h[4] * y + h[5]) / w));
  }
  return p;
}

Homography fit(const Pairs& p) {
  Homography h;
  // The fill value makes an entry that fitHomography fails to write show up in the comparisons.
  h.fill(-7.0f);
  fitHomography(p.set(), h.data());
  return h;
}

bool bitEqual(const Homography& a, const Homography& b) {
  return std::memcmp(a.data(), b.data(), sizeof(a)) == 0;
}

// The single-precision solve as stated: lane sums of a1*a1' + a2*a2' over positions j, j + 4, ...,
// lanes joined as (0 + 1) + (2 + 3), the remainder added in order, then Cholesky.
Homography singlePrecisionModel(const Pairs& p) {
  const int n = static_cast<int>(p.indices.size());
  const int grouped = n / 4 * 4;
  auto rows = [&](int k, float (&a1)[8], float (&a2)[8], float& u, float& v) {
    const float x = p.src[2 * k], y = p.src[2 * k + 1];
    u = p.dst[2 * k];
    v = p.dst[2 * k + 1];
    // With h[8] fixed at 1, u * (h6 x + h7 y + 1) = h0 x + h1 y + h2 becomes a linear equation
    // with right side u. The second row does the same for v, so a pair gives two equations in
    // eight unknowns.
    const float a[8] = {x, y, 1, 0, 0, 0, -(u * x), -(u * y)};
    const float b[8] = {0, 0, 0, x, y, 1, -(v * x), -(v * y)};
    std::memcpy(a1, a, sizeof(a));
    std::memcpy(a2, b, sizeof(b));
  };
  // Column 8 holds the right-hand side, and of the matrix just the upper triangle is summed.
  float lanes[4][8][9] = {};
  float total[8][9] = {};
  for (int k = 0; k < n; ++k) {
    float a1[8], a2[8], u, v;
    rows(k, a1, a2, u, v);
    float(&acc)[8][9] = k < grouped ? lanes[k % 4] : total;
    // The lanes are joined before the first left-over pair is added. With n = 6, pairs 0 to 3 go
    // to the lanes, their sum is formed at k = 4, and pairs 4 and 5 are added to it in order.
    // Another order could round differently and break the bit comparison.
    if (k == grouped) {
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 9; ++c)
          total[r][c] = (lanes[0][r][c] + lanes[1][r][c]) + (lanes[2][r][c] + lanes[3][r][c]);
    }
    for (int r = 0; r < 8; ++r) {
      for (int c = r; c < 8; ++c) acc[r][c] += a1[r] * a1[c] + a2[r] * a2[c];
      acc[r][8] += u * a1[r] + v * a2[r];
    }
  }
  // When n is a multiple of four, the loop ends before k reaches grouped, so the lanes are joined
  // here.
  if (grouped == n) {
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 9; ++c)
        total[r][c] = (lanes[0][r][c] + lanes[1][r][c]) + (lanes[2][r][c] + lanes[3][r][c]);
  }
  // The diagonal entries for the constant terms are sums of n ones. The rows for v contain the
  // same x, y and 1 as those for u, so their block repeats sums already formed.
  total[2][2] = total[5][5] = static_cast<float>(n);
  total[3][3] = total[0][0];
  total[3][4] = total[0][1];
  total[3][5] = total[0][2];
  total[4][4] = total[1][1];
  float d[8], y[8];
  Homography h{};
  for (int i = 0; i < 8; ++i) {
    // Cholesky step: the row is divided by the root of its pivot, and its products are then
    // subtracted from the remaining upper triangle. The root is kept in d, as total[i][i] itself
    // is not replaced.
    d[i] = std::sqrt(total[i][i]);
    for (int j = i + 1; j < 8; ++j) total[i][j] /= d[i];
    for (int k = i + 1; k < 8; ++k)
      for (int l = k; l < 8; ++l) total[k][l] -= total[i][k] * total[i][l];
  }
  // Forward substitution with the transposed factor, then back substitution from the last unknown.
  // The products are collected in s and subtracted once, because subtracting them one by one could
  // round differently.
  for (int i = 0; i < 8; ++i) {
    float s = 0;
    for (int k = 0; k < i; ++k) s += total[k][i] * y[k];
    y[i] = (total[i][8] - s) / d[i];
  }
  for (int i = 7; i >= 0; --i) {
    float s = 0;
    for (int k = i + 1; k < 8; ++k) s += total[i][k] * h[k];
    h[i] = (y[i] - s) / d[i];
  }
  h[8] = 1.0f;
  return h;
}

const Homography kTranslation = {1, 0, 5, 0, 1, -3, 0, 0, 1};
const Homography kPerspective = {1.02f, 0.03f, 4.0f, -0.02f, 0.98f, -2.5f, 1e-4f, -2e-4f, 1.0f};

class FitByCount : public ::testing::TestWithParam<int> {};

TEST_P(FitByCount, PureTranslation) {
  const int n = GetParam();
  const Homography h = fit(mapped(n, 40.0f, kTranslation));
  for (int i = 0; i < 9; ++i) {
    // Three pairs give six equations for eight unknowns, so the whole matrix, h[8] included, must
    // be zero.
    if (n < 4) {
      EXPECT_EQ(h[i], 0.0f) << i;
    } else {
      EXPECT_NEAR(h[i], kTranslation[i], 1e-3) << i;
    }
  }
}

TEST_P(FitByCount, AllSourcesOnTheYAxisGiveTheDegenerateMatrix) {
  const int n = GetParam();
  Pairs p;
  // With x = 0 in each source, the columns for h0, h3 and h6 vanish and the normal matrix is
  // singular. From four pairs on, this is reported by h[8] = 1 with zeros elsewhere, which differs
  // from the all-zero answer for too few pairs.
  for (int k = 0; k < n; ++k) p.add(0.0f, 3.0f * k + 1.0f, 2.0f * k, 7.0f - k);
  const Homography h = fit(p);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(h[i], 0.0f) << i;
  EXPECT_EQ(h[8], n < 4 ? 0.0f : 1.0f);
}

// The end of Range is exclusive, so the counts are 3 to 11: one below the minimum, the full groups
// 4 and 8, and remainders of one to three pairs.
INSTANTIATE_TEST_SUITE_P(ThreeToEleven, FitByCount, ::testing::Range(3, 12));

class FitSolvePath : public ::testing::TestWithParam<int> {};

TEST_P(FitSolvePath, TensOfPixelsStayInSinglePrecision) {
  const int n = GetParam();
  const Pairs p = mapped(n, 40.0f, kPerspective);
  const Homography h = fit(p);
  EXPECT_TRUE(bitEqual(h, singlePrecisionModel(p)));
  Homography wide;
  fitHomographyDouble(p.set(), wide.data());
  // Without this check the test could pass even if both solves gave the same bits and the path
  // taken were unknown.
  EXPECT_FALSE(bitEqual(h, wide)) << "expected the single-precision solve";
}

TEST_P(FitSolvePath, HundredsOfPixelsFallBackToDoublePrecision) {
  const int n = GetParam();
  const Pairs p = mapped(n, 400.0f, kPerspective);
  const Homography h = fit(p);
  Homography wide;
  fitHomographyDouble(p.set(), wide.data());
  EXPECT_TRUE(bitEqual(h, wide));
  for (int i = 0; i < 9; ++i) {
    // The tolerance is relative plus a small absolute part: 0.004 for the entry 4.0, but 1.1e-6
    // for the entry 1e-4, where a fixed 1e-3 would accept anything near zero.
    EXPECT_NEAR(h[i], kPerspective[i], 1e-3 * std::fabs(kPerspective[i]) + 1e-6) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(FourToEleven, FitSolvePath, ::testing::Range(4, 12));

TEST(FitHomography, FourPairsAreMappedExactly) {
  const Pairs p = mapped(4, 60.0f, kPerspective);
  const Homography h = fit(p);
  EXPECT_EQ(h[8], 1.0f);
  for (int k = 0; k < 4; ++k) {
    const double x = p.src[2 * k], y = p.src[2 * k + 1];
    const double w = h[6] * x + h[7] * y + h[8];
    EXPECT_NEAR((h[0] * x + h[1] * y + h[2]) / w, p.dst[2 * k], 1e-3) << k;
    EXPECT_NEAR((h[3] * x + h[4] * y + h[5]) / w, p.dst[2 * k + 1], 1e-3) << k;
  }
}

TEST(FitHomography, FollowsTheIndexListAndStrides) {
  // Interleaved records of four floats, listed backwards: the same pairs as a packed list.
  const Pairs packed = mapped(6, 40.0f, kPerspective);
  std::vector<float> src, dst;
  for (int k = 5; k >= 0; --k) {
    src.insert(src.end(), {packed.src[2 * k], packed.src[2 * k + 1], -1.0f, -1.0f});
    dst.insert(dst.end(), {packed.dst[2 * k], packed.dst[2 * k + 1], -1.0f, -1.0f});
  }
  // Position 0 names record 5, which holds packed pair 0, so the pairs are visited in the packed
  // order. The bit comparison needs this, since the order decides which lane a pair is summed in.
  // The strides count floats, and the -1 fillers would spoil the fit if they were read.
  const uint16_t order[6] = {5, 4, 3, 2, 1, 0};
  PointPairSet s;
  s.srcPoints = src.data();
  s.dstPoints = dst.data();
  s.srcStride = s.dstStride = 4;
  s.indices = order;
  s.indexCount = 6;
  Homography h;
  fitHomography(s, h.data());
  EXPECT_TRUE(bitEqual(h, fit(packed)));
}

TEST(FitHomography, MissingArraysGiveZeros) {
  Pairs p = mapped(5, 40.0f, kTranslation);
  PointPairSet s = p.set();
  s.indices = nullptr;
  Homography h;
  h.fill(3.0f);
  fitHomography(s, h.data());
  for (float value : h) EXPECT_EQ(value, 0.0f);
  fitHomography(p.set(), nullptr);  // nothing to write to: must not crash
}

}  // namespace
}  // namespace kvrn
