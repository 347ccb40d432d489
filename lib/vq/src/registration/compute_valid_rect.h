// The part of a frame that stays covered after the frame is warped.
#ifndef VQ_REGISTRATION_COMPUTE_VALID_RECT_H
#define VQ_REGISTRATION_COMPUTE_VALID_RECT_H

#include <opencv2/core.hpp>

namespace kvrn {

// Maps the rectangle's corner pixels through the transform (its inverse when invert is set, for
// a transform in the warp's output-to-source direction) and returns the largest axis-aligned
// rectangle inside the mapped corners, one less than the pixel counts wide and high. Returns the
// input for an empty, non-3x3 or singular transform. Coordinates saturate at the int range.
cv::Rect computeValidRect(const cv::Rect& rect, const cv::Mat& transform, bool invert);

}  // namespace kvrn

#endif  // VQ_REGISTRATION_COMPUTE_VALID_RECT_H
