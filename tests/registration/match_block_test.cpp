/*
 * Checks matchBlock on textured images whose true displacement is known. One test predicts the
 * match a few pixels wrong and expects the exact shift back from both the integer and the general
 * search. The other spoils one condition per case and expects false with the output points
 * untouched.
 */
#include "registration/match_block.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "support/synthetic_scene.h"

namespace kvrn {
namespace {

// b(x + dx, y + dy) = a(x, y) for an integer shift.
cv::Mat shifted(const cv::Mat& a, int dx, int dy) {
  const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
  cv::Mat b;
  cv::warpAffine(a, b, m, a.size(), cv::INTER_NEAREST, cv::BORDER_REFLECT_101);
  return b;
}

TEST(MatchBlock, FindsShiftOnBothSearchPaths) {
  const cv::Mat a = test::texturedScene({120, 100}, 21);
  const cv::Mat b = shifted(a, 3, -2);
  struct Case {
    const char* name;
    cv::Point2f p, q;  // q is a prediction off by up to 4 pixels
    cv::Size templ, search;
  };
  // In the clipped case an 18-wide window centred on q.x = 6 would start at -3, while the true
  // match, centred on x = 11, covers columns 7 to 14 and still fits. In the last case rows 82 to
  // 99 end exactly on b's last row.
  const Case cases[] = {
      {"8x8 in 18x18: integer search", {50.3f, 40.6f}, {52, 37}, {8, 8}, {18, 18}},
      {"8x8 in 12x12: integer search", {60, 30}, {64, 29}, {8, 8}, {12, 12}},
      {"odd window side: general search", {50, 40}, {53, 38}, {8, 8}, {17, 17}},
      {"larger template: general search", {60, 50}, {62, 47}, {21, 21}, {31, 31}},
      {"window clipped at b's left edge: general search", {8, 50}, {6, 48}, {8, 8}, {18, 18}},
      {"window ending on b's last row: integer search", {60, 93}, {63, 91}, {8, 8}, {18, 18}},
  };
  for (const Case& c : cases) {
    cv::Point2f outA(-1, -1), outB(-1, -1);
    ASSERT_TRUE(matchBlock(a, b, c.p, c.q, 0.5, outA, outB, c.templ, c.search)) << c.name;
    // The template's corner is rounded, not its centre: 50.3 - 4 = 46.3 gives 46 and a centre of
    // 50, and 40.6 gives 41.
    EXPECT_EQ(outA, cv::Point2f(std::nearbyint(c.p.x - c.templ.width / 2) + c.templ.width / 2,
                                std::nearbyint(c.p.y - c.templ.height / 2) + c.templ.height / 2))
        << c.name;
    EXPECT_EQ(outB - outA, cv::Point2f(3, -2)) << c.name;
  }
}

TEST(MatchBlock, RejectsWithoutWritingOutputs) {
  cv::Mat a = test::texturedScene({120, 100}, 22);
  cv::rectangle(a, cv::Rect(70, 60, 40, 30), cv::Scalar(90), cv::FILLED);  // flat patch in a
  // Made after a's flat patch is painted, so the patch moves along and b holds the same flat area
  // at the predicted place.
  cv::Mat b = shifted(a, 3, -2);
  cv::rectangle(b, cv::Rect(0, 0, 40, 30), cv::Scalar(200), cv::FILLED);  // flat area in b
  struct Case {
    const char* name;
    cv::Point2f p, q;
    cv::Size templ, search;
  };
  const Case cases[] = {
      {"template leaves a", {3, 50}, {3, 50}, {8, 8}, {18, 18}},
      {"window clipped below the template", {60, 50}, {-5, 50}, {8, 8}, {18, 18}},
      {"flat template, integer search", {85, 75}, {88, 73}, {8, 8}, {18, 18}},
      // A flat template scores 1.0 everywhere in the general matcher.
      {"flat template, general search", {85, 75}, {88, 73}, {9, 9}, {19, 19}},
      {"flat window", {60, 50}, {15, 12}, {8, 8}, {18, 18}},
      {"not 8-bit", {60, 50}, {63, 48}, {0, 8}, {18, 18}},
  };
  for (const Case& c : cases) {
    cv::Point2f outA(-1, -1), outB(-1, -1);
    EXPECT_FALSE(matchBlock(a, b, c.p, c.q, 0.5, outA, outB, c.templ, c.search)) << c.name;
    EXPECT_EQ(outA, cv::Point2f(-1, -1)) << c.name;
    EXPECT_EQ(outB, cv::Point2f(-1, -1)) << c.name;
  }
}

}  // namespace
}  // namespace kvrn
