// Robust rotation + uniform scale + translation between two point lists.
#ifndef VQ_REGISTRATION_ESTIMATE_SIMILARITY_H
#define VQ_REGISTRATION_ESTIMATE_SIMILARITY_H

#include <vector>

#include <opencv2/core.hpp>

namespace kvrn {

// The coarse-to-fine registration relies on the old rigid-transform estimator's decision: a
// similarity only when at least half of the pairs agree. The imaging library's current call keeps
// the name but drops that consensus rule and changes the threshold and the sampler, so this is
// our own estimator with the old contract:
// - deterministic random three-pair samples, at most kSimilarityMaxSamples of them;
// - a pair is an inlier of a sample's similarity when |du| + |dv| is below 5% of the larger side
//   of the bounding box of pointsB;
// - the first sample with at least half of the pairs as inliers wins, and the result is the
//   least-squares similarity over its inliers, as 2x3 CV_64F [a -b tx; b a ty];
// - empty when no sample reaches half, with fewer than 3 pairs, or lists of unequal length.
cv::Mat estimateSimilarity(const std::vector<cv::Point2f>& pointsA,
                           const std::vector<cv::Point2f>& pointsB);

constexpr int kSimilarityMaxSamples = 500;

}  // namespace kvrn

#endif  // VQ_REGISTRATION_ESTIMATE_SIMILARITY_H
