/*
 * Feeds hand-made 3 x 3 transforms to the geometry check and compares its two answers: the return
 * value, which turns false when the frame's edges turn too far, and a flag for a sideways move
 * beyond a percentage of the width. The two are independent, so a case can trip either one, both
 * or neither. The main cases run in double and in float.
 */
#include "fusion/check_warp_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kvrn {
namespace {

cv::Mat rotation(double degrees, cv::Size frame) {
  // Turning about the frame's centre keeps the corners' sideways move small: 375 x sin(1.1
  // degrees) is about 7 columns, under the limit of 29, so the angle is tested alone.
  const double a = degrees * M_PI / 180.0, cx = frame.width / 2.0, cy = frame.height / 2.0;
  return (cv::Mat_<double>(3, 3) << std::cos(a), -std::sin(a),
          cx - std::cos(a) * cx + std::sin(a) * cy, std::sin(a), std::cos(a),
          cy - std::sin(a) * cx - std::cos(a) * cy, 0, 0, 1);
}

cv::Mat translation(double dx, double dy) {
  return (cv::Mat_<double>(3, 3) << 1, 0, dx, 0, 1, dy, 0, 0, 1);
}

struct GeometryCase {
  const char* name;
  cv::Mat transform;
  bool valid;
  // The expected flag, 0 or 1, not a distance.
  uint8_t shift;
};

TEST(CheckWarpGeometry, EdgeTurnAndHorizontalShift) {
  const cv::Size frame(1000, 750);
  const GeometryCase cases[] = {
      {"identity", cv::Mat::eye(3, 3, CV_64F), true, 0},
      // 2.9% of 1000 columns is 29.
      {"shift within the limit", translation(28.0, 0.0), true, 0},
      {"shift past the limit", translation(30.0, 0.0), true, 1},
      {"shift to the left", translation(-30.0, 0.0), true, 1},
      {"vertical shift only", translation(0.0, 100.0), true, 0},
      // Each edge turns by the angle: four edges of 0.9 degrees stay below 4 in sum, of 1.1 not.
      {"small rotation", rotation(0.9, frame), true, 0},
      {"rotation", rotation(1.1, frame), false, 0},
      // The vertical edges lean by 2.3 degrees each; the bottom corners move by 30 columns.
      {"shear", (cv::Mat_<double>(3, 3) << 1, 0.04, 0, 0, 1, 0, 0, 0, 1), false, 1},
  };
  for (const GeometryCase& c : cases) {
    for (int depth : {CV_64F, CV_32F}) {
      cv::Mat t;
      c.transform.convertTo(t, depth);
      // Neither 0 nor 1, so a flag that was never written is noticed.
      uint8_t shift = 7;
      EXPECT_EQ(checkWarpGeometry(t, frame, 2.9f, shift), c.valid) << c.name;
      EXPECT_EQ(shift, c.shift) << c.name;
    }
  }
}

TEST(CheckWarpGeometry, TransformsThatMapNothingAreInvalid) {
  const cv::Size frame(640, 480);
  uint8_t shift = 7;
  EXPECT_FALSE(checkWarpGeometry(cv::Mat(), frame, 2.9f, shift));
  EXPECT_EQ(shift, 7);  // not written
  // An affine 2 x 3 matrix is refused too, as the check needs the third row.
  EXPECT_FALSE(checkWarpGeometry(cv::Mat::eye(2, 3, CV_64F), frame, 2.9f, shift));
  EXPECT_EQ(shift, 7);
  cv::Mat t = cv::Mat::eye(3, 3, CV_64F);
  t.at<double>(0, 1) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(checkWarpGeometry(t, frame, 2.9f, shift));
}

}  // namespace
}  // namespace kvrn
