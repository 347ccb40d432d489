/*
 * Predicts luma from a mono sample and its chroma pair with a quadratic of ten coefficients,
 * limits it to what the chroma allows, and stores the difference from mono. A row goes through an
 * SSE path four pixels at a time where that is built, and a scalar path takes the rest. Both share
 * one pull table, and a change to the model or the limit has to be made in both, or results would
 * depend on a pixel's place in the row.
 */
#include "fusion/predict_correction_row.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>

#if !defined(__ARM_NEON) && !defined(__ARM_NEON__) && defined(__SSE4_1__)
#include <smmintrin.h>
// Set only for SSE4.1 builds without NEON; elsewhere the scalar loop handles the whole row.
#define VQ_PREDICT_SSE 1
#endif

namespace kvrn {

namespace {

// How far a luma above the gamut limit of its chroma is pulled back: to about 4 above it.
std::array<uint8_t, 256> gamutSoftLimitTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    // The excess that stays grows from 0 towards 4. An excess of 4 keeps 3 and is pulled back by
    // 1; one of 20 keeps 4 and is pulled back by 16. The entry never goes below 0.
    const double pull = std::round(4.0 * (1.0 - static_cast<double>(std::exp(-0.25f * i))));
    table[static_cast<size_t>(i)] = static_cast<uint8_t>(i - static_cast<int>(pull));
  }
  return table;
}

const std::array<uint8_t, 256>& gamutPull() {
  // Built once, on the first call, and shared by both paths from then on.
  static const std::array<uint8_t, 256> pull = gamutSoftLimitTable();
  return pull;
}

int16_t correctionAt(const uint8_t* mono, const uint8_t* chroma, int x,
                     const std::array<double, 10>& k) {
  // Chroma is stored V first. With k[0] = 1, the other coefficients 0 and neutral chroma (128,
  // 128), the model returns the mono value and the correction is 0.
  const double a = mono[x], v = chroma[2 * x], u = chroma[2 * x + 1];
  const double value = v * k[1] + a * k[0] + u * k[2] + (a * k[3]) * a + (a * k[4]) * v +
                       (a * k[5]) * u + (v * k[6]) * v + (v * k[7]) * u + (u * k[8]) * u + k[9];
  const uint8_t luma = gamutSoftLimit(cv::saturate_cast<uint8_t>(std::rint(value)), chroma[2 * x],
                                      chroma[2 * x + 1]);
  // The difference lies in -255 to 255, which is why the output is signed 16-bit.
  return static_cast<int16_t>(luma - mono[x]);
}

#ifdef VQ_PREDICT_SSE
// Two pixels of the model: the scalar form's operations, lane by lane in the same order.
inline __m128d modelX2(__m128d a, __m128d v, __m128d u, const __m128d kv[10]) {
  // Floating-point sums depend on their order, so regrouping these terms could change a rounded
  // result against the scalar form.
  __m128d p = _mm_add_pd(_mm_mul_pd(v, kv[1]), _mm_mul_pd(a, kv[0]));
  p = _mm_add_pd(p, _mm_mul_pd(u, kv[2]));
  p = _mm_add_pd(p, _mm_mul_pd(_mm_mul_pd(a, kv[3]), a));
  p = _mm_add_pd(p, _mm_mul_pd(_mm_mul_pd(a, kv[4]), v));
  p = _mm_add_pd(p, _mm_mul_pd(_mm_mul_pd(a, kv[5]), u));
  p = _mm_add_pd(p, _mm_mul_pd(_mm_mul_pd(v, kv[6]), v));
  p = _mm_add_pd(p, _mm_mul_pd(_mm_mul_pd(v, kv[7]), u));
  p = _mm_add_pd(p, _mm_mul_pd(_mm_mul_pd(u, kv[8]), u));
  return _mm_add_pd(p, kv[9]);
}

// rint, then cv::saturate_cast<uint8_t>(double): cvtpd2dq rounds the integral value exactly and,
// as cvRound on x86 does, gives INT_MIN (so 0) for what lies beyond int; the packs saturate.
inline __m128i roundedBytesX2(__m128d p) {
  return _mm_cvtpd_epi32(_mm_round_pd(p, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

void predictCorrectionX4(const uint8_t* mono, const uint8_t* chroma, const __m128d kv[10],
                         int16_t* out) {
  int32_t monoBytes;
  int64_t pairBytes;
  // Copying through memcpy allows any alignment and reads exactly 4 mono bytes and 8 chroma bytes,
  // so nothing past the group is touched.
  std::memcpy(&monoBytes, mono, sizeof monoBytes);
  std::memcpy(&pairBytes, chroma, sizeof pairBytes);
  const __m128i m = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(monoBytes));
  const __m128i pairs = _mm_cvtepu8_epi16(_mm_cvtsi64_si128(pairBytes));  // v0 u0 v1 u1 ...
  // Each 32-bit lane holds one pair, V in its low half and U in its high half; the mask and the
  // shift separate them.
  const __m128i vi = _mm_and_si128(pairs, _mm_set1_epi32(0xFFFF));
  const __m128i ui = _mm_srli_epi32(pairs, 16);
  const __m128d aLo = _mm_cvtepi32_pd(m), aHi = _mm_cvtepi32_pd(_mm_srli_si128(m, 8));
  const __m128d vLo = _mm_cvtepi32_pd(vi), vHi = _mm_cvtepi32_pd(_mm_srli_si128(vi, 8));
  const __m128d uLo = _mm_cvtepi32_pd(ui), uHi = _mm_cvtepi32_pd(_mm_srli_si128(ui, 8));
  const __m128i lo = roundedBytesX2(modelX2(aLo, vLo, uLo, kv));
  const __m128i hi = roundedBytesX2(modelX2(aHi, vHi, uHi, kv));
  const __m128i luma32 = _mm_unpacklo_epi64(lo, hi);
  // Two saturating packs do the clamp: 300 becomes 255, and -5 or INT_MIN becomes 0.
  const __m128i luma = _mm_packus_epi16(_mm_packs_epi32(luma32, luma32), _mm_setzero_si128());
  const __m128 lumaF = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(luma));

  // The gamut limit's single-precision sums, in gamutSoftLimit's order.
  const __m128 vs = _mm_sub_ps(_mm_cvtepi32_ps(vi), _mm_set1_ps(128.0f));
  const __m128 us = _mm_sub_ps(_mm_cvtepi32_ps(ui), _mm_set1_ps(128.0f));
  const __m128 full = _mm_set1_ps(255.0f);
  const __m128 red = _mm_add_ps(_mm_add_ps(full, _mm_mul_ps(_mm_set1_ps(0.7142f), vs)),
                                _mm_mul_ps(_mm_set1_ps(0.3442f), us));
  const __m128 green = _mm_sub_ps(full, _mm_mul_ps(_mm_set1_ps(1.4024f), vs));
  const __m128 blue = _mm_sub_ps(full, _mm_mul_ps(_mm_set1_ps(1.7727f), us));
  const __m128 top = _mm_min_ps(_mm_min_ps(red, green), blue);
  const __m128 over =
      _mm_round_ps(_mm_sub_ps(lumaF, top), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m128i index = _mm_cvttps_epi32(over);
  // An excess at or below zero takes entry 0, which pulls nothing, and the bounds keep the lookup
  // inside the table.
  index = _mm_min_epi32(_mm_max_epi32(index, _mm_setzero_si128()), _mm_set1_epi32(255));
  alignas(16) int32_t idx[4];
  alignas(16) int32_t lumaLanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(idx), index);
  _mm_store_si128(reinterpret_cast<__m128i*>(lumaLanes), _mm_cvtepu8_epi32(luma));
  const std::array<uint8_t, 256>& pull = gamutPull();
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<int16_t>(lumaLanes[i] - pull[static_cast<size_t>(idx[i])] - mono[i]);
  }
}
#endif

}  // namespace

uint8_t gamutSoftLimit(uint8_t luma, uint8_t v, uint8_t u) {
  const float vs = static_cast<float>(v) - 128.0f;
  const float us = static_cast<float>(u) - 128.0f;
  // The lowest of three limits, linear in the chroma's distance from 128, applies. For v = 228, u
  // = 128 it is 114.76, so a luma of 200 is 85 over, is pulled back by 81 and ends at 119.
  const float top = std::min(
      {255.0f + 0.7142f * vs + 0.3442f * us, 255.0f - 1.4024f * vs, 255.0f - 1.7727f * us});
  const int over = std::clamp(static_cast<int>(std::rint(luma - top)), 0, 255);
  // The limit stays above 0 for every chroma pair, so the pull is smaller than the luma and the
  // subtraction cannot wrap.
  return static_cast<uint8_t>(luma - gamutPull()[static_cast<size_t>(over)]);
}

void predictCorrectionRow(const uint8_t* mono, const uint8_t* chroma, int n,
                          const std::array<double, 10>& k, int16_t* out) {
  int x = 0;
#ifdef VQ_PREDICT_SSE
  __m128d kv[10];
  for (int i = 0; i < 10; ++i) kv[i] = _mm_set1_pd(k[static_cast<size_t>(i)]);
  // Only full groups of four enter here: for n = 10, pixels 0 to 7 do, and the scalar loop below
  // finishes 8 and 9.
  for (; x + 4 <= n; x += 4) predictCorrectionX4(mono + x, chroma + 2 * x, kv, out + x);
#endif
  for (; x < n; ++x) out[x] = correctionAt(mono, chroma, x, k);
}

}  // namespace kvrn
