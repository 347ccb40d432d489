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

namespace kvrn::neon_fix {

// SIMDe 0.7.4's x86 paths get vqrdmulh wrong at the top of the range: (-32768, -32768) stays
// -32768 where NEON saturates to 32767, and true results of 32767 come out as -32768. Computed
// here from the widened product instead: (2ab + 2^15) >> 16 == (ab + 2^14) >> 15, then saturated.
inline int16x4_t qrdmulh_s16(int16x4_t a, int16x4_t b) {
  const int32x4_t product = simde_vmull_s16(a, b);
  return simde_vqmovn_s32(
      simde_vshrq_n_s32(simde_vaddq_s32(product, simde_vdupq_n_s32(1 << 14)), 15));
}

inline int16x8_t qrdmulhq_s16(int16x8_t a, int16x8_t b) {
  return simde_vcombine_s16(qrdmulh_s16(simde_vget_low_s16(a), simde_vget_low_s16(b)),
                            qrdmulh_s16(simde_vget_high_s16(a), simde_vget_high_s16(b)));
}

}  // namespace kvrn::neon_fix

#undef vqrdmulhq_s16
#define vqrdmulhq_s16(a, b) ::kvrn::neon_fix::qrdmulhq_s16((a), (b))
#undef vqrdmulh_s16
#define vqrdmulh_s16(a, b) ::kvrn::neon_fix::qrdmulh_s16((a), (b))
#endif

#endif  // VQ_PLATFORM_NEON_H
