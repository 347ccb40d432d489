#include "common/make_rect_even.h"

namespace kvrn {
namespace {

bool isOdd(int v) { return v % 2 != 0; }

}  // namespace

cv::Rect makeRectEven(const cv::Rect& rect) {
  cv::Rect even = rect;
  if (isOdd(even.x)) {
    even.x += 1;
    even.width -= 1;
  }
  if (isOdd(even.y)) {
    even.y += 1;
    even.height -= 1;
  }
  if (isOdd(even.width)) even.width -= 1;
  if (isOdd(even.height)) even.height -= 1;
  // An empty input at an odd position would otherwise come out with a negative size.
  if (even.width < 0) even.width = 0;
  if (even.height < 0) even.height = 0;
  return even;
}

}  // namespace kvrn
