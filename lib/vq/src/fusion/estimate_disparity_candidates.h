// The horizontal disparities between the registered colour luma and the mono frame that the
// disparity-aware fusion tries, and whether the disparities are small at all.
#ifndef VQ_FUSION_ESTIMATE_DISPARITY_CANDIDATES_H
#define VQ_FUSION_ESTIMATE_DISPARITY_CANDIDATES_H

#include <vector>

#include <opencv2/core.hpp>

namespace kvrn {

// The longest disparity a candidate may have, in working pixels.
constexpr int kMaxCandidateDisparity = 16;

// a: colour luma, b: mono, 8-bit planes of one size. Replaces candidates with 0 followed by up to
// nine disparities, most voted first (a candidate c: the colour pixel at x - c belongs to the mono
// pixel x), or leaves it empty when fewer than 10 strong blocks matched. Returns whether the
// percentile of the blocks' absolute horizontal offsets is at most tolerance x the long side;
// false with fewer than 10 blocks. The percentile is clamped into [0, 1], NaN counting as 1.
bool estimateDisparityCandidates(const cv::Mat& a, const cv::Mat& b,
                                 std::vector<float>& candidates, bool narrow, float percentile,
                                 float tolerance, float minScore);

namespace detail {

// Candidates from the signed offsets xA - xB of matched blocks, sorted ascending.
std::vector<float> voteDisparities(const std::vector<float>& sortedOffsets);

// The entry of the ascending list at min((int)(percentile x count), count - 1), the percentile
// clamped into [0, 1] and NaN counting as 1; the list is not empty.
float percentileOf(const std::vector<float>& sorted, float percentile);

}  // namespace detail

}  // namespace kvrn

#endif  // VQ_FUSION_ESTIMATE_DISPARITY_CANDIDATES_H
