#include "fusion/match_strong_blocks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/synthetic_scene.h"

namespace kvrn {
namespace {

// colour(x + shift, y) = mono(x, y): the colour view of a scene seen shift pixels further left.
struct ShiftedViews {
  cv::Mat colour, mono;
};
ShiftedViews shiftedViews(cv::Size size, int shift, uint64_t seed) {
  const int margin = 24;
  const cv::Mat scene =
      test::texturedScene(cv::Size(size.width + 2 * margin, size.height), seed);
  return {scene(cv::Rect(margin - shift, 0, size.width, size.height)).clone(),
          scene(cv::Rect(margin, 0, size.width, size.height)).clone()};
}

TEST(MatchStrongBlocks, PairsFollowTheHorizontalShift) {
  struct Case {
    int shift;
    bool narrow;
  };
  // The reach is lround(320 x 0.0225) = 7 columns, or 2 when narrow.
  for (const Case c : {Case{0, false}, Case{3, false}, Case{-6, false}, Case{2, true}}) {
    const ShiftedViews v = shiftedViews({320, 240}, c.shift, 5);
    std::vector<cv::Point2f> a, b;
    matchStrongBlocks(v.colour, v.mono, 0.9, c.narrow, a, b);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GE(a.size(), 10u) << c.shift;
    // A block on a repeating texture may match one column off; nearly all follow the shift.
    size_t following = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      following += std::fabs(a[i].x - b[i].x - c.shift) < 0.5f && std::fabs(a[i].y - b[i].y) < 0.5f;
    }
    EXPECT_GE(following * 10, a.size() * 9) << c.shift << ": " << following << " of " << a.size();
  }
}

TEST(MatchStrongBlocks, NarrowSearchDoesNotReachALargeShift) {
  const ShiftedViews v = shiftedViews({320, 240}, 5, 6);
  std::vector<cv::Point2f> a, b;
  matchStrongBlocks(v.colour, v.mono, 0.9, true, a, b);
  for (size_t i = 0; i < a.size(); ++i) EXPECT_LE(std::fabs(a[i].x - b[i].x), 2.5f);
}

TEST(MatchStrongBlocks, NothingMatchedGivesEmptyLists) {
  const ShiftedViews textured = shiftedViews({320, 240}, 2, 7);
  const cv::Mat flat(240, 320, CV_8UC1, cv::Scalar(90));
  struct Case {
    const char* name;
    cv::Mat a, b;
    double minScore;
  };
  const Case cases[] = {
      {"flat planes", flat, flat, 0.9},
      {"score no block reaches", textured.colour, textured.mono, 1.5},
      {"NaN score", textured.colour, textured.mono, std::nan("")},
      {"tiny planes", flat(cv::Rect(0, 0, 5, 5)), flat(cv::Rect(0, 0, 5, 5)), 0.9},
  };
  for (const Case& c : cases) {
    std::vector<cv::Point2f> a = {{1, 1}}, b = {{2, 2}};
    matchStrongBlocks(c.a, c.b, c.minScore, false, a, b);
    EXPECT_TRUE(a.empty() && b.empty()) << c.name;
  }
}

TEST(MatchStrongBlocks, CornerStrengthIsZeroOffTheImageAndHighAtACorner) {
  cv::Mat image(60, 60, CV_8UC1, cv::Scalar(20));
  image(cv::Rect(30, 30, 30, 30)).setTo(200);  // one corner at (30, 30)
  const std::vector<float> s = detail::cornerStrengths(
      image, {{30.0f, 30.0f}, {10.0f, 10.0f}, {45.0f, 30.0f}, {3.0f, 30.0f}, {56.0f, 56.0f}});
  ASSERT_EQ(s.size(), 5u);
  EXPECT_GT(s[0], 10.0f);         // the corner
  EXPECT_EQ(s[1], 0.0f);          // flat
  EXPECT_LT(s[2], 0.01f * s[0]);  // a straight edge
  EXPECT_EQ(s[3], 0.0f);          // the patch would start at column -2
  EXPECT_EQ(s[4], 0.0f);          // the patch would end past the last row
  EXPECT_TRUE(detail::cornerStrengths(image, {}).empty());
}

}  // namespace
}  // namespace kvrn
