// Per-element byte mappings: the compact 32-knot form of a 256-entry byte table, a 32-entry 16-bit
// lookup and a threshold mask. Raw rows and element counts; nothing is allocated and no state is
// kept. Whole groups go through NEON and the last n mod group elements one at a time.
#ifndef VQ_COMMON_LUT_KERNELS_H
#define VQ_COMMON_LUT_KERNELS_H

#include <cstdint>

#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
#include <smmintrin.h>
#endif

namespace kvrn {

// Knot k covers codes 8k..8k+7: values[k] = table[8k], slopes[k] = the rise to table[8k+7] in
// eighths of a level per code, (table[8k+7] - table[8k]) * 8 / 7 rounded half away from zero and
// saturated to -128..127 (a rise of 112 or a fall of 113 levels within one knot saturates).
void compactLut256(const uint8_t* table, uint8_t* values, int8_t* slopes);

// dst[i] = clamp((values[k] * 8 + slopes[k] * f + 4) >> 3, 0, 255), k = src[i] >> 3,
// f = src[i] & 7. dst may be src.
void applyCompactLut(const uint8_t* src, int n, const uint8_t* values, const int8_t* slopes,
                     uint8_t* dst);

#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
// x86 only: applyCompactLut's mapping of 16 codes at once, with the same bytes, for kernels that
// fuse it with the steps around it (SIMDe's four-register table lookups go byte by byte). Each
// 32-entry table is two byte shuffles, one of which zeroes every code of the other's half; the
// knot arithmetic is one multiply-add of (value, f) by (8, slope) per code.
class CompactLutX86 {
 public:
  CompactLutX86(const uint8_t* values, const int8_t* slopes)
      : valuesLow_(load(values)), valuesHigh_(load(values + 16)), slopesLow_(load(slopes)),
        slopesHigh_(load(slopes + 16)) {}

  __m128i operator()(__m128i code) const {
    const __m128i knot = _mm_and_si128(_mm_srli_epi16(code, 3), _mm_set1_epi8(31));
    const __m128i fraction = _mm_and_si128(code, _mm_set1_epi8(7));
    // Knots 0..15 index the first shuffle and set bit 7 for the second; 16..31 the other way.
    const __m128i lowIndex = _mm_add_epi8(knot, _mm_set1_epi8(0x70));
    const __m128i highIndex = _mm_add_epi8(knot, _mm_set1_epi8(-16));
    const __m128i value = _mm_or_si128(_mm_shuffle_epi8(valuesLow_, lowIndex),
                                       _mm_shuffle_epi8(valuesHigh_, highIndex));
    const __m128i slope = _mm_or_si128(_mm_shuffle_epi8(slopesLow_, lowIndex),
                                       _mm_shuffle_epi8(slopesHigh_, highIndex));
    // value * 8 + f * slope lies within -896..2929, far from the multiply-add's saturation.
    const __m128i eight = _mm_set1_epi8(8);
    const __m128i low = knotSum(_mm_unpacklo_epi8(value, fraction),
                                _mm_unpacklo_epi8(eight, slope));
    const __m128i high = knotSum(_mm_unpackhi_epi8(value, fraction),
                                 _mm_unpackhi_epi8(eight, slope));
    return _mm_packus_epi16(low, high);
  }

 private:
  static __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  // (value * 8 + f * slope + 4) >> 3, before the clamp.
  static __m128i knotSum(__m128i valueFraction, __m128i eightSlope) {
    const __m128i acc = _mm_maddubs_epi16(valueFraction, eightSlope);
    return _mm_srai_epi16(_mm_add_epi16(acc, _mm_set1_epi16(4)), 3);
  }

  __m128i valuesLow_, valuesHigh_, slopesLow_, slopesHigh_;
};
#endif

// dst[i] = table[src[i]] for indices 0..31; larger indices give 0.
void lut32S16(const uint8_t* src, int n, const int16_t* table, int16_t* dst);

// dst[i] = table[min(src[i], 32)]: a byte table that is constant from entry 32 on, in its 33
// entries. dst may be src.
void lut33U8(const uint8_t* src, int n, const uint8_t* table, uint8_t* dst);

// dst[i] = 255 where src[i] > threshold, else 0; nothing for n <= 0. dst may be src.
void thresholdMaskU8(const uint8_t* src, int n, uint8_t threshold, uint8_t* dst);

}  // namespace kvrn

#endif  // VQ_COMMON_LUT_KERNELS_H
