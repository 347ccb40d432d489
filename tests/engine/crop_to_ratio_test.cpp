#include "engine/crop_to_ratio.h"

#include <gtest/gtest.h>

#include <limits>
#include <opencv2/core.hpp>

namespace kvrn {
namespace {

TEST(CropToAspect, CentresTheWindowOfTheRatio) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    cv::Rect in;
    float ratio;
    cv::Rect out;
  } cases[] = {
      {{0, 0, 1000, 600}, 4.0f / 3.0f, {100, 0, 800, 600}},
      {{0, 0, 800, 700}, 4.0f / 3.0f, {0, 50, 800, 600}},
      {{10, 20, 800, 600}, 4.0f / 3.0f, {10, 20, 800, 600}},  // already fits
      {{6, 8, 101, 50}, 2.0f, {6, 8, 100, 50}},               // odd difference: floor of half
      {{0, 0, 64, 48}, 1e-30f, {32, 0, 0, 48}},               // the width shrinks to nothing
      {{0, 0, 64, 48}, 1e30f, {0, 24, 64, 0}},                // the height shrinks to nothing
      // Ratios that are no ratio, and negative sizes, leave the rectangle as it is.
      {{2, 4, 64, 48}, 0.0f, {2, 4, 64, 48}},
      {{2, 4, 64, 48}, -1.5f, {2, 4, 64, 48}},
      {{2, 4, 64, 48}, nan, {2, 4, 64, 48}},
      {{2, 4, 64, 48}, inf, {2, 4, 64, 48}},
      {{2, 4, -64, 48}, 1.0f, {2, 4, -64, 48}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cropToAspect(c.in, c.ratio), c.out) << c.in << " ratio " << c.ratio;
  }
}

}  // namespace
}  // namespace kvrn
