/*
 * Maps the corners of a frame through a transform, or its inverse, and checks the upright
 * rectangle that computeValidRect derives from them. Corners sit at pixel indices, so an unmoved
 * 640x480 frame gives 639x479. An empty matrix, or a singular one that must be inverted, gives the
 * input rectangle back.
 */
#include "registration/compute_valid_rect.h"

#include <gtest/gtest.h>

namespace kvrn {
namespace {

cv::Mat translation(double tx, double ty) {
  return (cv::Mat_<double>(3, 3) << 1, 0, tx, 0, 1, ty, 0, 0, 1);
}

TEST(ComputeValidRect, MappedCornerRectangle) {
  struct Case {
    const char* name;
    cv::Mat transform;
    bool invert;
    cv::Rect expected;
  };
  // The upper-left 2x2 block has determinant 1 * 4 - 2 * 2 = 0, so no inverse exists.
  const cv::Mat singular = (cv::Mat_<double>(3, 3) << 1, 2, 0, 2, 4, 0, 0, 0, 1);
  const Case cases[] = {
      {"identity: last pixel index to last pixel index", cv::Mat::eye(3, 3, CV_64F), true,
       {0, 0, 639, 479}},
      {"inverse of (+5, -3)", translation(5, -3), true, {-5, 3, 639, 479}},
      {"forward (+5, -3)", translation(5, -3), false, {5, -3, 639, 479}},
      {"scale 2 forward", (cv::Mat_<double>(3, 3) << 2, 0, 0, 0, 2, 0, 0, 0, 1), false,
       {0, 0, 1278, 958}},
      {"empty", cv::Mat(), true, {0, 0, 640, 480}},
      {"singular with invert", singular, true, {0, 0, 640, 480}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(computeValidRect({0, 0, 640, 480}, c.transform, c.invert), c.expected) << c.name;
  }
}

TEST(ComputeValidRect, RotationTakesInnerCorners) {
  // A small rotation about the origin: the inner rectangle is bounded by the rotated corners that
  // reach furthest in, never the outer ones.
  const double a = 0.01;
  const cv::Mat r = (cv::Mat_<double>(3, 3) << std::cos(a), -std::sin(a), 0, std::sin(a),
                     std::cos(a), 0, 0, 0, 1);
  const cv::Rect v = computeValidRect({0, 0, 640, 480}, r, false);
  // P2 = (0, 479) lands left of x = 0 and P1 = (639, 0) 6.39 below y = 0.
  EXPECT_EQ(v.x, 0);
  EXPECT_EQ(v.y, 6);
  // The right edge comes from the lower right corner: 638.97 - 4.79 = 634.18, cut to 634.
  EXPECT_EQ(v.x + v.width, static_cast<int>(639 * std::cos(a) - 479 * std::sin(a)));
  EXPECT_EQ(v.y + v.height, static_cast<int>(479 * std::cos(a)));
}

TEST(ComputeValidRect, FarPositionsSaturate) {
  const cv::Rect v = computeValidRect({0, 0, 640, 480}, translation(1e12, 0), false);
  // Both the left and the right edge exceed the int range and saturate to the same value, so their
  // difference, the width, is 0.
  EXPECT_EQ(v.x, 2147483647);
  EXPECT_EQ(v.width, 0);
}

}  // namespace
}  // namespace kvrn
