/*
 * Reduces two local correlation costs of the same pair to one map by taking the lower value at
 * each point, then marks its low spots. One box blur widens those spots so that their share can be
 * counted, and a second softens the result into weights. Both outputs are written only after the
 * last failure exit.
 */
#include "fusion/measure_low_correlation.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "fusion/compute_local_correlation.h"

namespace kvrn {

namespace {

constexpr double kFineDivisor = 50.0;
constexpr double kCoarseDivisor = 100.0;
constexpr float kFlatThreshold = 2.2f;
constexpr double kLowCorrelationLevel = 38.25;  // 15% of the stretched range
constexpr double kNearLevel = 15.0;             // after the box over a 30th of the width

}  // namespace

bool measureLowCorrelation(const cv::Mat& mono, const cv::Mat& colour, float& percentage,
                           cv::Mat& weights) {
  cv::Mat fine, coarse;
  computeCorrelationCost(mono, colour, fine, kFineDivisor, kFlatThreshold);
  computeCorrelationCost(mono, colour, coarse, kCoarseDivisor, kFlatThreshold);
  if (fine.empty() || coarse.empty()) return false;
  cv::resize(fine, fine, coarse.size(), 0, 0, cv::INTER_LINEAR);
  cv::Mat k = cv::min(fine, coarse);

  double lo = 0.0, hi = 0.0;
  cv::minMaxLoc(k, &lo, &hi);
  // The stretch below divides by hi - lo, so a flat map has to leave here; the negated test stops
  // NaN too.
  if (!(hi > lo)) return false;
  k = (k - lo) * 255.0 / (hi - lo);

  cv::Mat low = k < kLowCorrelationLevel;
  const int nearBox = static_cast<int>(low.cols / 30.0) | 1;
  cv::blur(low, low, cv::Size(nearBox, nearBox), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  // With 300 columns the box is 11 x 11, and 8 low pixels out of 121 already mark its centre.
  low = low > kNearLevel;
  percentage =
      static_cast<float>(cv::countNonZero(low)) / static_cast<float>(low.cols) / low.rows * 100;

  const int softBox = static_cast<int>(std::max(low.rows, low.cols) * 0.02) | 1;
  cv::blur(low, weights, cv::Size(softBox, softBox), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  return true;
}

}  // namespace kvrn
