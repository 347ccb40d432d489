#include "registration/homography_inliers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/point_pairs.h"

namespace kvrn {
namespace {

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct Pairs : test::PointPairs {
  // Target offset by (dx, dy) from its source point.
  void add(float x, float y, float dx, float dy) { PointPairs::add(x, y, x + dx, y + dy); }
};

struct Result {
  int32_t status;
  std::vector<uint16_t> inliers;
};

Result collect(const Pairs& p, const float* h, float threshold) {
  std::vector<uint16_t> out(p.indices.size() + 1, 0xBEEF);
  int32_t count = -5;
  const int32_t status = collectHomographyInliers(p.set(), h, threshold, out.data(), &count);
  EXPECT_EQ(out[p.indices.size()], 0xBEEF) << "wrote past indexCount";
  out.resize(static_cast<size_t>(count));
  return {status, out};
}

TEST(HomographyInliers, EmptyListPasses) {
  Pairs p;
  int32_t count = -5;
  EXPECT_EQ(collectHomographyInliers(p.set(), kIdentity, 1.0f, nullptr, &count), 0);
  EXPECT_EQ(count, 0);
}

// One outlier at every position of lists of 3..11 pairs, so both the four-lane groups and the
// one-by-one remainder see it; the inliers keep list order.
TEST(HomographyInliers, OneOutlierAtEveryPosition) {
  for (int n = 3; n <= 11; ++n) {
    for (int bad = 0; bad < n; ++bad) {
      Pairs p;
      for (int k = 0; k < n; ++k) p.add(10.0f + k, 20.0f - k, 0.1f, k == bad ? 3.0f : -0.1f);
      // Listed backwards, so the stored values are indices, not positions.
      std::reverse(p.indices.begin(), p.indices.end());
      const Result r = collect(p, kIdentity, 1.0f);
      std::vector<uint16_t> expected;
      for (uint16_t index : p.indices)
        if (index != bad) expected.push_back(index);
      EXPECT_EQ(r.status, -1) << n << " " << bad;
      EXPECT_EQ(r.inliers, expected) << n << " " << bad;
    }
  }
}

TEST(HomographyInliers, AllInliersReportZero) {
  for (int n = 1; n <= 9; ++n) {
    Pairs p;
    for (int k = 0; k < n; ++k) p.add(3.0f * k, 2.0f * k + 1.0f, 0.25f, 0.0f);
    const Result r = collect(p, kIdentity, 0.0626f);
    EXPECT_EQ(r.status, 0) << n;
    EXPECT_EQ(r.inliers.size(), static_cast<size_t>(n));
  }
}

// Error 0.5 under the identity: 0.25 exactly on the threshold is out, in lanes and remainder.
TEST(HomographyInliers, ThresholdEqualityIsNotAnInlier) {
  for (int n = 1; n <= 9; ++n) {
    Pairs p;
    for (int k = 0; k < n; ++k) p.add(5.0f + k, 7.0f, 0.0f, 0.5f);
    const Result exact = collect(p, kIdentity, 0.25f);
    EXPECT_EQ(exact.status, -1) << n;
    EXPECT_TRUE(exact.inliers.empty()) << n;
    EXPECT_EQ(collect(p, kIdentity, 0.2501f).inliers.size(), static_cast<size_t>(n));
  }
}

TEST(HomographyInliers, PointsMappedToInfinityAreNeverInliers) {
  // At x = 10 both w and the numerators vanish: 0 > 0 fails however large the threshold.
  const float h[9] = {1, 0, -10, 0, 0, 0, 1, 0, -10};
  Pairs p;
  for (int k = 0; k < 5; ++k) p.add(10.0f, float(k), 0.0f, 0.0f);
  const Result r = collect(p, h, 1e30f);
  EXPECT_EQ(r.status, -1);
  EXPECT_TRUE(r.inliers.empty());
}

TEST(HomographyInliers, PerspectiveErrorIsMeasuredInTargetPixels) {
  // w = 2 everywhere: the target is half the numerator; an error of 0.3 px passes 0.1 but not 0.08.
  const float h[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
  Pairs p;
  for (int k = 0; k < 6; ++k) p.add(8.0f * k, 4.0f, 0.3f, 0.0f);
  EXPECT_EQ(collect(p, h, 0.1f).status, 0);
  EXPECT_EQ(collect(p, h, 0.08f).status, -1);
}

TEST(HomographyInliers, MissingArraysAreRefused) {
  Pairs p;
  p.add(1.0f, 1.0f, 0.0f, 0.0f);
  uint16_t out[1];
  int32_t count = 9;
  EXPECT_EQ(collectHomographyInliers(p.set(), kIdentity, 1.0f, out, nullptr), -1);
  EXPECT_EQ(collectHomographyInliers(p.set(), kIdentity, 1.0f, nullptr, &count), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(collectHomographyInliers(p.set(), nullptr, 1.0f, out, &count), -1);
}

}  // namespace
}  // namespace kvrn
