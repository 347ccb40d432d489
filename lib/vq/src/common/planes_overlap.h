// Whether two image planes may share bytes.
#ifndef VQ_COMMON_PLANES_OVERLAP_H
#define VQ_COMMON_PLANES_OVERLAP_H

#include <cstdint>

#include <opencv2/core.hpp>

namespace kvrn {

// Compares the byte ranges from each plane's first to its last pixel: true also for planes that
// only interleave (views of alternate columns of one image), which is the safe answer.
inline bool planesOverlap(const cv::Mat& a, const cv::Mat& b) {
  if (a.empty() || b.empty()) {
    return false;
  }
  const uint8_t* aEnd = a.data + (a.rows - 1) * a.step[0] + a.cols * a.elemSize();
  const uint8_t* bEnd = b.data + (b.rows - 1) * b.step[0] + b.cols * b.elemSize();
  return a.data < bEnd && b.data < aEnd;
}

}  // namespace kvrn

#endif  // VQ_COMMON_PLANES_OVERLAP_H
