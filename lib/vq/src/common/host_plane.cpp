#include "common/host_plane.h"

#include <limits>

namespace kvrn {

bool hostPlaneWrappable(unsigned int rows, unsigned int cols, unsigned int pixelBytes,
                        unsigned int stride) {
  constexpr unsigned int kIntMax = static_cast<unsigned int>(std::numeric_limits<int>::max());
  if (rows > kIntMax || cols > kIntMax / pixelBytes) return false;
  return stride == 0 || stride >= cols * pixelBytes;
}

cv::Mat wrapHostPlane(int rows, int cols, int type, const unsigned char* data,
                      unsigned int stride) {
  const size_t step =
      stride == 0 ? static_cast<size_t>(cv::Mat::AUTO_STEP) : static_cast<size_t>(stride);
  // Input planes are only read; output planes come in through the same wrapper.
  return cv::Mat(rows, cols, type, const_cast<unsigned char*>(data), step);
}

}  // namespace kvrn
