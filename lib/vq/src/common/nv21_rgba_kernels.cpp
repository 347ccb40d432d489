#include "common/nv21_rgba_kernels.h"

#include "platform/neon.h"

// The vector steps keep every value in 16-bit lanes of full-width registers and interleave with
// zips and unzips: the same instructions on ARM, and fast paths of the portable layer elsewhere.
// Grouped and remaining pixels use the same integer formulas, so the group size changes nothing
// but speed.

namespace kvrn {
namespace {

// R, G, B (0..255 in 16-bit lanes) of eight pixels, stored as eight RGBA pixels with A = 255.
inline void storeRgba8(uint16x8_t r, uint16x8_t g, uint16x8_t b, uint8_t* out) {
  const uint16x8_t rg = vorrq_u16(r, vshlq_n_u16(g, 8));
  const uint16x8_t ba = vorrq_u16(b, vdupq_n_u16(0xFF00));
  const uint16x8x2_t pixels = vzipq_u16(rg, ba);
  vst1q_u8(out, vreinterpretq_u8_u16(pixels.val[0]));
  vst1q_u8(out + 16, vreinterpretq_u8_u16(pixels.val[1]));
}

// clamp((x + 32) >> 6) with an arithmetic shift.
inline uint16x8_t descale6(int16x8_t x) {
  const int16x8_t shifted = vshrq_n_s16(vaddq_s16(x, vdupq_n_s16(32)), 6);
  return vreinterpretq_u16_s16(vminq_s16(vmaxq_s16(shifted, vdupq_n_s16(0)), vdupq_n_s16(255)));
}

// Eight pixels: luma in 16-bit lanes, each lane's V in the low and U in the high byte of vu.
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
inline void convertToRgba8(uint16x8_t luma, uint16x8_t vu, uint8_t* out) {
  const int16x8_t bias = vdupq_n_s16(128);
  const int16x8_t v = vsubq_s16(vreinterpretq_s16_u16(vandq_u16(vu, vdupq_n_u16(0xFF))), bias);
  const int16x8_t u = vsubq_s16(vreinterpretq_s16_u16(vshrq_n_u16(vu, 8)), bias);
  const int16x8_t y64 = vreinterpretq_s16_u16(vshlq_n_u16(luma, 6));
  const uint16x8_t r = descale6(vmlaq_n_s16(y64, v, 90));
  const uint16x8_t g = descale6(vmlsq_n_s16(vmlsq_n_s16(y64, u, 22), v, 46));
  const uint16x8_t b = descale6(vmlaq_n_s16(y64, u, 113));
  storeRgba8(r, g, b, out);
}
#else
// GCC expands SIMDe's multiplies by these constants into chains of shifts and adds. pmaddubsw
// weighs the V and U bytes of a lane in one step (at most 255 * 113, never saturating), and the
// -128 offsets fold into constants: the same sums modulo 2^16 as the lines above.
inline void convertToRgba8(uint16x8_t luma, uint16x8_t vu, uint8_t* out) {
  const __m128i pairs = simde_uint16x8_to_m128i(vu);
  const __m128i y64 = _mm_slli_epi16(simde_uint16x8_to_m128i(luma), 6);
  // Signed byte weights of V (low) and U (high).
  const auto weights = [](int v, int u) {
    return _mm_set1_epi16(static_cast<short>(((u & 0xFF) << 8) | (v & 0xFF)));
  };
  const __m128i red = _mm_maddubs_epi16(pairs, weights(90, 0));
  const __m128i green = _mm_maddubs_epi16(pairs, weights(-46, -22));
  const __m128i blue = _mm_maddubs_epi16(pairs, weights(0, 113));
  const auto sum = [&](__m128i weighted, int offset) {
    return vreinterpretq_s16_u16(simde_uint16x8_from_m128i(
        _mm_add_epi16(_mm_add_epi16(y64, weighted), _mm_set1_epi16(static_cast<short>(offset)))));
  };
  // descale6 adds the rounding 32 itself.
  const uint16x8_t r = descale6(sum(red, -90 * 128));
  const uint16x8_t g = descale6(sum(green, (22 + 46) * 128));
  const uint16x8_t b = descale6(sum(blue, -113 * 128));
  storeRgba8(r, g, b, out);
}
#endif

// (t + 128) >> 8 limited to 255, for t up to 65535 without leaving 16 bits.
inline uint16x8_t descale8Limited(uint16x8_t t) {
  const uint16x8_t rounded =
      vaddq_u16(vshrq_n_u16(t, 8), vandq_u16(vshrq_n_u16(t, 7), vdupq_n_u16(1)));
  return vminq_u16(rounded, vdupq_n_u16(255));
}

inline uint8x16_t lowBytes(uint16x8_t a, uint16x8_t b) {
  return vuzpq_u8(vreinterpretq_u8_u16(a), vreinterpretq_u8_u16(b)).val[0];
}

}  // namespace

void nv21RowToRgba(const uint8_t* y, const uint8_t* vu, int width, uint8_t* rgba) {
  const uint8x16_t zero = vdupq_n_u8(0);
  int x = 0;
  // Two groups of eight pixels per step.
  for (; x + 16 <= width; x += 16) {
    const uint8x16x2_t luma = vzipq_u8(vld1q_u8(y + x), zero);
    const uint16x8_t pairs = vreinterpretq_u16_u8(vld1q_u8(vu + x));
    const uint16x8x2_t spread = vzipq_u16(pairs, pairs);  // each pair to both of its pixels
    convertToRgba8(vreinterpretq_u16_u8(luma.val[0]), spread.val[0], rgba + 4 * x);
    convertToRgba8(vreinterpretq_u16_u8(luma.val[1]), spread.val[1], rgba + 4 * x + 32);
  }
  for (; x + 2 <= width; x += 2) {
    const int v = vu[x] - 128;
    const int u = vu[x + 1] - 128;
    for (int k = 0; k < 2; ++k) {
      const int luma = 64 * y[x + k];
      uint8_t* px = rgba + 4 * (x + k);
      px[0] = static_cast<uint8_t>(clampToByte((luma + 90 * v + 32) >> 6));
      px[1] = static_cast<uint8_t>(clampToByte((luma - 22 * u - 46 * v + 32) >> 6));
      px[2] = static_cast<uint8_t>(clampToByte((luma + 113 * u + 32) >> 6));
      px[3] = 255;
    }
  }
}

void rgbaRowToLuma(const uint8_t* rgba, int width, uint8_t* y) {
  const uint16x8_t lowByte = vdupq_n_u16(0xFF);
  int x = 0;
  // Two groups of eight pixels per step; a pixel is a (R, G) and a (B, A) 16-bit lane.
  for (; x + 16 <= width; x += 16) {
    uint16x8_t luma[2];
    for (int h = 0; h < 2; ++h) {
      const uint8_t* px = rgba + 4 * (x + 8 * h);
      const uint16x8x2_t lanes = vuzpq_u16(vreinterpretq_u16_u8(vld1q_u8(px)),
                                           vreinterpretq_u16_u8(vld1q_u8(px + 16)));
      const uint16x8_t r = vandq_u16(lanes.val[0], lowByte);
      const uint16x8_t g = vshrq_n_u16(lanes.val[0], 8);
      const uint16x8_t b = vandq_u16(lanes.val[1], lowByte);
      // At most 256 * 255 + 128: no 16-bit overflow.
      uint16x8_t sum = vmlaq_n_u16(vdupq_n_u16(128), r, 77);
      sum = vmlaq_n_u16(sum, g, 150);
      sum = vmlaq_n_u16(sum, b, 29);
      luma[h] = vshrq_n_u16(sum, 8);
    }
    vst1q_u8(y + x, lowBytes(luma[0], luma[1]));
  }
  for (; x < width; ++x) {
    const uint8_t* px = rgba + 4 * x;
    y[x] = static_cast<uint8_t>((77 * px[0] + 150 * px[1] + 29 * px[2] + 128) >> 8);
  }
}

void rgbaRowToChroma(const uint8_t* rgba, int width, uint8_t* vu) {
  const int blocks = width / 2;
  const uint16x8_t lowByte = vdupq_n_u16(0xFF);
  // 32768 + 128 * (positive term) - (negative terms) stays within 128 .. 65408.
  const uint16x8_t offset = vdupq_n_u16(32768);
  int j = 0;
  // Eight blocks (sixteen pixels) per step, from their even pixels.
  for (; j + 8 <= blocks; j += 8) {
    const uint8_t* px = rgba + 8 * j;
    const uint32x4_t even0 = vuzpq_u32(vreinterpretq_u32_u8(vld1q_u8(px)),
                                       vreinterpretq_u32_u8(vld1q_u8(px + 16))).val[0];
    const uint32x4_t even1 = vuzpq_u32(vreinterpretq_u32_u8(vld1q_u8(px + 32)),
                                       vreinterpretq_u32_u8(vld1q_u8(px + 48))).val[0];
    const uint16x8x2_t lanes =
        vuzpq_u16(vreinterpretq_u16_u32(even0), vreinterpretq_u16_u32(even1));
    const uint16x8_t r = vandq_u16(lanes.val[0], lowByte);
    const uint16x8_t g = vshrq_n_u16(lanes.val[0], 8);
    const uint16x8_t b = vandq_u16(lanes.val[1], lowByte);
    const uint16x8_t vSum = vsubq_u16(vmlaq_n_u16(offset, r, 128),
                                      vmlaq_n_u16(vmulq_n_u16(g, 107), b, 21));
    const uint16x8_t uSum = vsubq_u16(vmlaq_n_u16(offset, b, 128),
                                      vmlaq_n_u16(vmulq_n_u16(g, 85), r, 43));
    const uint16x8_t pairs = vorrq_u16(descale8Limited(vSum), vshlq_n_u16(descale8Limited(uSum), 8));
    vst1q_u8(vu + 2 * j, vreinterpretq_u8_u16(pairs));
  }
  for (; j < blocks; ++j) {
    const uint8_t* px = rgba + 8 * j;
    const int r = px[0], g = px[1], b = px[2];
    const int v = (128 * r - 107 * g - 21 * b + 32896) >> 8;
    const int u = (128 * b - 85 * g - 43 * r + 32896) >> 8;
    vu[2 * j] = static_cast<uint8_t>(v > 255 ? 255 : v);
    vu[2 * j + 1] = static_cast<uint8_t>(u > 255 ? 255 : u);
  }
}

}  // namespace kvrn
