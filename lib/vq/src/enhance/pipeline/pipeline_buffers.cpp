/*
 * Allocates the images, whose pixels start uninitialised, and the zeroed tables, and computes
 * rounded-up sizes.
 */
#include "enhance/pipeline/pipeline_buffers.h"

namespace kvrn {

SharedMat makeSharedMat(cv::Size size, int type) { return std::make_shared<cv::Mat>(size, type); }

SharedMat makeSharedMatB(int rows, int cols, int type) {
  return std::make_shared<cv::Mat>(rows, cols, type);
}

SharedBuffer256 makeSharedBuffer256() {
  auto buffer = std::make_shared<std::array<uint8_t, 256>>();
  buffer->fill(0);
  return buffer;
}

cv::Size ceilDivSize(cv::Size size, unsigned n) {
  // Adding n - 1 before the division rounds up: 1081 by 8 gives 1088 / 8 = 136, and 0 stays 0.
  const auto up = [n](int v) { return static_cast<int>((static_cast<unsigned>(v) + n - 1) / n); };
  return {up(size.width), up(size.height)};
}

}  // namespace kvrn
