// Centres the largest window of a given aspect ratio inside a rectangle.
#ifndef VQ_ENGINE_CROP_TO_RATIO_H
#define VQ_ENGINE_CROP_TO_RATIO_H

#include <opencv2/core/types.hpp>

namespace kvrn {

// ratio = width / height. Trims the width (or else the height) around the centre to match it;
// a rectangle that already fits, or a ratio that is not positive and finite, or a negative size
// leaves the rectangle unchanged.
cv::Rect cropToAspect(const cv::Rect& rect, float ratio);

}  // namespace kvrn

#endif  // VQ_ENGINE_CROP_TO_RATIO_H
