#include "common/row_arith.h"

#include <cstdint>

#include "platform/neon.h"

namespace kvrn {

namespace {

uint8_t clampToU8(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

void addRowsS32(const int32_t* a, const int32_t* b, int n, int32_t* dst) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    vst1q_s32(dst + i, vaddq_s32(vld1q_s32(a + i), vld1q_s32(b + i)));
  }
  for (; i < n; ++i) {
    dst[i] = static_cast<int32_t>(static_cast<uint32_t>(a[i]) + static_cast<uint32_t>(b[i]));
  }
}

void subRowsS32(const int32_t* a, const int32_t* b, int n, int32_t* dst) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    vst1q_s32(dst + i, vsubq_s32(vld1q_s32(a + i), vld1q_s32(b + i)));
  }
  for (; i < n; ++i) {
    dst[i] = static_cast<int32_t>(static_cast<uint32_t>(a[i]) - static_cast<uint32_t>(b[i]));
  }
}

void addRowsF32(const float* a, const float* b, int n, float* dst) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    vst1q_f32(dst + i, vaddq_f32(vld1q_f32(a + i), vld1q_f32(b + i)));
  }
  for (; i < n; ++i) {
    dst[i] = a[i] + b[i];
  }
}

void addRowsS16Sat(const int16_t* a, const int16_t* b, int n, int16_t* dst) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    vst1q_s16(dst + i, vqaddq_s16(vld1q_s16(a + i), vld1q_s16(b + i)));
  }
  for (; i < n; ++i) {
    const int32_t s = a[i] + b[i];
    dst[i] = static_cast<int16_t>(s < INT16_MIN ? INT16_MIN : (s > INT16_MAX ? INT16_MAX : s));
  }
}

void addRowU8S16Sat(const uint8_t* a, const int16_t* b, int n, uint8_t* dst) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const int16x8_t wide = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(a + i)));
    vst1_u8(dst + i, vqmovun_s16(vaddq_s16(wide, vld1q_s16(b + i))));
  }
  for (; i < n; ++i) {
    dst[i] = clampToU8(int32_t{a[i]} + b[i]);
  }
}

void subRowU8S16Sat(const uint8_t* a, const int16_t* b, int n, uint8_t* dst) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const int16x8_t wide = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(a + i)));
    vst1_u8(dst + i, vqmovun_s16(vsubq_s16(wide, vld1q_s16(b + i))));
  }
  for (; i < n; ++i) {
    dst[i] = clampToU8(int32_t{a[i]} - b[i]);
  }
}

void subRowsU8ToS16(const uint8_t* a, const uint8_t* b, int n, int16_t* dst) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    vst1q_s16(dst + i, vreinterpretq_s16_u16(vsubl_u8(vld1_u8(a + i), vld1_u8(b + i))));
  }
  for (; i < n; ++i) {
    dst[i] = static_cast<int16_t>(a[i] - b[i]);
  }
}

void absDiffRowsU8(const uint8_t* a, const uint8_t* b, int n, uint8_t* dst) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    vst1q_u8(dst + i, vabdq_u8(vld1q_u8(a + i), vld1q_u8(b + i)));
  }
  for (; i < n; ++i) {
    dst[i] = static_cast<uint8_t>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
  }
}

void averageRowsU8(const uint8_t* a, const uint8_t* b, int n, uint8_t* dst) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    vst1q_u8(dst + i, vhaddq_u8(vld1q_u8(a + i), vld1q_u8(b + i)));
  }
  for (; i < n; ++i) {
    dst[i] = static_cast<uint8_t>((a[i] + b[i]) >> 1);
  }
}

void multiplyU8Q8(const uint8_t* a, const uint8_t* b, int n, uint8_t* dst) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    vst1_u8(dst + i, vshrn_n_u16(vmull_u8(vld1_u8(a + i), vld1_u8(b + i)), 8));
  }
  for (; i < n; ++i) {
    dst[i] = static_cast<uint8_t>((a[i] * b[i]) >> 8);
  }
}

void multiplyU8ToU16(const uint8_t* a, const uint8_t* b, int n, uint16_t* dst) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    vst1q_u16(dst + i, vmull_u8(vld1_u8(a + i), vld1_u8(b + i)));
  }
  for (; i < n; ++i) {
    dst[i] = static_cast<uint16_t>(a[i] * b[i]);
  }
}

void multiplyQ15Saturate(const int16_t* a, const int16_t* b, int n, int16_t* dst) {
  int i = 0;
  // The saturating rounding doubling multiply-high is exactly (a * b + 0x4000) >> 15, saturated.
  for (; i + 8 <= n; i += 8) {
    vst1q_s16(dst + i, vqrdmulhq_s16(vld1q_s16(a + i), vld1q_s16(b + i)));
  }
  for (; i < n; ++i) {
    const int32_t p = (a[i] * b[i] + 0x4000) >> 15;
    dst[i] = static_cast<int16_t>(p > INT16_MAX ? INT16_MAX : p);
  }
}

#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
namespace {

bool overlaps(const float* p, const float* q, int n) {
  const auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(q);
  const uintptr_t bytes = static_cast<uintptr_t>(n) * sizeof(float);
  return a < b + bytes && b < a + bytes;
}

// The groups with the uncorrected steps. They equal the device's when every a, b and c is 0 or
// of magnitude in [2^-60, 2^60]: the product is then 0 or in [2^-120, 2^120], and a - product is
// 0 or at least 2^-84 (a cancellation needs a product within a factor of two of a, and both are
// then multiples of 2^-84), so nothing subnormal, infinite or NaN arises. Returns whether that
// held; magnitudes are compared as bit patterns, where taking 1 moves 0 past every bound.
bool subtractProductPlain(const float* a, const float* b, const float* c, int n, float* dst) {
  const uint32x4_t magnitude = vdupq_n_u32(0x7FFFFFFFu), one = vdupq_n_u32(1);
  uint32x4_t largest = vdupq_n_u32(0), smallestLess1 = vdupq_n_u32(0xFFFFFFFFu);
  for (int i = 0; i + 4 <= n; i += 4) {
    const float32x4_t va = vld1q_f32(a + i), vb = vld1q_f32(b + i), vc = vld1q_f32(c + i);
    vst1q_f32(dst + i, neon_raw::subq_f32(va, neon_raw::mulq_f32(vb, vc)));
    const uint32x4_t ma = vandq_u32(vreinterpretq_u32_f32(va), magnitude);
    const uint32x4_t mb = vandq_u32(vreinterpretq_u32_f32(vb), magnitude);
    const uint32x4_t mc = vandq_u32(vreinterpretq_u32_f32(vc), magnitude);
    largest = vmaxq_u32(largest, vmaxq_u32(ma, vmaxq_u32(mb, mc)));
    smallestLess1 = vminq_u32(smallestLess1, vminq_u32(vsubq_u32(ma, one),
                                                       vminq_u32(vsubq_u32(mb, one),
                                                                 vsubq_u32(mc, one))));
  }
  uint32_t hi[4], lo[4];
  vst1q_u32(hi, largest);
  vst1q_u32(lo, smallestLess1);
  for (int k = 0; k < 4; ++k) {
    if (hi[k] > 0x5D800000u || lo[k] < 0x21800000u - 1) {  // 2^60 and 2^-60
      return false;
    }
  }
  return true;
}

}  // namespace
#endif

void subtractProduct(const float* a, const float* b, const float* c, int n, float* dst) {
  int i = 0;
#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
  // On x86 the corrected steps cost several times the arithmetic: a row that cannot reach a
  // subnormal keeps the plain results; another is done again (which needs inputs apart from dst).
  if (n > 0 && !overlaps(dst, a, n) && !overlaps(dst, b, n) && !overlaps(dst, c, n) &&
      subtractProductPlain(a, b, c, n, dst)) {
    i = n - n % 4;
  }
#endif
  // Separate multiply and subtract: a multiply-subtract intrinsic may be fused off ARM.
  for (; i + 4 <= n; i += 4) {
    const float32x4_t product = vmulq_f32(vld1q_f32(b + i), vld1q_f32(c + i));
    vst1q_f32(dst + i, vsubq_f32(vld1q_f32(a + i), product));
  }
  for (; i < n; ++i) {
    const float product = b[i] * c[i];
    dst[i] = a[i] - product;
  }
}

namespace {

// The difference of the two products is taken modulo 2^16 and the rounded high byte added to b
// modulo 256: the true result lies between a and b, so the wrap-arounds cancel.
inline uint8x8_t lerpGroup(uint8x8_t a, uint8x8_t b, uint8x8_t w) {
  const uint16x8_t d = vsubq_u16(vmull_u8(a, w), vmull_u8(b, w));
  return vadd_u8(b, vrshrn_n_u16(d, 8));
}

}  // namespace

void lerpRowPerPixel(const uint8_t* a, const uint8_t* b, int n, const uint8_t* w, uint8_t* dst) {
  const int grouped = n > 0 ? n - n % 8 : 0;
  int i = 0;
  if (grouped >= 24) {
    // Loads of the next group are issued before the current group is stored.
    uint8x8_t va = vld1_u8(a);
    uint8x8_t vb = vld1_u8(b);
    uint8x8_t vw = vld1_u8(w);
    for (; i + 8 < grouped; i += 8) {
      const uint8x8_t out = lerpGroup(va, vb, vw);
      va = vld1_u8(a + i + 8);
      vb = vld1_u8(b + i + 8);
      vw = vld1_u8(w + i + 8);
      vst1_u8(dst + i, out);
    }
    vst1_u8(dst + i, lerpGroup(va, vb, vw));
    i += 8;
  } else {
    for (; i < grouped; i += 8) {
      vst1_u8(dst + i, lerpGroup(vld1_u8(a + i), vld1_u8(b + i), vld1_u8(w + i)));
    }
  }
  for (; i < n; ++i) {
    const int32_t d = (a[i] - b[i]) * w[i];
    dst[i] = static_cast<uint8_t>(b[i] + ((d + 128) >> 8));
  }
}

}  // namespace kvrn
