#include "common/box_kernels.h"

#include <cmath>

#include "platform/neon.h"

namespace kvrn {
namespace {

// Rows of a 4 x 4 block in, its columns out.
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
inline void transpose4x4(uint32x4_t& r0, uint32x4_t& r1, uint32x4_t& r2, uint32x4_t& r3) {
  const uint32x4x2_t t01 = vtrnq_u32(r0, r1);
  const uint32x4x2_t t23 = vtrnq_u32(r2, r3);
  r0 = vcombine_u32(vget_low_u32(t01.val[0]), vget_low_u32(t23.val[0]));
  r1 = vcombine_u32(vget_low_u32(t01.val[1]), vget_low_u32(t23.val[1]));
  r2 = vcombine_u32(vget_high_u32(t01.val[0]), vget_high_u32(t23.val[0]));
  r3 = vcombine_u32(vget_high_u32(t01.val[1]), vget_high_u32(t23.val[1]));
}
#else
// SIMDe's transposing pairs and halves cost several shuffles each on x86; there the usual four
// unpacks of 32-bit and four of 64-bit lanes move the same values.
inline void transpose4x4(uint32x4_t& r0, uint32x4_t& r1, uint32x4_t& r2, uint32x4_t& r3) {
  const __m128i a = simde_uint32x4_to_m128i(r0), b = simde_uint32x4_to_m128i(r1);
  const __m128i c = simde_uint32x4_to_m128i(r2), d = simde_uint32x4_to_m128i(r3);
  const __m128i ab01 = _mm_unpacklo_epi32(a, b), cd01 = _mm_unpacklo_epi32(c, d);
  const __m128i ab23 = _mm_unpackhi_epi32(a, b), cd23 = _mm_unpackhi_epi32(c, d);
  r0 = simde_uint32x4_from_m128i(_mm_unpacklo_epi64(ab01, cd01));
  r1 = simde_uint32x4_from_m128i(_mm_unpackhi_epi64(ab01, cd01));
  r2 = simde_uint32x4_from_m128i(_mm_unpacklo_epi64(ab23, cd23));
  r3 = simde_uint32x4_from_m128i(_mm_unpackhi_epi64(ab23, cd23));
}
#endif

// Four rows of four columns.
struct Band {
  uint32x4_t r0, r1, r2, r3;
};

// One half group (four columns) of one quantity: v0..v3 are the band rows' values (column lanes),
// column the column accumulators and run the four rows' running sums (row lanes). Returns the
// band's four integral rows (column lanes). This and the transposes are inlined: x86 builds kept
// them out of line and moved every vector through memory.
inline __attribute__((always_inline)) Band integrateHalf(uint16x4_t v0, uint16x4_t v1,
                                                        uint16x4_t v2, uint16x4_t v3,
                                                        uint32x4_t& column, uint32x4_t& run) {
  uint32x4_t c0 = vaddw_u16(column, v0);
  uint32x4_t c1 = vaddw_u16(c0, v1);
  uint32x4_t c2 = vaddw_u16(c1, v2);
  uint32x4_t c3 = vaddw_u16(c2, v3);
  column = c3;
  transpose4x4(c0, c1, c2, c3);
  Band out;
  run = vaddq_u32(run, c0);
  out.r0 = run;
  run = vaddq_u32(run, c1);
  out.r1 = run;
  run = vaddq_u32(run, c2);
  out.r2 = run;
  run = vaddq_u32(run, c3);
  out.r3 = run;
  transpose4x4(out.r0, out.r1, out.r2, out.r3);
  return out;
}

inline void storeBand(uint32_t* dst, ptrdiff_t stride, const Band& band) {
  vst1q_u32(dst, band.r0);
  vst1q_u32(dst + stride, band.r1);
  vst1q_u32(dst + 2 * stride, band.r2);
  vst1q_u32(dst + 3 * stride, band.r3);
}

// Sum of the window around x, reflected at both ends, taken left to right.
template <int H>
inline float windowSum(const float* src, int n, int x) {
  float sum = 0.0f;
  for (int j = -H; j <= H; ++j) {
    int i = x + j;
    if (i < 0) {
      i = -i;
    } else if (i > n - 1) {
      i = 2 * (n - 1) - i;
    }
    sum = j == -H ? src[i] : sum + src[i];
  }
  return sum;
}

// The interior groups of a box mean with the float steps of F.
template <int H, class F>
int boxMeanGroups(const float* src, int n, float* dst) {
  constexpr int kWindow = 2 * H + 1;
  const float32x4_t inverse = vdupq_n_f32(1.0f / static_cast<float>(kWindow * kWindow));
  int x = H;
  for (; x + 4 < n - H; x += 4) {
    const float* window = src + x - H;
    float32x4_t sum = vld1q_f32(window);
    for (int j = 1; j < kWindow; ++j) {
      sum = F::add(sum, vld1q_f32(window + j));
    }
    vst1q_f32(dst + x, F::mul(sum, inverse));
  }
  return x;
}

struct DeviceFloat {
  static float32x4_t add(float32x4_t a, float32x4_t b) { return vaddq_f32(a, b); }
  static float32x4_t mul(float32x4_t a, float32x4_t b) { return vmulq_f32(a, b); }
};

struct PlainFloat {
  static float32x4_t add(float32x4_t a, float32x4_t b) { return neon_raw::addq_f32(a, b); }
  static float32x4_t mul(float32x4_t a, float32x4_t b) { return neon_raw::mulq_f32(a, b); }
};

// Whether every value is 0 or of magnitude in [2^-90, 2^100]. Then each value is a multiple of
// 2^-113, so is every rounded sum of them (a nonzero one at least 2^-113), the window sums stay
// below 2^104 and their products with 1 / 81 .. 1 / 25 are 0 or at least 2^-120: nothing
// subnormal, infinite or NaN arises, and the uncorrected steps give the device's bits.
bool rowIsWellScaled(const float* src, int n) {
  const float32x4_t lo = vdupq_n_f32(0x1p-90f), hi = vdupq_n_f32(0x1p100f);
  const float32x4_t zero = vdupq_n_f32(0.0f);
  uint32x4_t ok = vdupq_n_u32(0xFFFFFFFFu);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const float32x4_t m = vabsq_f32(vld1q_f32(src + i));
    ok = vandq_u32(ok, vorrq_u32(vceqq_f32(m, zero),
                                 vandq_u32(vcgeq_f32(m, lo), vcleq_f32(m, hi))));
  }
  uint32_t lanes[4];
  vst1q_u32(lanes, ok);
  bool all = (lanes[0] & lanes[1] & lanes[2] & lanes[3]) != 0;
  for (; i < n; ++i) {
    const float m = std::fabs(src[i]);
    all = all && (m == 0.0f || (m >= 0x1p-90f && m <= 0x1p100f));
  }
  return all;
}

template <int H>
void boxMeanF32(const float* src, int n, float* dst) {
  constexpr float kArea = static_cast<float>((2 * H + 1) * (2 * H + 1));
  if (n < 2 * H) {
    return;
  }
  for (int x = 0; x < H; ++x) {
    dst[x] = windowSum<H>(src, n, x) / kArea;
  }
  // On x86 the corrected steps cost several times the arithmetic; rows that cannot reach a
  // subnormal take the plain ones (on ARM both are the same instructions).
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  int x = boxMeanGroups<H, DeviceFloat>(src, n, dst);
#else
  int x = rowIsWellScaled(src, n) ? boxMeanGroups<H, PlainFloat>(src, n, dst)
                                  : boxMeanGroups<H, DeviceFloat>(src, n, dst);
#endif
  for (; x < n; ++x) {
    dst[x] = windowSum<H>(src, n, x) / kArea;
  }
}

}  // namespace

namespace {

// Rows are taken eight at a time: their bytes summed in 16-bit lanes (at most 2040), then added
// to the 32-bit sums. Each pass walks eight rows from start to end, which the prefetcher follows
// where a walk over all rows per column group would not.
constexpr int kRowsPerPass = 8;

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
inline uint16x8_t sumLow(const uint8x16_t* v, int count) {
  uint16x8_t sum = vmovl_u8(vget_low_u8(v[0]));
  for (int r = 1; r < count; ++r) sum = vaddw_u8(sum, vget_low_u8(v[r]));
  return sum;
}
inline uint16x8_t sumHigh(const uint8x16_t* v, int count) {
  uint16x8_t sum = vmovl_u8(vget_high_u8(v[0]));
  for (int r = 1; r < count; ++r) sum = vaddw_u8(sum, vget_high_u8(v[r]));
  return sum;
}

// dst[i..i+15] (+)= the sums of count (1..8) rows' bytes i..i+15.
inline void addSixteenColumns(const uint8_t* const* rows, int count, int i, bool first,
                              uint32_t* dst) {
  uint8x16_t v[kRowsPerPass];
  for (int r = 0; r < count; ++r) v[r] = vld1q_u8(rows[r] + i);
  const uint16x8_t low = sumLow(v, count);
  const uint16x8_t high = sumHigh(v, count);
  uint32x4_t s0 = vmovl_u16(vget_low_u16(low)), s1 = vmovl_u16(vget_high_u16(low));
  uint32x4_t s2 = vmovl_u16(vget_low_u16(high)), s3 = vmovl_u16(vget_high_u16(high));
  if (!first) {
    s0 = vaddq_u32(s0, vld1q_u32(dst + i));
    s1 = vaddq_u32(s1, vld1q_u32(dst + i + 4));
    s2 = vaddq_u32(s2, vld1q_u32(dst + i + 8));
    s3 = vaddq_u32(s3, vld1q_u32(dst + i + 12));
  }
  vst1q_u32(dst + i, s0);
  vst1q_u32(dst + i + 4, s1);
  vst1q_u32(dst + i + 8, s2);
  vst1q_u32(dst + i + 12, s3);
}
#else
// SIMDe widens the halves of a register through shifts and packs; unpacking with zero is one
// instruction per half and gives the same sums.
inline void addSixteenColumns(const uint8_t* const* rows, int count, int i, bool first,
                              uint32_t* dst) {
  const __m128i zero = _mm_setzero_si128();
  __m128i low = _mm_setzero_si128();
  __m128i high = _mm_setzero_si128();
  for (int r = 0; r < count; ++r) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + i));
    low = _mm_add_epi16(low, _mm_unpacklo_epi8(v, zero));
    high = _mm_add_epi16(high, _mm_unpackhi_epi8(v, zero));
  }
  __m128i s[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                  _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
  __m128i* const out = reinterpret_cast<__m128i*>(dst + i);
  for (int q = 0; q < 4; ++q) {
    if (!first) s[q] = _mm_add_epi32(s[q], _mm_loadu_si128(out + q));
    _mm_storeu_si128(out + q, s[q]);
  }
}
#endif

}  // namespace

void sumRowsU8ToU32(const uint8_t* const* rows, int count, int n, uint32_t* dst) {
  const int grouped = n / 16 * 16;
  if (count <= 0) {
    for (int i = 0; i < grouped; ++i) dst[i] = 0;
  }
  for (int first = 0; first < count; first += kRowsPerPass) {
    const int pass = count - first < kRowsPerPass ? count - first : kRowsPerPass;
    for (int i = 0; i < grouped; i += 16) {
      addSixteenColumns(rows + first, pass, i, first == 0, dst);
    }
  }
  for (int i = grouped; i < n; ++i) {
    uint32_t sum = 0;
    for (int r = 0; r < count; ++r) sum += rows[r][i];
    dst[i] = sum;
  }
}

#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
namespace {

// SIMDe builds the widening subtract and add from several shuffles; on x86 sixteen columns take
// two unpacks, two subtractions and four sign extensions, with the same sums.
int slideSixteens(const uint8_t* entering, const uint8_t* leaving, int n, uint32_t* sums) {
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entering + i));
    const __m128i out = _mm_loadu_si128(reinterpret_cast<const __m128i*>(leaving + i));
    const __m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(in, zero), _mm_unpacklo_epi8(out, zero));
    const __m128i high = _mm_sub_epi16(_mm_unpackhi_epi8(in, zero), _mm_unpackhi_epi8(out, zero));
    const __m128i d[4] = {_mm_cvtepi16_epi32(low), _mm_cvtepi16_epi32(_mm_srli_si128(low, 8)),
                          _mm_cvtepi16_epi32(high), _mm_cvtepi16_epi32(_mm_srli_si128(high, 8))};
    __m128i* const s = reinterpret_cast<__m128i*>(sums + i);
    for (int q = 0; q < 4; ++q) {
      _mm_storeu_si128(s + q, _mm_add_epi32(_mm_loadu_si128(s + q), d[q]));
    }
  }
  return i;
}

}  // namespace
#endif

void slideColumnSums(const uint8_t* entering, const uint8_t* leaving, int n, uint32_t* sums) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  int i = 0;
#else
  int i = slideSixteens(entering, leaving, n, sums);
#endif
  for (; i + 8 <= n; i += 8) {
    // The byte difference as a signed 16-bit value, widened onto the sums.
    const int16x8_t d =
        vreinterpretq_s16_u16(vsubl_u8(vld1_u8(entering + i), vld1_u8(leaving + i)));
    const int32x4_t low = vaddw_s16(vreinterpretq_s32_u32(vld1q_u32(sums + i)), vget_low_s16(d));
    const int32x4_t high =
        vaddw_s16(vreinterpretq_s32_u32(vld1q_u32(sums + i + 4)), vget_high_s16(d));
    vst1q_u32(sums + i, vreinterpretq_u32_s32(low));
    vst1q_u32(sums + i + 4, vreinterpretq_u32_s32(high));
  }
  for (; i < n; ++i) {
    sums[i] = sums[i] + entering[i] - leaving[i];
  }
}

void prefixSumRowS32(const int32_t* src, int n, int32_t* dst) {
  const uint32_t* const in = reinterpret_cast<const uint32_t*>(src);
  uint32_t* const out = reinterpret_cast<uint32_t*>(dst);
  const uint32x4_t zero = vdupq_n_u32(0);
  uint32x4_t carry = zero;  // the sum so far, in every lane
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    // A scan of four lanes by two shifted adds.
    uint32x4_t s = vld1q_u32(in + i);
    s = vaddq_u32(s, vextq_u32(zero, s, 3));
    s = vaddq_u32(s, vextq_u32(zero, s, 2));
    s = vaddq_u32(s, carry);
    vst1q_u32(out + i, s);
    carry = vdupq_lane_u32(vget_high_u32(s), 1);
  }
  uint32_t running = vgetq_lane_u32(carry, 0);
  for (; i < n; ++i) {
    running += in[i];
    out[i] = running;
  }
}

void boxFilterRow(const int32_t* prefix, int n, int radius, int32_t* dst) {
  const int r = radius;
  if (r < 0 || n < 2 * r + 1) {
    return;
  }
  // Prefix sums wrap, so the differences are taken modulo 2^32.
  const uint32_t* const p = reinterpret_cast<const uint32_t*>(prefix);
  uint32_t* const out = reinterpret_cast<uint32_t*>(dst);
  // Left border: the window's part in the row plus the mirrored v[1] .. v[r - x].
  for (int x = 0; x <= r; ++x) {
    out[x] = p[x + r] + p[r - x] - p[0];
  }
  const int interiorEnd = n - r;
  int x = r + 1;
  for (; x + 4 <= interiorEnd; x += 4) {
    vst1q_u32(out + x, vsubq_u32(vld1q_u32(p + x + r), vld1q_u32(p + x - r - 1)));
  }
  for (; x < interiorEnd; ++x) {
    out[x] = p[x + r] - p[x - r - 1];
  }
  // Right border: the part in the row plus the mirrored v[n - 2 - m] .. v[n - 2].
  const uint32_t total = p[n - 1];
  for (x = interiorEnd; x < n; ++x) {
    const int m = x - interiorEnd;
    out[x] = total - p[x - r - 1] + p[n - 2] - p[n - 3 - m];
  }
}

namespace {

// v >> shift rounded (adding 2^(shift - 1)), shift 0..31.
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
inline uint32x4_t roundingShiftRight(uint32x4_t v, int shift) {
  return vrshlq_u32(v, vdupq_n_s32(-shift));
}
#else
// SIMDe's shift by a register loops over the lanes without AVX2; a uniform right shift is two
// shifts and an add: (v >> s) + bit s - 1 of v, where a count of -1 shifts everything out.
inline uint32x4_t roundingShiftRight(uint32x4_t v, int shift) {
  const __m128i x = simde_uint32x4_to_m128i(v);
  const __m128i roundBit =
      _mm_and_si128(_mm_srl_epi32(x, _mm_cvtsi64_si128(static_cast<long long>(shift) - 1)),
                    _mm_set1_epi32(1));
  return simde_uint32x4_from_m128i(
      _mm_add_epi32(_mm_srl_epi32(x, _mm_cvtsi32_si128(shift)), roundBit));
}
#endif

}  // namespace

void shiftGainToU8(const uint32_t* src, int n, int16_t gain, int shift, uint8_t* dst) {
  const int16x8_t gains = vdupq_n_s16(gain);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint32x4_t low = roundingShiftRight(vld1q_u32(src + i), shift);
    const uint32x4_t high = roundingShiftRight(vld1q_u32(src + i + 4), shift);
    const int16x8_t t = vreinterpretq_s16_u16(vcombine_u16(vmovn_u32(low), vmovn_u32(high)));
    // (2 t gain + 0x8000) >> 16 saturated, narrowed as unsigned: negative becomes 255.
    const int16x8_t scaled = vqrdmulhq_s16(t, gains);
    vst1_u8(dst + i, vqmovn_u16(vreinterpretq_u16_s16(scaled)));
  }
  for (; i < n; ++i) {
    const int t = static_cast<int16_t>(static_cast<uint16_t>(src[i] >> shift));
    const int scaled = (t * gain + 0x4000) >> 15;
    dst[i] = static_cast<uint8_t>(scaled >= 255 ? 255 : scaled);
  }
}

void integralSumSq(const uint8_t* src, int width, ptrdiff_t srcStride, int32_t* sumRows,
                   uint32_t* sqRows, ptrdiff_t sumStride, ptrdiff_t sqStride, int32_t* colSum,
                   uint32_t* colSq) {
  // Sums are kept unsigned: the integral is defined modulo 2^32.
  uint32_t* const sums = reinterpret_cast<uint32_t*>(sumRows);
  uint32_t* const columnSums = reinterpret_cast<uint32_t*>(colSum);
  uint32x4_t sumRun = vdupq_n_u32(0);
  uint32x4_t sqRun = vdupq_n_u32(0);
  for (int x = 0; x + 8 <= width; x += 8) {
    const uint8x8_t p0 = vld1_u8(src + x);
    const uint8x8_t p1 = vld1_u8(src + srcStride + x);
    const uint8x8_t p2 = vld1_u8(src + 2 * srcStride + x);
    const uint8x8_t p3 = vld1_u8(src + 3 * srcStride + x);
    const uint16x8_t v0 = vmovl_u8(p0);
    const uint16x8_t v1 = vmovl_u8(p1);
    const uint16x8_t v2 = vmovl_u8(p2);
    const uint16x8_t v3 = vmovl_u8(p3);
    const uint16x8_t q0 = vmull_u8(p0, p0);
    const uint16x8_t q1 = vmull_u8(p1, p1);
    const uint16x8_t q2 = vmull_u8(p2, p2);
    const uint16x8_t q3 = vmull_u8(p3, p3);
    for (int half = 0; half < 2; ++half) {
      const int c = x + 4 * half;
      uint32x4_t column = vld1q_u32(columnSums + c);
      uint32x4_t columnSq = vld1q_u32(colSq + c);
      Band sum, sq;
      if (half == 0) {
        sum = integrateHalf(vget_low_u16(v0), vget_low_u16(v1), vget_low_u16(v2),
                            vget_low_u16(v3), column, sumRun);
        sq = integrateHalf(vget_low_u16(q0), vget_low_u16(q1), vget_low_u16(q2),
                           vget_low_u16(q3), columnSq, sqRun);
      } else {
        sum = integrateHalf(vget_high_u16(v0), vget_high_u16(v1), vget_high_u16(v2),
                            vget_high_u16(v3), column, sumRun);
        sq = integrateHalf(vget_high_u16(q0), vget_high_u16(q1), vget_high_u16(q2),
                           vget_high_u16(q3), columnSq, sqRun);
      }
      vst1q_u32(columnSums + c, column);
      vst1q_u32(colSq + c, columnSq);
      storeBand(sums + c, sumStride, sum);
      storeBand(sqRows + c, sqStride, sq);
    }
  }
}

void boxMean5F32(const float* src, int n, float* dst) { boxMeanF32<2>(src, n, dst); }
void boxMean7F32(const float* src, int n, float* dst) { boxMeanF32<3>(src, n, dst); }
void boxMean9F32(const float* src, int n, float* dst) { boxMeanF32<4>(src, n, dst); }

}  // namespace kvrn
