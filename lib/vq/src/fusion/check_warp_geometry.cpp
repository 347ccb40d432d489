/*
 * Maps the frame's corners and centre once, then takes two separate measures from the mapped
 * points: horizontal shift, which only sets the flag, and summed edge turn, which decides the
 * result.
 */
#include "fusion/check_warp_geometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kvrn {

namespace {

constexpr double kMaxEdgeTurnDegrees = 4.0;

}  // namespace

bool checkWarpGeometry(const cv::Mat& transform, cv::Size frame, float limitPercent,
                       uint8_t& shiftFlag) {
  if (transform.empty() || transform.rows != 3 || transform.cols != 3 ||
      transform.channels() != 1) {
    return false;
  }
  const float w = static_cast<float>(frame.width), h = static_cast<float>(frame.height);
  // Corners run round the frame so that neighbours form its edges; the centre comes last, out of
  // the edge loop's reach.
  const std::vector<cv::Point2f> points = {{0, 0}, {w, 0}, {w, h}, {0, h}, {w / 2, h / 2}};
  std::vector<cv::Point2f> mapped;
  cv::perspectiveTransform(points, mapped, transform);

  float largestShift = 0.0f;
  for (size_t i = 0; i < points.size(); ++i) {
    largestShift = std::max(largestShift, std::fabs((mapped[i].x - points[i].x) / w * 100.0f));
  }
  shiftFlag = largestShift > limitPercent ? 1 : 0;

  double turn = 0.0;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f& a = mapped[i];
    const cv::Point2f& b = mapped[(i + 1) % 4];
    const double dx = std::fabs(a.x - b.x);
    const double dy = std::fabs(a.y - b.y);
    const double angle = std::atan2(dy, dx) * 180.0 / M_PI;
    // Measured from the nearer axis: dx 100, dy 2 adds about 1.15 degrees, and dx 2, dy 100 adds
    // 90 - 88.85, the same.
    turn += std::fabs((dy > dx ? 90.0 : 0.0) - angle);
  }
  // A NaN turn (a degenerate transform) is not valid either.
  return turn < kMaxEdgeTurnDegrees;
}

}  // namespace kvrn
