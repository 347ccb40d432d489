// Plausibility of a registration transform for a frame of a given size.
#ifndef VQ_REGISTRATION_CHECK_TRANSFORM_H
#define VQ_REGISTRATION_CHECK_TRANSFORM_H

#include <opencv2/core.hpp>

namespace kvrn {

// True when no corner of the w x h frame moves by limitPercent of max(w, h) or more. An empty
// transform, one that is not 3x3, one with a NaN entry, or a frame without area is not acceptable.
bool checkTransform(const cv::Mat& transform, cv::Size frame, double limitPercent);

}  // namespace kvrn

#endif  // VQ_REGISTRATION_CHECK_TRANSFORM_H
