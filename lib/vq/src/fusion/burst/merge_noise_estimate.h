// How much noise a sensor's merge leaves, from the spread of the frames around the merged image.
#ifndef VQ_FUSION_BURST_MERGE_NOISE_ESTIMATE_H
#define VQ_FUSION_BURST_MERGE_NOISE_ESTIMATE_H

#include <vector>

#include <opencv2/core.hpp>

namespace kvrn {

// On every fourth row and column: per frame, 6.3 x the second moment of |frame - merged| cut at
// its 0.8 quantile; the result is the square root of the upper median over the frames. Frames are
// CV_8UC1 of the merged image's size (only their common area is sampled). No frames, or an empty
// merged image, give 0.
double estimateMergeNoise(const std::vector<cv::Mat>& frames, const cv::Mat& merged);

// The residual noise the edge-aware filter works against: k / sqrt(n) x scale with
// k = clamp(x / 4, 0.5, 2) (1 when x <= 0) when x > 2 or n == 1, else 0. n below 1 gives 0.
float scaleResidualNoise(int n, float x, float scale);

}  // namespace kvrn

#endif  // VQ_FUSION_BURST_MERGE_NOISE_ESTIMATE_H
