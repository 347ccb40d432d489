/*
 * Turns rows of edge differences into feedback weights and squares finished weights. A 16-bit
 * distance D is split at its byte boundary: the low byte goes through the exponential table, which
 * covers one halving, and the high byte counts further halvings as a rounding right shift.
 * edgeWeightRow chains these steps in place. On x86 it fuses them over whole groups of 16 and
 * leaves the remainder to the separate functions, so every path must round alike or a weight would
 * depend on its position in the row.
 */
#include "enhance/edge_filter/edge_weight_kernels.h"

#include <algorithm>

#include "common/lut_kernels.h"
#include "platform/neon.h"

namespace kvrn {
namespace {

constexpr int kMaxShift = 10;  // from 2^10 on every weight byte rounds to 0

// v rounded right by s = 0..10 bits.
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
inline uint8x16_t roundingShiftRight(uint8x16_t v, uint8x16_t s) {
  return vrshlq_u8(v, vnegq_s8(vreinterpretq_s8_u8(s)));
}
#else
// SIMDe's shift by a register goes lane by lane. (v * 2^(8 - s) + 128) >> 8 is the same rounding
// shift for s <= 8, and a multiplier of 0 gives the 0 that every v <= 255 rounds to beyond.
inline __m128i roundingShiftRightX86(__m128i x, __m128i shift) {
  // The multiplier 2^(8 - s) comes from two byte tables because s = 0 needs 256, which takes the
  // high byte; -128 is the byte 0x80, 128 for s = 1. For v = 200 and s = 3 it is 32: (6400 + 128)
  // >> 8 = 25, the same as (200 + 4) >> 3.
  const __m128i lowBytes = _mm_setr_epi8(0, -128, 64, 32, 16, 8, 4, 2, 1, 0, 0, 0, 0, 0, 0, 0);
  const __m128i highBytes = _mm_setr_epi8(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  // The shuffle indexes with the low four bits and gives 0 when bit 7 is set, so shifts must
  // arrive clamped: 16 would otherwise act as 0.
  const __m128i multLow = _mm_shuffle_epi8(lowBytes, shift);
  const __m128i multHigh = _mm_shuffle_epi8(highBytes, shift);
  const __m128i zero = _mm_setzero_si128();
  const __m128i round = _mm_set1_epi16(128);
  // The largest sum, 255 * 256 + 128 = 65408, fits 16 unsigned bits, so the low half of the
  // product is exact and the shift must be a logical one.
  const __m128i a = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, zero),
                                    _mm_unpacklo_epi8(multLow, multHigh)), round), 8);
  const __m128i b = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, zero),
                                    _mm_unpackhi_epi8(multLow, multHigh)), round), 8);
  return _mm_packus_epi16(a, b);
}

inline uint8x16_t roundingShiftRight(uint8x16_t v, uint8x16_t s) {
  return simde_uint8x16_from_m128i(
      roundingShiftRightX86(simde_uint8x16_to_m128i(v), simde_uint8x16_to_m128i(s)));
}

// edgeDistanceRow's D for eight differences (zero-extended to 16 bits) and eight guide values.
inline __m128i edgeDistanceX86(__m128i d16, __m128i e16, __m128i f16, const int16_t* guide) {
  // f * d is at most 65025 and fits, so only adding e needs saturation.
  const __m128i dist = _mm_adds_epu16(e16, _mm_mullo_epi16(f16, d16));
  if (guide == nullptr) return dist;
  // g <= 32640 and D <= 32767 keep the rounding high half far from its one wrapping input.
  const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(guide));
  return _mm_mulhrs_epi16(g, _mm_min_epu16(dist, _mm_set1_epi16(32767)));
}
#endif

}  // namespace

void edgeDistanceRow(const uint8_t* d, int n, uint16_t e, uint8_t f, const int16_t* guide,
                     uint8_t* low, uint8_t* high) {
  const uint16x8_t ev = vdupq_n_u16(e);
  const uint8x8_t fv = vdup_n_u8(f);
  const uint16x8_t maxS16 = vdupq_n_u16(32767);
  int i = 0;
#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
  // The same steps in SSE, which SIMDe's widening multiply and narrowings would do lane by lane.
  const __m128i e16 = _mm_set1_epi16(static_cast<int16_t>(e));
  const __m128i f16 = _mm_set1_epi16(f);
  const __m128i lowMask = _mm_set1_epi16(0xFF);
  for (; i + 8 <= n; i += 8) {
    const __m128i d16 = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i)));
    const __m128i dist = edgeDistanceX86(d16, e16, f16, guide == nullptr ? nullptr : guide + i);
    // The pack saturates to 0..255, so the low byte has to be isolated first; a distance of 400
    // would otherwise store 255 instead of 144.
    const __m128i lo = _mm_and_si128(dist, lowMask);
    const __m128i hi = _mm_srli_epi16(dist, 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(low + i), _mm_packus_epi16(lo, lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(high + i), _mm_packus_epi16(hi, hi));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    uint16x8_t dist = vqaddq_u16(ev, vmull_u8(fv, vld1_u8(d + i)));
    if (guide != nullptr) {
      // (g * D + 2^14) >> 15 is the rounding doubling high half; g <= 32640 never saturates it.
      const int16x8_t clipped = vreinterpretq_s16_u16(vminq_u16(dist, maxS16));
      dist = vreinterpretq_u16_s16(vqrdmulhq_s16(vld1q_s16(guide + i), clipped));
    }
    vst1_u8(low + i, vmovn_u16(dist));
    vst1_u8(high + i, vshrn_n_u16(dist, 8));
  }
  for (; i < n; ++i) {
    // With e = 100, f = 10 and d = 30, D is 400, stored as low 144 and high 1; a guide value of
    // 16384 halves it to 200.
    int dist = std::min(e + f * d[i], 65535);
    if (guide != nullptr) dist = (guide[i] * std::min(dist, 32767) + 16384) >> 15;
    low[i] = static_cast<uint8_t>(dist & 0xFF);
    high[i] = static_cast<uint8_t>(dist >> 8);
  }
}

void shiftWeights(const uint8_t* v, const uint8_t* high, int n, uint8_t* w) {
  const uint8x16_t maxShift = vdupq_n_u8(kMaxShift);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint8x16_t shift = vminq_u8(vld1q_u8(high + i), maxShift);
    vst1q_u8(w + i, roundingShiftRight(vld1q_u8(v + i), shift));
  }
  for (; i < n; ++i) {
    // high can reach 255, and an int shift by that much would be undefined without the clamp; s =
    // 0 is split off below because 1 << -1 is undefined too.
    const int s = std::min<int>(high[i], kMaxShift);
    w[i] = s == 0 ? v[i] : static_cast<uint8_t>((v[i] + (1 << (s - 1))) >> s);
  }
}

void edgeWeightRow(uint8_t* w, int n, uint16_t e, uint8_t f, const int16_t* guide,
                   const uint8_t* expValues, const int8_t* expSlopes, uint8_t* low,
                   uint8_t* high) {
  int i = 0;
#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
  // The three steps on 16 weights at a time in registers, without the scratch rows between them.
  const CompactLutX86 exponential(expValues, expSlopes);
  const __m128i e16 = _mm_set1_epi16(static_cast<int16_t>(e));
  const __m128i f16 = _mm_set1_epi16(f);
  const __m128i lowMask = _mm_set1_epi16(0xFF);
  const __m128i maxShift = _mm_set1_epi8(kMaxShift);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
    const __m128i distA = edgeDistanceX86(_mm_unpacklo_epi8(d, zero), e16, f16,
                                          guide == nullptr ? nullptr : guide + i);
    const __m128i distB = edgeDistanceX86(_mm_unpackhi_epi8(d, zero), e16, f16,
                                          guide == nullptr ? nullptr : guide + i + 8);
    const __m128i lo = _mm_packus_epi16(_mm_and_si128(distA, lowMask),
                                        _mm_and_si128(distB, lowMask));
    const __m128i hi = _mm_packus_epi16(_mm_srli_epi16(distA, 8), _mm_srli_epi16(distB, 8));
    const __m128i weight = roundingShiftRightX86(exponential(lo), _mm_min_epu8(hi, maxShift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i), weight);
  }
#endif
  // On NEON i is still 0 and the separate steps do the whole row; on x86 at most 15 bytes remain.
  // low holds first D mod 256, then the table's output. D = 400 gives about 173 from the table for
  // 144, and one halving makes it 87.
  const int rest = n - i;
  edgeDistanceRow(w + i, rest, e, f, guide == nullptr ? nullptr : guide + i, low + i, high + i);
  applyCompactLut(low + i, rest, expValues, expSlopes, low + i);
  shiftWeights(low + i, high + i, rest, w + i);
}

// Squaring doubles D, up to rounding: 128 (D = 256) becomes 64 (D = 512). Weights of 11 and less
// become 0, and 255 becomes 254.
void squareWeights(uint8_t* w, int n) {
  int i = 0;
#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i round = _mm_set1_epi16(128);
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
    const __m128i lo = _mm_unpacklo_epi8(x, zero), hi = _mm_unpackhi_epi8(x, zero);
    const __m128i a = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, lo), round), 8);
    const __m128i b = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(hi, hi), round), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i), _mm_packus_epi16(a, b));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    const uint8x8_t x = vld1_u8(w + i);
    vst1_u8(w + i, vrshrn_n_u16(vmull_u8(x, x), 8));
  }
  for (; i < n; ++i) w[i] = squaredWeight(w[i]);
}

}  // namespace kvrn
