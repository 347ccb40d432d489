/*
 * Maps the four corner pixels of a rectangle through a 3x3 transform and builds an axis-aligned
 * rectangle from the inner coordinate on each side. A matrix of the wrong shape, or a singular one
 * when inversion is asked for, hands the input back unchanged.
 */
#include "registration/compute_valid_rect.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "common/truncate_to_int.h"

namespace kvrn {

namespace {

// The distance between two truncated positions, which may pass the int range.
int span(int from, int to) {
  return static_cast<int>(std::min<int64_t>(std::llabs(static_cast<int64_t>(to) - from),
                                            std::numeric_limits<int32_t>::max()));
}

}  // namespace

cv::Rect computeValidRect(const cv::Rect& rect, const cv::Mat& transform, bool invert) {
  if (transform.empty() || transform.rows != 3 || transform.cols != 3 ||
      transform.channels() != 1) {
    return rect;
  }
  cv::Mat m;
  transform.convertTo(m, CV_64F);
  if (invert && cv::invert(m, m, cv::DECOMP_LU) == 0) {
    return rect;
  }
  const float x0 = static_cast<float>(rect.x), y0 = static_cast<float>(rect.y);
  // The last column is x + width - 1, summed in 64 bits so that it cannot overflow int.
  const float x1 = static_cast<float>(static_cast<int64_t>(rect.x) + rect.width - 1);
  const float y1 = static_cast<float>(static_cast<int64_t>(rect.y) + rect.height - 1);
  const std::vector<cv::Point2f> corners = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  std::vector<cv::Point2f> p;
  cv::perspectiveTransform(corners, p, m);
  // Truncation that stays defined for positions far outside (NaN taken as 0).
  const int left = truncateToInt(std::max(p[0].x, p[2].x));
  const int top = truncateToInt(std::max(p[0].y, p[1].y));
  const int right = truncateToInt(std::min(p[1].x, p[3].x));
  const int bottom = truncateToInt(std::min(p[2].y, p[3].y));
  // A mirroring transform swaps the sides, so the smaller one becomes the origin and the size
  // stays non-negative: left 0 and right -99 give x = -99, width 99.
  return cv::Rect(std::min(left, right), std::min(top, bottom), span(left, right),
                  span(top, bottom));
}

}  // namespace kvrn
