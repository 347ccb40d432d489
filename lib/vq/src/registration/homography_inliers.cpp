/*
 * Tests each listed pair against h and keeps the indices that pass. Groups of four go through NEON
 * lanes and the remaining pairs one at a time, but both routes share the reprojection template, so
 * the formula exists in one place. Indices are appended in list order, while a single failure sets
 * the status to -1 for good.
 */
#include "registration/homography_inliers.h"

#include "platform/neon.h"

namespace kvrn {
namespace {

inline float mul(float a, float b) { return a * b; }
inline float add(float a, float b) { return a + b; }
inline float sub(float a, float b) { return a - b; }
inline float32x4_t mul(float32x4_t a, float32x4_t b) { return vmulq_f32(a, b); }
inline float32x4_t add(float32x4_t a, float32x4_t b) { return vaddq_f32(a, b); }
inline float32x4_t sub(float32x4_t a, float32x4_t b) { return vsubq_f32(a, b); }

// threshold * w^2 and ex^2 + ey^2, one form for a scalar and for four lanes.
template <typename V>
void reprojection(const V* h, V threshold, V x, V y, V u, V v, V& bound, V& error) {
  const V w = add(add(mul(h[6], x), mul(h[7], y)), h[8]);
  // This is (x' / w - u) * w with the division cancelled. With h the identity, (x, y) = (10, 20)
  // and (u, v) = (11, 20), w is 1, ex is -1, ey is 0 and error is 1: a threshold of 1 rejects the
  // pair, 2 accepts it.
  const V ex = sub(add(add(mul(h[0], x), mul(h[1], y)), h[2]), mul(u, w));
  const V ey = sub(add(add(mul(h[3], x), mul(h[4], y)), h[5]), mul(v, w));
  bound = mul(threshold, mul(w, w));
  error = add(mul(ex, ex), mul(ey, ey));
}

}  // namespace

int32_t collectHomographyInliers(const PointPairSet& set, const float* h, float threshold,
                                 uint16_t* inliers, int32_t* inlierCount) {
  if (inlierCount == nullptr) {
    return -1;
  }
  *inlierCount = 0;
  // Tested before the pointers, so an empty list succeeds even with null arrays.
  if (set.indexCount == 0) {
    return 0;
  }
  if (h == nullptr || inliers == nullptr || !detail::hasPointArrays(set)) {
    return -1;
  }

  int32_t status = 0;
  int32_t count = 0;
  const uint32_t grouped = set.indexCount / 4 * 4;
  float32x4_t hv[9];
  for (int i = 0; i < 9; ++i) {
    hv[i] = vdupq_n_f32(h[i]);
  }
  const float32x4_t thresholdV = vdupq_n_f32(threshold);
  for (uint32_t k = 0; k < grouped; k += 4) {
    float x[4], y[4], u[4], v[4];
    detail::gatherFourPairs(set, k, x, y, u, v);
    float32x4_t bound, error;
    reprojection(hv, thresholdV, vld1q_f32(x), vld1q_f32(y), vld1q_f32(u), vld1q_f32(v), bound,
                 error);
    uint32_t inside[4];
    // A passing lane becomes all ones, a failing one 0. NaN on either side compares false, so that
    // pair is left out, as in the scalar test.
    vst1q_u32(inside, vcgtq_f32(bound, error));
    for (int j = 0; j < 4; ++j) {
      if (inside[j] != 0) {
        inliers[count++] = set.indices[k + j];
      } else {
        status = -1;
      }
    }
  }
  for (uint32_t k = grouped; k < set.indexCount; ++k) {
    const float* src = detail::pointAt(set.srcPoints, set.srcStride, set.indices[k]);
    const float* dst = detail::pointAt(set.dstPoints, set.dstStride, set.indices[k]);
    float bound, error;
    reprojection(h, threshold, src[0], src[1], dst[0], dst[1], bound, error);
    if (bound > error) {
      inliers[count++] = set.indices[k];
    } else {
      status = -1;
    }
  }
  *inlierCount = count;
  return status;
}

}  // namespace kvrn
