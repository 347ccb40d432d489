/*
 * Maps rows of bytes through small tables held in vector registers. compactLut256 reduces a full
 * table to start values and slopes, which applyCompactLut then evaluates as straight segments; the
 * other kernels take their table or threshold directly. Within a kernel one index runs through
 * successively narrower loops, each resuming where the previous one stopped, so the tail must
 * compute exactly what the groups do.
 */
#include "common/lut_kernels.h"

#include "platform/neon.h"

namespace kvrn {
namespace {

constexpr int kKnots = 32;

inline uint8_t applyKnot(uint8_t code, const uint8_t* values, const int8_t* slopes) {
  const int k = code >> 3;
  // Works in eighths of a level, with 4 as the rounding half. Code 13 is knot 1, fraction 5: with
  // value 100 and slope 9, acc = 800 + 45 + 4 = 849, which gives 106.
  const int acc = values[k] * 8 + slopes[k] * (code & 7) + 4;
  const int mapped = acc >> 3;
  return static_cast<uint8_t>(mapped < 0 ? 0 : (mapped > 255 ? 255 : mapped));
}

}  // namespace

// Reads just the two end entries of each knot; the six between them are replaced by the line, so a
// table that bends inside a knot is only approximated.
void compactLut256(const uint8_t* table, uint8_t* values, int8_t* slopes) {
  for (int k = 0; k < kKnots; ++k) {
    const uint8_t first = table[8 * k];
    const uint8_t last = table[8 * k + 7];
    values[k] = first;
    // The ends are seven codes apart, hence the 7: a rise from 10 to 17 gives slope 8, one whole
    // level per code.
    const float d = (static_cast<float>(last) - static_cast<float>(first)) * 8.0f / 7.0f;
    // Half away from zero; d == 0 takes the -0.5 side and still truncates to 0.
    const float rounded = static_cast<float>(static_cast<double>(d) + (d > 0.0f ? 0.5 : -0.5));
    int8_t slope;
    // Saturates before the cast, because converting a float outside the int8_t range is undefined.
    if (rounded > 127.0f) {
      slope = 127;
    } else if (rounded < -128.0f) {
      slope = -128;
    } else {
      slope = static_cast<int8_t>(rounded);
    }
    slopes[k] = slope;
  }
}

void applyCompactLut(const uint8_t* src, int n, const uint8_t* values, const int8_t* slopes,
                     uint8_t* dst) {
  uint8x8x4_t valueTable;
  int8x8x4_t slopeTable;
  // Four registers of eight bytes act as one 32-entry table for the vtbl4 lookups.
  for (int j = 0; j < 4; ++j) {
    valueTable.val[j] = vld1_u8(values + 8 * j);
    slopeTable.val[j] = vld1_s8(slopes + 8 * j);
  }
  const uint8x8_t fractionMask = vdup_n_u8(7);
  // values * 8 + slopes * f stays within -896..2929; the narrowing adds the 4, shifts by 3 and
  // clamps to 0..255.
  auto mapGroup = [&](uint8x8_t code) {
    const uint8x8_t knot = vshr_n_u8(code, 3);
    const int8x8_t fraction = vreinterpret_s8_u8(vand_u8(code, fractionMask));
    const uint8x8_t value = vtbl4_u8(valueTable, knot);
    const int8x8_t slope = vtbl4_s8(slopeTable, vreinterpret_s8_u8(knot));
    // The product is signed and widened to 16 bits, so falling slopes subtract from value * 8
    // without wrapping.
    const int16x8_t acc = vmlal_s8(vreinterpretq_s16_u16(vshll_n_u8(value, 3)), slope, fraction);
    return vqrshrun_n_s16(acc, 3);
  };
  int i = 0;
#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
  // Takes every whole group of sixteen on x86, leaving the next loop nothing to do there; the
  // groups of eight and the single elements still follow.
  const CompactLutX86 mapX86(values, slopes);
  for (; i + 16 <= n; i += 16) {
    const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), mapX86(codes));
  }
#endif
  for (; i + 16 <= n; i += 16) {
    const uint8x8_t a = vld1_u8(src + i);
    const uint8x8_t b = vld1_u8(src + i + 8);
    const uint8x8_t mappedA = mapGroup(a);
    const uint8x8_t mappedB = mapGroup(b);
    vst1_u8(dst + i, mappedA);
    vst1_u8(dst + i + 8, mappedB);
  }
  for (; i + 8 <= n; i += 8) {
    vst1_u8(dst + i, mapGroup(vld1_u8(src + i)));
  }
  for (; i < n; ++i) {
    dst[i] = applyKnot(src[i], values, slopes);
  }
}

void lut32S16(const uint8_t* src, int n, const int16_t* table, int16_t* dst) {
  uint8_t lowBytes[kKnots];
  uint8_t highBytes[kKnots];
  for (int j = 0; j < kKnots; ++j) {
    // The unsigned copy makes the split independent of sign: -2 is 0xFFFE, stored as low byte 0xFE
    // and high byte 0xFF.
    const uint16_t entry = static_cast<uint16_t>(table[j]);
    lowBytes[j] = static_cast<uint8_t>(entry & 0xFF);
    highBytes[j] = static_cast<uint8_t>(entry >> 8);
  }
  uint8x8x4_t low, high;
  for (int j = 0; j < 4; ++j) {
    low.val[j] = vld1_u8(lowBytes + 8 * j);
    high.val[j] = vld1_u8(highBytes + 8 * j);
  }
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint8x8_t index = vld1_u8(src + i);
    // Both byte lookups give 0 past index 31; interleaved they form little-endian entries.
    const uint8x8x2_t bytes = vzip_u8(vtbl4_u8(low, index), vtbl4_u8(high, index));
    vst1q_s16(dst + i, vreinterpretq_s16_u8(vcombine_u8(bytes.val[0], bytes.val[1])));
  }
  for (; i < n; ++i) {
    dst[i] = src[i] < kKnots ? table[src[i]] : 0;
  }
}

#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
namespace {

// Sixteen codes at once with two byte shuffles over the clamped codes: one answers 0..15 and
// zeroes the rest, the other 16..31; code 32 takes the last entry. Returns where the NEON groups
// take over.
int lut33Sixteens(const uint8_t* src, int n, const uint8_t* table, uint8_t* dst) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16));
  const __m128i last = _mm_set1_epi8(static_cast<char>(table[32]));
  const __m128i top = _mm_set1_epi8(32);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    // Clamping must come before the index arithmetic: code 200 plus 0x70 would wrap to 56, leave
    // bit 7 clear and wrongly select entry 8.
    const __m128i code = _mm_min_epu8(in, top);
    // A shuffle index with bit 7 set yields 0, otherwise its low four bits select. Code 5 becomes
    // 0x75 and 0xF5, so only the low table answers; code 20 becomes 0x84 and 4, so only the high
    // one does. Code 32 picks entry 16 here, which the blend overwrites.
    const __m128i value =
        _mm_or_si128(_mm_shuffle_epi8(low, _mm_add_epi8(code, _mm_set1_epi8(0x70))),
                     _mm_shuffle_epi8(high, _mm_sub_epi8(code, _mm_set1_epi8(16))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_blendv_epi8(value, last, _mm_cmpeq_epi8(code, top)));
  }
  return i;
}

}  // namespace
#endif

void lut33U8(const uint8_t* src, int n, const uint8_t* table, uint8_t* dst) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  int i = 0;
#else
  int i = lut33Sixteens(src, n, table, dst);
#endif
  // The registers hold entries 0..31 only; entry 32 travels separately in last.
  uint8x8x4_t entries;
  for (int j = 0; j < 4; ++j) entries.val[j] = vld1_u8(table + 8 * j);
  const uint8x8_t last = vdup_n_u8(table[32]);
  const uint8x8_t top = vdup_n_u8(32);
  for (; i + 8 <= n; i += 8) {
    // The table lookup gives 0 from code 32 on, where the last entry is put instead.
    const uint8x8_t code = vld1_u8(src + i);
    vst1_u8(dst + i, vbsl_u8(vcge_u8(code, top), last, vtbl4_u8(entries, code)));
  }
  for (; i < n; ++i) {
    dst[i] = table[src[i] < 32 ? src[i] : 32];
  }
}

void thresholdMaskU8(const uint8_t* src, int n, uint8_t threshold, uint8_t* dst) {
  const uint8x16_t limit = vdupq_n_u8(threshold);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    // The comparison is unsigned and strict, filling a matching lane with ones, which is 255. A
    // byte equal to the threshold gives 0, so threshold 255 clears the whole row.
    vst1q_u8(dst + i, vcgtq_u8(vld1q_u8(src + i), limit));
  }
  for (; i < n; ++i) {
    dst[i] = src[i] > threshold ? 255 : 0;
  }
}

}  // namespace kvrn
