#include "registration/match_block.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "registration/match_patch_ncc8x8.h"

namespace kvrn {

namespace {

constexpr int kFastTemplate = 8;
constexpr int kFastMaxMargin = 5;  // window sides 8, 10, ..., 18
constexpr int kNccScoreOne = 128;  // the integer search's score for a perfect correlation

// Nearest integer, ties to even; false when the value cannot be a pixel coordinate.
bool roundToPixel(float v, int& out) {
  const double r = std::nearbyint(static_cast<double>(v));
  if (!(std::fabs(r) < 1e9)) {
    return false;
  }
  out = static_cast<int>(r);
  return true;
}

}  // namespace

bool matchBlock(const cv::Mat& a, const cv::Mat& b, cv::Point2f p, cv::Point2f q, double minScore,
                cv::Point2f& outA, cv::Point2f& outB, cv::Size templateSize, cv::Size searchSize) {
  if (a.type() != CV_8UC1 || b.type() != CV_8UC1 || templateSize.width <= 0 ||
      templateSize.height <= 0 || searchSize.width <= 0 || searchSize.height <= 0) {
    return false;
  }
  const int hw = templateSize.width / 2, hh = templateSize.height / 2;
  int x0, y0, qx, qy;
  if (!roundToPixel(p.x - static_cast<float>(hw), x0) ||
      !roundToPixel(p.y - static_cast<float>(hh), y0) ||
      !roundToPixel(q.x - static_cast<float>(searchSize.width / 2), qx) ||
      !roundToPixel(q.y - static_cast<float>(searchSize.height / 2), qy)) {
    return false;
  }
  const cv::Rect templateRect(cv::Point(x0, y0), templateSize);
  if ((templateRect & cv::Rect(0, 0, a.cols, a.rows)).size() != templateSize) {
    return false;
  }
  const cv::Mat patch = a(templateRect).clone();
  const cv::Rect searchRect =
      cv::Rect(cv::Point(qx, qy), searchSize) & cv::Rect(0, 0, b.cols, b.rows);
  if (searchRect.width < templateSize.width || searchRect.height < templateSize.height) {
    return false;
  }
  const cv::Mat window = b(searchRect);

  int dx = 0, dy = 0;
  const int side = searchRect.width;
  const int margin = (side - kFastTemplate) / 2;
  if (templateSize == cv::Size(kFastTemplate, kFastTemplate) && side == searchRect.height &&
      (side - kFastTemplate) % 2 == 0 && margin <= kFastMaxMargin) {
    // The height one past the window lets its centre pass the search's strict inside test; only
    // the side x side window is read.
    uint16_t bestX = 0, bestY = 0;
    int32_t score = 0;
    const int32_t status = matchPatchNcc8x8(
        patch.data, window.data, static_cast<int32_t>(window.step[0]),
        static_cast<int32_t>(side + 1), static_cast<uint16_t>(margin + 4),
        static_cast<uint16_t>(margin + 4), static_cast<uint16_t>(2 * margin + 1), 0, &bestX,
        &bestY, &score, 0, nullptr, nullptr);
    if (status != 0 || score < 0 || score > kNccScoreOne ||
        static_cast<double>(score) < minScore * kNccScoreOne) {
      return false;
    }
    dx = bestX - 4;
    dy = bestY - 4;
  } else {
    // A flat template correlates as 1.0 everywhere here and would be "matched" at the window's
    // corner; the integer search rejects it for lack of covariance, so this path does too.
    double lo = 0.0, hi = 0.0;
    cv::minMaxLoc(patch, &lo, &hi);
    if (lo == hi) {
      return false;
    }
    cv::Mat scores;
    cv::matchTemplate(window, patch, scores, cv::TM_CCOEFF_NORMED);
    double best = 0.0;
    cv::Point at;
    cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
    if (!(best >= minScore)) {
      return false;
    }
    dx = at.x;
    dy = at.y;
  }
  outA = cv::Point2f(static_cast<float>(x0 + hw), static_cast<float>(y0 + hh));
  outB = cv::Point2f(static_cast<float>(searchRect.x + (hw + dx)),
                     static_cast<float>(searchRect.y + (hh + dy)));
  return true;
}

}  // namespace kvrn
