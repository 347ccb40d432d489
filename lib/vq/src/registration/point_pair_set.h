// Matched point lists seen through an index list: the input of the homography fit and the
// inlier test. Filled and owned by the caller.
#ifndef VQ_REGISTRATION_POINT_PAIR_SET_H
#define VQ_REGISTRATION_POINT_PAIR_SET_H

#include <cstddef>
#include <cstdint>

namespace kvrn {

struct PointPairSet {
  const float* srcPoints = nullptr;  // point k: x at k * srcStride, y right after it
  const float* dstPoints = nullptr;  // same layout with dstStride
  int32_t srcStride = 2;             // floats from one point to the next
  int32_t dstStride = 2;
  uint32_t pairCount = 0;            // for the callers; the fit and the test read only the indices
  const uint16_t* indices = nullptr; // the pairs that take part, in processing order
  uint32_t indexCount = 0;
};

namespace detail {

// Offsets are formed in full width, so any 16-bit index with any non-negative stride is safe.
inline const float* pointAt(const float* points, int32_t stride, uint16_t index) {
  return points + static_cast<std::ptrdiff_t>(index) * stride;
}

inline bool hasPointArrays(const PointPairSet& set) {
  return set.srcPoints != nullptr && set.dstPoints != nullptr && set.indices != nullptr;
}

// Source (x, y) and target (u, v) of the pairs at list positions k .. k + 3, one array per
// coordinate, ready to be loaded as four lanes.
inline void gatherFourPairs(const PointPairSet& set, uint32_t k, float (&x)[4], float (&y)[4],
                            float (&u)[4], float (&v)[4]) {
  for (int j = 0; j < 4; ++j) {
    const float* src = pointAt(set.srcPoints, set.srcStride, set.indices[k + j]);
    const float* dst = pointAt(set.dstPoints, set.dstStride, set.indices[k + j]);
    x[j] = src[0];
    y[j] = src[1];
    u[j] = dst[0];
    v[j] = dst[1];
  }
}

}  // namespace detail

}  // namespace kvrn

#endif  // VQ_REGISTRATION_POINT_PAIR_SET_H
