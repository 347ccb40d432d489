#include "common/make_rect_even.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace kvrn {
namespace {

TEST(MakeRectEven, MovesOddEdgesInwards) {
  const struct {
    cv::Rect in, out;
  } cases[] = {
      {{1, 3, 10, 9}, {2, 4, 8, 8}},
      {{2, 4, 8, 8}, {2, 4, 8, 8}},
      {{0, 0, 7, 5}, {0, 0, 6, 4}},
      {{3, 0, 7, 6}, {4, 0, 6, 6}},  // odd x: its w - 1 is already even
      {{-3, -1, 5, 5}, {-2, 0, 4, 4}},
      {{5, 5, 1, 1}, {6, 6, 0, 0}},
      {{5, 7, 0, 0}, {6, 8, 0, 0}},  // empty stays empty, not negative
  };
  for (const auto& c : cases) EXPECT_EQ(makeRectEven(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kvrn
