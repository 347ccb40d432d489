// Where a view lies in the plane it was cut from.
#ifndef VQ_COMMON_OFFSET_IN_PARENT_H
#define VQ_COMMON_OFFSET_IN_PARENT_H

#include <opencv2/core.hpp>

namespace kvrn {

// The place of a plane in its parent; a plane of its own sits at (0, 0). Not for an empty header,
// whose step may be 0 (OpenCV's locateROI asserts on that).
inline cv::Point offsetInParent(const cv::Mat& plane) {
  cv::Size whole;
  cv::Point offset;
  plane.locateROI(whole, offset);
  return offset;
}

}  // namespace kvrn

#endif  // VQ_COMMON_OFFSET_IN_PARENT_H
