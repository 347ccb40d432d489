// Robust homography from point correspondences with wrong matches: deterministic RANSAC over
// four-pair samples, refitted on the best model's inliers.
#ifndef VQ_REGISTRATION_ESTIMATE_HOMOGRAPHY_RANSAC_H
#define VQ_REGISTRATION_ESTIMATE_HOMOGRAPHY_RANSAC_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace kvrn {

// Maps pointsA[i] to pointsB[i]. ransacThreshold is a squared distance in pixels (tested in single
// precision). Returns a 3x3 CV_64F homography and sets inlierMask to n x 1 CV_8U (1 for the pairs
// of the best model), or returns an empty Mat:
// - fewer than 4 pairs, more than 32767 (indices are 16-bit) or lists of unequal length: the mask
//   is left untouched;
// - no sample was an inlier set of its own fit (all points on one line, for example): the mask
//   is all zero.
// The generator starts from the same state in every call, so equal inputs give equal results.
cv::Mat estimateHomographyRansac(const std::vector<cv::Point2f>& pointsA,
                                 const std::vector<cv::Point2f>& pointsB, cv::Mat& inlierMask,
                                 double ransacThreshold);

namespace detail {

constexpr uint64_t kRansacSeed = 0xFFFFFFFFull;
constexpr uint32_t kRansacMaxPairs = 32767;

// Multiply-with-carry step: returns the new low word.
inline uint32_t nextRansacDraw(uint64_t& state) {
  state = (state & 0xFFFFFFFFull) * 4164903690ull + (state >> 32);
  return static_cast<uint32_t>(state);
}

// Draws needed to hit an all-inlier sample with probability 0.99 at the given inlier ratio
// (floored at 0.2, which caps it at 2875; 0 at ratio 1).
int ransacIterationBound(double inlierRatio);

}  // namespace detail

}  // namespace kvrn

#endif  // VQ_REGISTRATION_ESTIMATE_HOMOGRAPHY_RANSAC_H
