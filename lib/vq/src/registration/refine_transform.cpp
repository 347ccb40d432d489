#include "registration/refine_transform.h"

#include <cstdint>
#include <numeric>

#include "registration/fit_homography.h"
#include "registration/match_block.h"
#include "registration/point_pair_set.h"
#include "registration/refine_corner_harris.h"

namespace kvrn {

namespace {

constexpr size_t kMaxRefinedPairs = 65535;

uint32_t truncToUnsigned(float v) {
  if (!(v > 0.0f)) {
    return 0;  // negative and NaN
  }
  return v >= 4294967296.0f ? UINT32_MAX : static_cast<uint32_t>(v);
}

}  // namespace

void refineTransform(const cv::Mat& a, const cv::Mat& b, const cv::Mat& transform,
                     const std::vector<cv::Point2f>& points, cv::Mat& out) {
  float model[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<cv::Point2f> matchedA, matchedB;
  if (a.type() == CV_8UC1 && transform.rows == 3 && transform.cols == 3 &&
      transform.channels() == 1) {
    std::vector<cv::Point2f> refined;
    refined.reserve(points.size());
    for (const cv::Point2f& p : points) {
      int32_t x = 0, response = 0;
      uint32_t y = 0;
      if (refineCornerHarris(a.data, static_cast<uint32_t>(a.cols), static_cast<uint32_t>(a.rows),
                             static_cast<uint32_t>(a.step[0]), truncToUnsigned(p.x),
                             truncToUnsigned(p.y), &x, &y, &response) == 1) {
        refined.emplace_back(static_cast<float>(x), static_cast<float>(y));
      }
    }
    // cv::perspectiveTransform of an empty list fails an assertion, and the installed error
    // handler ends the process: with nothing left there is nothing to map or fit.
    if (!refined.empty()) {
      cv::Mat m;
      transform.convertTo(m, CV_64F);
      std::vector<cv::Point2f> predicted;
      cv::perspectiveTransform(refined, predicted, m);
      for (size_t i = 0; i < refined.size() && matchedA.size() < kMaxRefinedPairs; ++i) {
        cv::Point2f pa, pb;
        if (matchBlock(a, b, refined[i], predicted[i], kRegistrationMinScore, pa, pb,
                       kRegistrationTemplate, kRegistrationSearch)) {
          matchedA.push_back(pa);
          matchedB.push_back(pb);
        }
      }
    }
  }
  if (!matchedA.empty()) {
    std::vector<uint16_t> indices(matchedA.size());
    std::iota(indices.begin(), indices.end(), 0);
    PointPairSet set;
    set.srcPoints = &matchedA[0].x;
    set.dstPoints = &matchedB[0].x;
    set.srcStride = 2;
    set.dstStride = 2;
    set.pairCount = static_cast<uint32_t>(matchedA.size());
    set.indices = indices.data();
    set.indexCount = static_cast<uint32_t>(indices.size());
    fitHomography(set, model);
  }
  cv::Mat(3, 3, CV_32F, model).convertTo(out, CV_64F);
}

}  // namespace kvrn
