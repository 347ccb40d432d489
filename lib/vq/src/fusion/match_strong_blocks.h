// Block correspondences between two views of one scene, kept only where the block holds a corner
// clearly stronger than the weakest fifth.
#ifndef VQ_FUSION_MATCH_STRONG_BLOCKS_H
#define VQ_FUSION_MATCH_STRONG_BLOCKS_H

#include <vector>

#include <opencv2/core.hpp>

namespace kvrn {

// a, b: 8-bit one-channel planes of one size. Replaces pointsA and pointsB with the positions of
// each kept pair, in matching order. The search reaches about 2.25% of the long side
// horizontally (2 pixels when narrow) and 0.1% vertically. Both lists are empty when nothing
// matched.
void matchStrongBlocks(const cv::Mat& a, const cv::Mat& b, double minScore, bool narrow,
                       std::vector<cv::Point2f>& pointsA, std::vector<cv::Point2f>& pointsB);

namespace detail {

// 1000 x the smaller eigenvalue of the structure tensor at the centre of the 10 x 10 patch of
// image around each point, the patches laid side by side in a mosaic; 0 for a point whose patch
// does not lie wholly inside image.
std::vector<float> cornerStrengths(const cv::Mat& image, const std::vector<cv::Point2f>& points);

}  // namespace detail

}  // namespace kvrn

#endif  // VQ_FUSION_MATCH_STRONG_BLOCKS_H
