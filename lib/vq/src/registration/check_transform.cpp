/*
 * Judges whether a transform is plausible by how far it moves the four frame corners, as a
 * percentage of the longer side.
 */
#include "registration/check_transform.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kvrn {

bool checkTransform(const cv::Mat& transform, cv::Size frame, double limitPercent) {
  if (transform.empty() || transform.rows != 3 || transform.cols != 3 ||
      transform.channels() != 1 || frame.width <= 0 || frame.height <= 0) {
    return false;
  }
  cv::Mat m;
  transform.convertTo(m, CV_64F);
  // A NaN entry maps every corner to NaN, and NaN displacements would never exceed the limit.
  if (cv::countNonZero(m != m) > 0) {
    return false;
  }
  const float w = static_cast<float>(frame.width), h = static_cast<float>(frame.height);
  const std::vector<cv::Point2f> corners = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  std::vector<cv::Point2f> mapped;
  cv::perspectiveTransform(corners, mapped, m);
  double largest = 0.0;
  for (size_t i = 0; i < corners.size(); ++i) {
    const float dx = corners[i].x - mapped[i].x;
    const float dy = corners[i].y - mapped[i].y;
    const double d = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    // An overflowing or undefined mapping must be caught here, because std::max would keep the old
    // value when d is NaN.
    if (!std::isfinite(d)) {
      return false;
    }
    largest = std::max(largest, d);
  }
  // The limit itself is rejected: for a 4000x3000 frame and 10 percent, a shift of 399 pixels
  // passes and 400 fails.
  return largest / std::max(frame.width, frame.height) * 100.0 < limitPercent;
}

}  // namespace kvrn
