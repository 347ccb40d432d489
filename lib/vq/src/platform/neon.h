// The NEON intrinsics every kernel is written against: the compiler's own on ARM, SIMDe's
// portable implementations elsewhere, with the few SIMDe results that differ from ARM corrected
// here so that both builds give the same bytes.
#ifndef VQ_PLATFORM_NEON_H
#define VQ_PLATFORM_NEON_H

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
#include <arm_neon.h>
#else
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/arm/neon.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kvrn::neon_fix {

// SIMDe 0.7.4's x86 paths get vqrdmulh wrong at the top of the range: (-32768, -32768) stays
// -32768 where NEON saturates to 32767, and true results of 32767 come out as -32768. pmulhrsw
// rounds the same (ab + 2^14) >> 15 and wraps only for (-32768, -32768): no other product comes
// close enough to -2^30 to give -32768, so that value marks the one lane to saturate.
inline int16x8_t qrdmulhq_s16(int16x8_t a, int16x8_t b) {
  const __m128i r =
      _mm_mulhrs_epi16(simde_int16x8_to_m128i(a), simde_int16x8_to_m128i(b));
  return simde_int16x8_from_m128i(_mm_xor_si128(r, _mm_cmpeq_epi16(r, _mm_set1_epi16(-32768))));
}

inline int16x4_t qrdmulh_s16(int16x4_t a, int16x4_t b) {
  return simde_vget_low_s16(qrdmulhq_s16(simde_vcombine_s16(a, a), simde_vcombine_s16(b, b)));
}

}  // namespace kvrn::neon_fix

#undef vqrdmulhq_s16
#define vqrdmulhq_s16(a, b) ::kvrn::neon_fix::qrdmulhq_s16((a), (b))
#undef vqrdmulh_s16
#define vqrdmulh_s16(a, b) ::kvrn::neon_fix::qrdmulh_s16((a), (b))

// ---- Reciprocal estimate and step, ARMv7 NEON results ----------------------------------------
// SIMDe maps vrecpeq_f32 to the x86 rcpps estimate (a different table) and may fuse the step, so
// a homography warp would sample other source positions than on the device. These follow the
// ARMv7 definitions instead: NEON arithmetic there always runs with flush-to-zero and the default
// NaN, the estimate is the 8-bit table of the architecture's reciprocal-estimate algorithm, and
// the step is an unfused multiply followed by a subtraction from 2.
namespace kvrn::neon_fix {

inline uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

inline float bitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

constexpr uint32_t kDefaultNan = 0x7FC00000u;

inline float recipEstimate(float operand) {
  const uint32_t u = floatBits(operand);
  const uint32_t sign = u & 0x80000000u;
  const uint32_t exponent = (u >> 23) & 0xFF;
  const uint32_t fraction = u & 0x7FFFFFu;
  if (exponent == 0xFF) {
    return bitsFloat(fraction ? kDefaultNan : sign);  // NaN stays NaN, infinity gives zero
  }
  if (exponent == 0) {
    return bitsFloat(sign | 0x7F800000u);  // zero and (flushed) subnormals give infinity
  }
  if (exponent >= 253) {
    return bitsFloat(sign);  // |x| >= 2^126: the reciprocal underflows
  }
  // The mantissa scaled into [0.5, 1) in units of 1/512, rounded down: q in 256..511. The estimate
  // is 1 / ((q + 0.5) / 512) rounded to units of 1/256, i.e. s / 256 with s in 256..511.
  const uint32_t q = 256 + (fraction >> 15);
  const uint32_t divisor = 2 * q + 1;
  const uint32_t s = (2 * 262144u + divisor) / (2 * divisor);
  return bitsFloat(sign | ((253 - exponent) << 23) | ((s - 256) << 15));
}

inline float32x4_t recpeq_f32(float32x4_t v) {
  float lanes[4];
  simde_vst1q_f32(lanes, v);
  for (float& lane : lanes) {
    lane = recipEstimate(lane);
  }
  return simde_vld1q_f32(lanes);
}

// 2 - a·b with subnormal inputs taken as zero. Only the inputs need flushing: a product small
// enough to be flushed leaves 2 - p = 2 either way, and 2 - p is never subnormal. A NaN result
// comes from a NaN input (default NaN) or from infinity times zero (2).
inline float32x4_t recpsq_f32(float32x4_t a, float32x4_t b) {
  const uint32x4_t exponentMask = simde_vdupq_n_u32(0x7F800000u);
  const uint32x4_t magnitudeMask = simde_vdupq_n_u32(0x7FFFFFFFu);
  const uint32x4_t zero = simde_vdupq_n_u32(0);
  uint32x4_t ua = simde_vreinterpretq_u32_f32(a), ub = simde_vreinterpretq_u32_f32(b);
  ua = simde_vbicq_u32(ua, simde_vandq_u32(simde_vceqq_u32(simde_vandq_u32(ua, exponentMask), zero),
                                           magnitudeMask));
  ub = simde_vbicq_u32(ub, simde_vandq_u32(simde_vceqq_u32(simde_vandq_u32(ub, exponentMask), zero),
                                           magnitudeMask));
  const float32x4_t fa = simde_vreinterpretq_f32_u32(ua), fb = simde_vreinterpretq_f32_u32(ub);
  const float32x4_t two = simde_vdupq_n_f32(2.0f);
  const float32x4_t r = simde_vsubq_f32(two, simde_vmulq_f32(fa, fb));
  const uint32x4_t inputsAreNumbers =
      simde_vandq_u32(simde_vceqq_f32(fa, fa), simde_vceqq_f32(fb, fb));
  const float32x4_t nanCase = simde_vbslq_f32(
      inputsAreNumbers, two, simde_vreinterpretq_f32_u32(simde_vdupq_n_u32(kDefaultNan)));
  return simde_vbslq_f32(simde_vceqq_f32(r, r), r, nanCase);
}

}  // namespace kvrn::neon_fix

#undef vrecpeq_f32
#define vrecpeq_f32(a) ::kvrn::neon_fix::recpeq_f32((a))
#undef vrecpsq_f32
#define vrecpsq_f32(a, b) ::kvrn::neon_fix::recpsq_f32((a), (b))
// ---- end of the reciprocal block ---------------------------------------------------------------

// ---- Float add, subtract and multiply, ARMv7 NEON results --------------------------------------
// ARMv7 NEON float arithmetic always flushes subnormal operands and results to a zero of the same
// sign, judging a result by its exact value (before rounding), and answers NaN with the default
// NaN. SIMDe's SSE paths keep subnormals and x86's NaN encodings, so rows of tiny values summed
// or multiplied to other bytes than on the device.
namespace kvrn::neon_fix {

inline float32x4_t flushSubnormalsq(float32x4_t v) {
  const uint32x4_t bits = simde_vreinterpretq_u32_f32(v);
  const uint32x4_t zeroExponent =
      simde_vceqq_u32(simde_vandq_u32(bits, simde_vdupq_n_u32(0x7F800000u)), simde_vdupq_n_u32(0));
  return simde_vreinterpretq_f32_u32(
      simde_vbicq_u32(bits, simde_vandq_u32(zeroExponent, simde_vdupq_n_u32(0x7FFFFFFFu))));
}

inline float32x4_t armFloatResultq(float32x4_t r) {
  const uint32x4_t isNumber = simde_vceqq_f32(r, r);
  return simde_vbslq_f32(isNumber, flushSubnormalsq(r),
                         simde_vreinterpretq_f32_u32(simde_vdupq_n_u32(kDefaultNan)));
}

// A subnormal sum or difference of two normal floats is exact, so flushing after rounding is the
// same as flushing before.
inline float32x4_t addq_f32(float32x4_t a, float32x4_t b) {
  return armFloatResultq(simde_vaddq_f32(flushSubnormalsq(a), flushSubnormalsq(b)));
}

inline float32x4_t subq_f32(float32x4_t a, float32x4_t b) {
  return armFloatResultq(simde_vsubq_f32(flushSubnormalsq(a), flushSubnormalsq(b)));
}

// A product can be tiny and still round up to the smallest normal: only those lanes need the
// exact (double) product to decide.
inline float32x4_t mulq_f32(float32x4_t a, float32x4_t b) {
  a = flushSubnormalsq(a);
  b = flushSubnormalsq(b);
  float32x4_t r = simde_vmulq_f32(a, b);
  const uint32x4_t atSmallest =
      simde_vceqq_f32(simde_vabsq_f32(r), simde_vdupq_n_f32(bitsFloat(0x00800000u)));
  const uint64x2_t anyLane = simde_vreinterpretq_u64_u32(atSmallest);
  if ((simde_vgetq_lane_u64(anyLane, 0) | simde_vgetq_lane_u64(anyLane, 1)) != 0) {
    float la[4], lb[4], lr[4];
    simde_vst1q_f32(la, a);
    simde_vst1q_f32(lb, b);
    simde_vst1q_f32(lr, r);
    for (int i = 0; i < 4; ++i) {
      const double exact = static_cast<double>(la[i]) * lb[i];
      if (std::fabs(exact) < static_cast<double>(bitsFloat(0x00800000u))) {
        lr[i] = bitsFloat(floatBits(lr[i]) & 0x80000000u);
      }
    }
    r = simde_vld1q_f32(lr);
  }
  return armFloatResultq(r);
}

}  // namespace kvrn::neon_fix

#undef vaddq_f32
#define vaddq_f32(a, b) ::kvrn::neon_fix::addq_f32((a), (b))
#undef vsubq_f32
#define vsubq_f32(a, b) ::kvrn::neon_fix::subq_f32((a), (b))
#undef vmulq_f32
#define vmulq_f32(a, b) ::kvrn::neon_fix::mulq_f32((a), (b))
#undef vmulq_n_f32
#define vmulq_n_f32(a, b) ::kvrn::neon_fix::mulq_f32((a), simde_vdupq_n_f32(b))
// ---- end of the float arithmetic block ---------------------------------------------------------
#endif

// ---- Float add, subtract and multiply without the ARMv7 corrections ----------------------------
// For kernels that have shown that every result of a stretch of float work is zero or normal, so
// that flushing could not change it (or that subnormal and NaN lanes cannot change their output):
// there the corrections above only cost time on x86. On ARM these are the plain intrinsics.
namespace kvrn::neon_raw {

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
inline float32x4_t addq_f32(float32x4_t a, float32x4_t b) { return vaddq_f32(a, b); }
inline float32x4_t subq_f32(float32x4_t a, float32x4_t b) { return vsubq_f32(a, b); }
inline float32x4_t mulq_f32(float32x4_t a, float32x4_t b) { return vmulq_f32(a, b); }
// What the device's arithmetic does to every result.
inline float32x4_t flushq_f32(float32x4_t v) { return v; }
inline float32x4_t recpsq_f32(float32x4_t a, float32x4_t b) { return vrecpsq_f32(a, b); }
inline int32x4_t cvtq_s32_f32(float32x4_t v) { return vcvtq_s32_f32(v); }
inline uint32x4_t cvtq_u32_f32(float32x4_t v) { return vcvtq_u32_f32(v); }
#else
inline float32x4_t addq_f32(float32x4_t a, float32x4_t b) { return simde_vaddq_f32(a, b); }
inline float32x4_t subq_f32(float32x4_t a, float32x4_t b) { return simde_vsubq_f32(a, b); }
inline float32x4_t mulq_f32(float32x4_t a, float32x4_t b) { return simde_vmulq_f32(a, b); }
// Kernels carry a value through this from step to step, so it stays in the float domain (no
// bypass delays) and keeps the sign by a blend: the same values as flushSubnormalsq for every
// input but NaN, which such a carried value never is.
inline float32x4_t flushq_f32(float32x4_t v) {
  const __m128 m = simde_float32x4_to_m128(v);
  const __m128 signOnly = _mm_and_ps(m, _mm_set1_ps(-0.0f));
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), m);
  const __m128 tiny = _mm_cmplt_ps(magnitude, _mm_set1_ps(0x1p-126f));
  return simde_float32x4_from_m128(_mm_blendv_ps(m, signOnly, tiny));
}

// 2 - a·b for operands that are never NaN nor subnormal; infinity times zero gives 2 as on the
// device. Only a zero operand can make that product NaN, and a zero operand gives 2 anyway: the
// lanes to fix are known from the operands, off the chain of a value carried through this.
inline float32x4_t recpsq_f32(float32x4_t a, float32x4_t b) {
  const __m128 ma = simde_float32x4_to_m128(a), mb = simde_float32x4_to_m128(b);
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 zeroOperand =
      _mm_or_ps(_mm_cmpeq_ps(ma, _mm_setzero_ps()), _mm_cmpeq_ps(mb, _mm_setzero_ps()));
  return simde_float32x4_from_m128(
      _mm_blendv_ps(_mm_sub_ps(two, _mm_mul_ps(ma, mb)), two, zeroOperand));
}

// Truncation toward zero for callers that only compare the result, as unsigned, with bounds
// below 2^31 - 1: NaN gives 0 as on the device, and lanes beyond the int range give -2^31 where
// the device saturates; either is past every such bound.
inline int32x4_t cvtq_s32_f32(float32x4_t v) {
  const __m128 m = simde_float32x4_to_m128(v);
  const __m128i t = _mm_and_si128(_mm_cvttps_epi32(m), _mm_castps_si128(_mm_cmpord_ps(m, m)));
  return simde_int32x4_from_m128i(t);
}

// Truncation to unsigned for lanes below 2^31: negative lanes and NaN give 0 as on the device.
inline uint32x4_t cvtq_u32_f32(float32x4_t v) {
  // maxps returns its second operand when the first is NaN.
  const __m128 m = _mm_max_ps(simde_float32x4_to_m128(v), _mm_setzero_ps());
  return simde_uint32x4_from_m128i(_mm_cvttps_epi32(m));
}
#endif

}  // namespace kvrn::neon_raw
// ---- end of the uncorrected float block --------------------------------------------------------

#endif  // VQ_PLATFORM_NEON_H
