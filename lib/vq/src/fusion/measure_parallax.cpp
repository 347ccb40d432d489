/*
 * Decides the parallax flag by tests of rising cost: a flag already set by the caller, a pixel
 * difference, block offsets, and last a dense optical flow. The flow runs only when the planes
 * differ and their block offsets are small, and it can still raise the flag to 1.
 */
#include "fusion/measure_parallax.h"

#include <algorithm>
#include <cmath>

#include <opencv2/video/tracking.hpp>

#include "common/downscale4x.h"
#include "fusion/estimate_disparity_candidates.h"

namespace kvrn {

namespace {

constexpr int kIdenticalDifference = 80;
constexpr float kMaxDifferingShare = 0.0005f;
constexpr double kMaxVerticalFlowShare = 0.005;  // of the flow's rows
constexpr float kMinFlowPerMille = 0.5f;

}  // namespace

namespace detail {

bool nearlyIdentical(const cv::Mat& colour, const cv::Mat& mono) {
  cv::Mat difference;
  cv::absdiff(colour, mono, difference);
  const cv::Mat differing = difference > kIdenticalDifference;
  // The mask holds 0 or 255, so its mean over 255 is the share of differing pixels. In a 1000 x
  // 750 plane, 374 such pixels still pass and 376 do not.
  return static_cast<float>(cv::mean(differing)[0] / 255.0) < kMaxDifferingShare;
}

bool flowShowsParallax(const cv::Mat& colour, const cv::Mat& mono, float percentile,
                       float maxPerMille) {
  cv::Mat a, b, flow;
  downscale4x(colour, a);
  downscale4x(mono, b);
  // OpenCV 4's Farneback flow is not bit-identical to the 3.1 flow these thresholds were tuned
  // on; it is used as it is.
  cv::calcOpticalFlowFarneback(a, b, flow, 0.5, 3, 15, 3, 5, 1.2, 0);
  const double maxVertical = kMaxVerticalFlowShare * flow.rows;
  std::vector<float> lengths;
  for (int r = 0; r < flow.rows; ++r) {
    const cv::Point2f* row = flow.ptr<cv::Point2f>(r);
    for (int c = 0; c < flow.cols; ++c) {
      if (std::fabs(row[c].y) > maxVertical) continue;
      // Scaling by the flow's width makes the limits independent of image size: at 400 columns, a
      // shift of 0.2 pixels is 0.5 per mille.
      const float v = std::fabs(row[c].x) / static_cast<float>(flow.cols) * 1000.0f;
      if (v >= kMinFlowPerMille) lengths.push_back(v);
    }
  }
  if (lengths.empty()) return false;
  std::sort(lengths.begin(), lengths.end());
  const size_t count = lengths.size();
  // A percentile of 1 would index one past the end, so the index is held at the last entry.
  const size_t index = std::min<size_t>(
      static_cast<unsigned>(static_cast<float>(count) * percentile), count - 1);
  return lengths[index] > maxPerMille;
}

}  // namespace detail

uint8_t measureParallax(const cv::Mat& colour, const cv::Mat& mono, uint8_t shiftFlag,
                        const EngineSettings& settings, std::vector<float>& candidates) {
  if (shiftFlag != 0) return shiftFlag;
  const bool identical = detail::nearlyIdentical(colour, mono);
  const bool small =
      estimateDisparityCandidates(colour, mono, candidates, identical, settings.offsetPercentile,
                                  settings.offsetTolerance, settings.minMatchScore);
  // This exit comes after the candidate estimate, not before it, because the caller receives the
  // candidates for identical planes too.
  if (identical) return 0;
  if (!small) return 1;
  return detail::flowShowsParallax(colour, mono, settings.parallaxPercentile,
                                   settings.maxParallaxPerMille)
             ? 1
             : 0;
}

}  // namespace kvrn
