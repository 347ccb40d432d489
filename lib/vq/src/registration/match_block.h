// One block match: a template of A around p searched for in B around a predicted q.
#ifndef VQ_REGISTRATION_MATCH_BLOCK_H
#define VQ_REGISTRATION_MATCH_BLOCK_H

#include <opencv2/core.hpp>

namespace kvrn {

// The registration's blocks, on every pyramid level and in the refinement: 8x8 templates in
// 18x18 windows, accepted from a correlation of 0.5.
inline const cv::Size kRegistrationTemplate(8, 8);
inline const cv::Size kRegistrationSearch(18, 18);
constexpr double kRegistrationMinScore = 0.5;

// Cuts a templateSize patch of a centred at p and finds its best normalised correlation within
// the searchSize window of b centred at q (clipped to b). Returns true and writes the template's
// centre (outA) and the best block's centre (outB) when the best score reaches minScore; false,
// with nothing written, when the template leaves a, the clipped window is smaller than the
// template, the template or the window has no contrast, the score stays below minScore, or the
// images are not 8-bit one-channel.
bool matchBlock(const cv::Mat& a, const cv::Mat& b, cv::Point2f p, cv::Point2f q, double minScore,
                cv::Point2f& outA, cv::Point2f& outB, cv::Size templateSize, cv::Size searchSize);

}  // namespace kvrn

#endif  // VQ_REGISTRATION_MATCH_BLOCK_H
