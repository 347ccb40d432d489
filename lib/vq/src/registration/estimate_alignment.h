// Coarse-to-fine homography between two images of one scene over a four-level pyramid.
#ifndef VQ_REGISTRATION_ESTIMATE_ALIGNMENT_H
#define VQ_REGISTRATION_ESTIMATE_ALIGNMENT_H

#include <vector>

#include <opencv2/core.hpp>

#include "common/row_task.h"

namespace kvrn {

// The homography (3x3 CV_64F) mapping pixel coordinates of a onto b, or an empty Mat. The
// pyramids receive the four levels of a and b in place of what they held; inlierPoints the points
// of a (full resolution) that support the result, left untouched when the result is empty.
// ransacThreshold is a squared distance in level-0 pixels. a and b must be 8-bit one-channel
// images of one size; anything else gives an empty result.
cv::Mat estimateAlignment(const cv::Mat& a, const cv::Mat& b, std::vector<cv::Mat>& pyramidA,
                          std::vector<cv::Mat>& pyramidB, std::vector<cv::Point2f>& inlierPoints,
                          int minGridStep, int cornerThreshold, double ransacThreshold);

// S·H·S⁻¹ with S = diag(s, s, 1): h for coordinates multiplied by s. Empty stays empty.
cv::Mat scaleHomography(const cv::Mat& h, double s);

// Levels 1 to 3 from level 0 (which levelZero produces) with A's equalisation tables, in one
// streaming graph with levelZero at its head.
void buildRegistrationPyramids(RowTask& levelZero, std::vector<cv::Mat>& pyramidA,
                               std::vector<cv::Mat>& pyramidB, std::vector<cv::Mat>& luts);

namespace detail {

// The translation by the displacement of rank n/2 in each axis (n >= 1 pairs), as a 3x3 CV_64F.
cv::Mat medianTranslation(const std::vector<cv::Point2f>& pointsA,
                          const std::vector<cv::Point2f>& pointsB);

}  // namespace detail

}  // namespace kvrn

#endif  // VQ_REGISTRATION_ESTIMATE_ALIGNMENT_H
