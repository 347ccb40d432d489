#include "registration/fit_homography.h"

#include <cmath>

#include "platform/neon.h"

namespace kvrn {
namespace {

constexpr int kUnknowns = 8;

// The normal-equation entries that are summed over the pairs. The rest of the upper triangle is
// zero, a pair count (N22, N55) or a copy (N33, N34, N35, N44 from N00, N01, N02, N11).
enum Sum {
  kN00, kN01, kN02, kN06, kN07,
  kN11, kN12, kN16, kN17,
  kN26, kN27,
  kN36, kN37,
  kN45, kN46, kN47,
  kN56, kN57,
  kN66, kN67, kN77,
  kB0, kB1, kB2, kB3, kB4, kB5, kB6, kB7,
  kSumCount
};

inline float mul(float a, float b) { return a * b; }
inline float add(float a, float b) { return a + b; }
inline float neg(float a) { return -a; }
inline float32x4_t mul(float32x4_t a, float32x4_t b) { return vmulq_f32(a, b); }
inline float32x4_t add(float32x4_t a, float32x4_t b) { return vaddq_f32(a, b); }
inline float32x4_t neg(float32x4_t a) { return vnegq_f32(a); }

// Adds one pair's a1*a1' + a2*a2' and u*a1 + v*a2 with
// a1 = (x, y, 1, 0, 0, 0, -ux, -uy), a2 = (0, 0, 0, x, y, 1, -vx, -vy).
// Written once for a scalar and for four lanes so both orders round alike.
template <typename V>
void addPair(V x, V y, V u, V v, V* s) {
  const V ux = mul(u, x), uy = mul(u, y), vx = mul(v, x), vy = mul(v, y);
  const V nux = neg(ux), nuy = neg(uy), nvx = neg(vx), nvy = neg(vy);
  s[kN00] = add(s[kN00], mul(x, x));
  s[kN01] = add(s[kN01], mul(x, y));
  s[kN02] = add(s[kN02], x);
  s[kN06] = add(s[kN06], mul(x, nux));
  s[kN07] = add(s[kN07], mul(x, nuy));
  s[kN11] = add(s[kN11], mul(y, y));
  s[kN12] = add(s[kN12], y);
  s[kN16] = add(s[kN16], mul(y, nux));
  s[kN17] = add(s[kN17], mul(y, nuy));
  s[kN26] = add(s[kN26], nux);
  s[kN27] = add(s[kN27], nuy);
  s[kN36] = add(s[kN36], mul(x, nvx));
  s[kN37] = add(s[kN37], mul(x, nvy));
  s[kN45] = add(s[kN45], y);
  s[kN46] = add(s[kN46], mul(y, nvx));
  s[kN47] = add(s[kN47], mul(y, nvy));
  s[kN56] = add(s[kN56], nvx);
  s[kN57] = add(s[kN57], nvy);
  s[kN66] = add(s[kN66], add(mul(ux, ux), mul(vx, vx)));
  s[kN67] = add(s[kN67], add(mul(ux, uy), mul(vx, vy)));
  s[kN77] = add(s[kN77], add(mul(uy, uy), mul(vy, vy)));
  s[kB0] = add(s[kB0], ux);
  s[kB1] = add(s[kB1], uy);
  s[kB2] = add(s[kB2], u);
  s[kB3] = add(s[kB3], vx);
  s[kB4] = add(s[kB4], vy);
  s[kB5] = add(s[kB5], v);
  s[kB6] = add(s[kB6], add(mul(u, nux), mul(v, nvx)));
  s[kB7] = add(s[kB7], add(mul(u, nuy), mul(v, nvy)));
}

// Both solves start from nine zeros and stop there without four usable pairs.
bool clearAndCheck(const PointPairSet& set, float* h) {
  if (h == nullptr) {
    return false;
  }
  for (int i = 0; i < 9; ++i) {
    h[i] = 0.0f;
  }
  return set.indexCount >= 4 && detail::hasPointArrays(set);
}

// Cholesky N = U'U in place in the upper triangle, then U'y = b and U h = y. Writes h only on
// success; false when a pivot is not positive.
template <typename T>
bool solveCholesky(T (&n)[kUnknowns][kUnknowns], const T (&b)[kUnknowns], T (&h)[kUnknowns]) {
  T d[kUnknowns];
  for (int i = 0; i < kUnknowns; ++i) {
    const T p = n[i][i];
    if (!(p > 0)) {
      return false;
    }
    d[i] = std::sqrt(p);
    for (int j = i + 1; j < kUnknowns; ++j) {
      n[i][j] /= d[i];
    }
    for (int k = i + 1; k < kUnknowns; ++k) {
      for (int l = k; l < kUnknowns; ++l) {
        n[k][l] -= n[i][k] * n[i][l];
      }
    }
  }
  T y[kUnknowns];
  for (int i = 0; i < kUnknowns; ++i) {
    T s = 0;
    for (int k = 0; k < i; ++k) {
      s += n[k][i] * y[k];
    }
    y[i] = (b[i] - s) / d[i];
  }
  T x[kUnknowns];
  for (int i = kUnknowns - 1; i >= 0; --i) {
    T s = 0;
    for (int k = i + 1; k < kUnknowns; ++k) {
      s += n[i][k] * x[k];
    }
    x[i] = (y[i] - s) / d[i];
  }
  for (int i = 0; i < kUnknowns; ++i) {
    h[i] = x[i];
  }
  return true;
}

// Rejects systems whose diagonal spans more than 1e8: single precision would lose the solution.
bool isWellScaled(const float (&n)[kUnknowns][kUnknowns]) {
  float smallest = 0.0f;
  float largest = 0.0f;
  for (int i = 0; i < kUnknowns; ++i) {
    if (!(n[i][i] > 0.0f)) {
      return false;
    }
    const float s = static_cast<float>(1.0 / std::sqrt(static_cast<double>(n[i][i])));
    if (i == 0 || s < smallest) smallest = s;
    if (i == 0 || s > largest) largest = s;
  }
  return !(largest > 10000.0f * smallest);
}

}  // namespace

void fitHomography(const PointPairSet& set, float* h) {
  if (!clearAndCheck(set, h)) {
    return;
  }

  // Four pairs per step, lane j taking list positions j, j + 4, ...; the rest one by one.
  const uint32_t grouped = set.indexCount / 4 * 4;
  float32x4_t lanes[kSumCount];
  for (auto& lane : lanes) {
    lane = vdupq_n_f32(0.0f);
  }
  for (uint32_t k = 0; k < grouped; k += 4) {
    float x[4], y[4], u[4], v[4];
    detail::gatherFourPairs(set, k, x, y, u, v);
    addPair(vld1q_f32(x), vld1q_f32(y), vld1q_f32(u), vld1q_f32(v), lanes);
  }
  float sums[kSumCount];
  for (int s = 0; s < kSumCount; ++s) {
    float lane[4];
    vst1q_f32(lane, lanes[s]);
    sums[s] = (lane[0] + lane[1]) + (lane[2] + lane[3]);
  }
  for (uint32_t k = grouped; k < set.indexCount; ++k) {
    const float* src = detail::pointAt(set.srcPoints, set.srcStride, set.indices[k]);
    const float* dst = detail::pointAt(set.dstPoints, set.dstStride, set.indices[k]);
    addPair(src[0], src[1], dst[0], dst[1], sums);
  }

  float n[kUnknowns][kUnknowns] = {};
  n[0][0] = sums[kN00];
  n[0][1] = sums[kN01];
  n[0][2] = sums[kN02];
  n[0][6] = sums[kN06];
  n[0][7] = sums[kN07];
  n[1][1] = sums[kN11];
  n[1][2] = sums[kN12];
  n[1][6] = sums[kN16];
  n[1][7] = sums[kN17];
  n[2][2] = static_cast<float>(set.indexCount);
  n[2][6] = sums[kN26];
  n[2][7] = sums[kN27];
  n[3][3] = n[0][0];
  n[3][4] = n[0][1];
  n[3][5] = n[0][2];
  n[3][6] = sums[kN36];
  n[3][7] = sums[kN37];
  n[4][4] = n[1][1];
  n[4][5] = sums[kN45];
  n[4][6] = sums[kN46];
  n[4][7] = sums[kN47];
  n[5][5] = static_cast<float>(set.indexCount);
  n[5][6] = sums[kN56];
  n[5][7] = sums[kN57];
  n[6][6] = sums[kN66];
  n[6][7] = sums[kN67];
  n[7][7] = sums[kN77];
  const float b[kUnknowns] = {sums[kB0], sums[kB1], sums[kB2], sums[kB3],
                              sums[kB4], sums[kB5], sums[kB6], sums[kB7]};

  float solution[kUnknowns];
  if (!isWellScaled(n) || !solveCholesky(n, b, solution)) {
    fitHomographyDouble(set, h);
    return;
  }
  for (int i = 0; i < kUnknowns; ++i) {
    h[i] = solution[i];
  }
  h[8] = 1.0f;
}

void fitHomographyDouble(const PointPairSet& set, float* h) {
  if (!clearAndCheck(set, h)) {
    return;
  }
  double n[kUnknowns][kUnknowns] = {};
  double b[kUnknowns] = {};
  for (uint32_t k = 0; k < set.indexCount; ++k) {
    const float* src = detail::pointAt(set.srcPoints, set.srcStride, set.indices[k]);
    const float* dst = detail::pointAt(set.dstPoints, set.dstStride, set.indices[k]);
    const double x = src[0], y = src[1], u = dst[0], v = dst[1];
    // These four products are single precision by design; everything else is double.
    const double ux = src[0] * dst[0], uy = src[1] * dst[0];
    const double vx = src[0] * dst[1], vy = src[1] * dst[1];
    const double a1[kUnknowns] = {x, y, 1.0, 0.0, 0.0, 0.0, -ux, -uy};
    const double a2[kUnknowns] = {0.0, 0.0, 0.0, x, y, 1.0, -vx, -vy};
    for (int r = 0; r < kUnknowns; ++r) {
      for (int c = r; c < kUnknowns; ++c) {
        n[r][c] += a1[r] * a1[c] + a2[r] * a2[c];
      }
      b[r] += u * a1[r] + v * a2[r];
    }
  }
  double solution[kUnknowns];
  if (solveCholesky(n, b, solution)) {
    for (int i = 0; i < kUnknowns; ++i) {
      h[i] = static_cast<float>(solution[i]);
    }
  }
  h[8] = 1.0f;
}

}  // namespace kvrn
