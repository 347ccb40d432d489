// Full-resolution re-estimate of a registration transform from its supporting points.
#ifndef VQ_REGISTRATION_REFINE_TRANSFORM_H
#define VQ_REGISTRATION_REFINE_TRANSFORM_H

#include <vector>

#include <opencv2/core.hpp>

namespace kvrn {

// Moves each supporting point of a to the strongest Harris corner near it, matches it again in b
// around its position predicted by transform (a to b) and fits a least-squares homography to the
// matches, written to out as 3x3 CV_64F (out may be transform). With fewer than four matches, no
// point left after the Harris step, or a transform that is not 3x3, out is the all-zero matrix,
// which checkTransform rejects. Only the first 65535 matches take part (the fit's indices are
// 16-bit).
void refineTransform(const cv::Mat& a, const cv::Mat& b, const cv::Mat& transform,
                     const std::vector<cv::Point2f>& points, cv::Mat& out);

}  // namespace kvrn

#endif  // VQ_REGISTRATION_REFINE_TRANSFORM_H
