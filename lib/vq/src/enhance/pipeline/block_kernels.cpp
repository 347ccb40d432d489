#include "enhance/pipeline/block_kernels.h"

#include <cstddef>
#include <cstring>

#include "enhance/pipeline/work_buffers.h"
#include "platform/neon.h"

#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

namespace kvrn {
namespace {

constexpr int kKnots = 32;

// Row lengths from which the vector cores take a row, and their group sizes.
constexpr uint32_t kMultiLutCoreMin = 96, kMultiLutCoreGroup = 16;
constexpr uint32_t kDiffGainCoreMin = 160, kDiffGainCoreGroup = 32;
constexpr uint32_t kSignedWeightCoreMin = 192, kSignedWeightCoreGroup = 32;

// ---- Element arithmetic: the tails, and what every vector path must equal ---------------------

inline uint8_t multiLutElement(uint8_t code, const uint8_t* knotRow) {
  const int k = code >> 3;
  const int slope = static_cast<int8_t>(knotRow[kKnots + k]);
  return static_cast<uint8_t>((knotRow[k] * 8 + slope * (code & 7) + 4) >> 3);
}

inline uint8_t lerpElement(uint8_t a, uint8_t b, uint8_t weight) {
  return static_cast<uint8_t>(b + (((a - b) * weight + 128) >> 8));
}

inline uint8_t chromaGainElement(uint8_t x, int8_t gain) {
  const int g = ((x - 128) * gain + 16) >> 5;
  return static_cast<uint8_t>((g < -128 ? -128 : (g > 127 ? 127 : g)) + 128);
}

// ---- Groups of 8 -------------------------------------------------------------------------------

struct KnotRow {
  uint8x8x4_t values;
  int8x8x4_t slopes;
};

inline KnotRow loadKnotRow(const uint8_t* row) {
  KnotRow t;
  const int8_t* slopes = reinterpret_cast<const int8_t*>(row + kKnots);
  for (int j = 0; j < 4; ++j) {
    t.values.val[j] = vld1_u8(row + 8 * j);
    t.slopes.val[j] = vld1_s8(slopes + 8 * j);
  }
  return t;
}

// values * 8 + slopes * f stays within -896..2929; the rounding narrow keeps the low byte.
inline uint8x8_t multiLutGroup(const KnotRow& t, uint8x8_t code) {
  const uint8x8_t knot = vshr_n_u8(code, 3);
  const int8x8_t fraction = vreinterpret_s8_u8(vand_u8(code, vdup_n_u8(7)));
  const uint8x8_t value = vtbl4_u8(t.values, knot);
  const int8x8_t slope = vtbl4_s8(t.slopes, vreinterpret_s8_u8(knot));
  const int16x8_t acc = vmlal_s8(vreinterpretq_s16_u16(vshll_n_u8(value, 3)), slope, fraction);
  return vreinterpret_u8_s8(vrshrn_n_s16(acc, 3));
}

// The weight times 128 in a rounding doubling high multiply: (2 d w 128 + 2^15) >> 16 is
// (d w + 128) >> 8, and |2 d w 128| stays below 2^31, so nothing saturates.
inline uint8x8_t lerpGroup(uint8x8_t a, uint8x8_t b, uint8_t weight) {
  const int16x8_t d = vreinterpretq_s16_u16(vsubl_u8(a, b));
  const int16x8_t step = vqrdmulhq_s16(d, vdupq_n_s16(static_cast<int16_t>(weight << 7)));
  return vadd_u8(b, vreinterpret_u8_s8(vmovn_s16(step)));
}

// x - 128 as a signed byte is x with its top bit flipped; the rounding, saturating narrow by 5
// is sat8((p + 16) >> 5).
inline uint8x8_t chromaGainGroup(uint8x8_t x, int8x8_t gain) {
  const uint8x8_t bias = vdup_n_u8(0x80);
  const int8x8_t centred = vreinterpret_s8_u8(veor_u8(x, bias));
  const int8x8_t scaled = vqrshrn_n_s16(vmull_s8(centred, gain), 5);
  return veor_u8(vreinterpret_u8_s8(scaled), bias);
}

// ---- Vector cores: whole groups of long rows; each returns how many elements it did -----------

size_t multiLutKernel(const uint8_t* src, uint32_t n, const uint8_t* index, const uint8_t* table,
                      uint8_t* dst) {
  if (n < kMultiLutCoreMin) return 0;
  const size_t end = n - n % kMultiLutCoreGroup;
  for (size_t i = 0; i < end; i += kMultiLutCoreGroup) {
    const KnotRow first = loadKnotRow(table + index[i / 8] * kKnotRowBytes);
    const KnotRow second = loadKnotRow(table + index[i / 8 + 1] * kKnotRowBytes);
    const uint8x8_t a = vld1_u8(src + i);
    const uint8x8_t b = vld1_u8(src + i + 8);
    vst1_u8(dst + i, multiLutGroup(first, a));
    vst1_u8(dst + i + 8, multiLutGroup(second, b));
  }
  return end;
}

size_t diffGainKernel(const uint8_t* a, const uint8_t* b, uint32_t n, const uint8_t* weight,
                      uint8_t* dst) {
  if (n < kDiffGainCoreMin) return 0;
  const size_t end = n - n % kDiffGainCoreGroup;
  for (size_t i = 0; i < end; i += kDiffGainCoreGroup) {
    const uint8x16_t a0 = vld1q_u8(a + i), a1 = vld1q_u8(a + i + 16);
    const uint8x16_t b0 = vld1q_u8(b + i), b1 = vld1q_u8(b + i + 16);
    const uint8_t* w = weight + i / 8;
    const uint8x8_t r0 = lerpGroup(vget_low_u8(a0), vget_low_u8(b0), w[0]);
    const uint8x8_t r1 = lerpGroup(vget_high_u8(a0), vget_high_u8(b0), w[1]);
    const uint8x8_t r2 = lerpGroup(vget_low_u8(a1), vget_low_u8(b1), w[2]);
    const uint8x8_t r3 = lerpGroup(vget_high_u8(a1), vget_high_u8(b1), w[3]);
    vst1q_u8(dst + i, vcombine_u8(r0, r1));
    vst1q_u8(dst + i + 16, vcombine_u8(r2, r3));
  }
  return end;
}

size_t signedWeightKernel(const uint8_t* src, uint32_t n, const int8_t* gain, uint8_t* dst) {
  if (n < kSignedWeightCoreMin) return 0;
  const size_t end = n - n % kSignedWeightCoreGroup;
  for (size_t i = 0; i < end; i += kSignedWeightCoreGroup) {
    const uint8x16_t x0 = vld1q_u8(src + i), x1 = vld1q_u8(src + i + 16);
    const int8_t* g = gain + i / 8;
    const uint8x8_t r0 = chromaGainGroup(vget_low_u8(x0), vdup_n_s8(g[0]));
    const uint8x8_t r1 = chromaGainGroup(vget_high_u8(x0), vdup_n_s8(g[1]));
    const uint8x8_t r2 = chromaGainGroup(vget_low_u8(x1), vdup_n_s8(g[2]));
    const uint8x8_t r3 = chromaGainGroup(vget_high_u8(x1), vdup_n_s8(g[3]));
    vst1q_u8(dst + i, vcombine_u8(r0, r1));
    vst1q_u8(dst + i + 16, vcombine_u8(r2, r3));
  }
  return end;
}

}  // namespace

namespace detail {

void applyCompactLutMultiNeon(const uint8_t* src, uint32_t n, const uint8_t* index,
                              const uint8_t* table, uint8_t* dst) {
  size_t i = multiLutKernel(src, n, index, table, dst);
  for (; i + 8 <= n; i += 8) {
    vst1_u8(dst + i,
            multiLutGroup(loadKnotRow(table + index[i / 8] * kKnotRowBytes), vld1_u8(src + i)));
  }
  for (; i < n; ++i) {
    dst[i] = multiLutElement(src[i], table + index[i / 8] * kKnotRowBytes);
  }
}

// Block column by block column, so that each knot row is loaded once for 64 elements.
void applyCompactLutMulti8RowsNeon(const uint8_t* src, uint32_t n, uint32_t srcStride,
                                   const uint8_t* index, const uint8_t* table, uint32_t dstStride,
                                   uint8_t* dst) {
  const size_t grouped = n - n % 8;
  for (size_t i = 0; i < grouped; i += 8) {
    const KnotRow t = loadKnotRow(table + index[i / 8] * kKnotRowBytes);
    for (size_t r = 0; r < kWorkRingRows; ++r) {
      vst1_u8(dst + r * dstStride + i, multiLutGroup(t, vld1_u8(src + r * srcStride + i)));
    }
  }
  if (grouped == n) return;
  const uint8_t* knotRow = table + index[grouped / 8] * kKnotRowBytes;
  for (size_t r = 0; r < kWorkRingRows; ++r) {
    for (size_t i = grouped; i < n; ++i) {
      dst[r * dstStride + i] = multiLutElement(src[r * srcStride + i], knotRow);
    }
  }
}

void lerpRowPerBlockNeon(const uint8_t* a, const uint8_t* b, uint32_t n, const uint8_t* weight,
                         uint8_t* dst) {
  size_t i = diffGainKernel(a, b, n, weight, dst);
  for (; i + 8 <= n; i += 8) {
    vst1_u8(dst + i, lerpGroup(vld1_u8(a + i), vld1_u8(b + i), weight[i / 8]));
  }
  for (; i < n; ++i) {
    dst[i] = lerpElement(a[i], b[i], weight[i / 8]);
  }
}

void applyChromaGainPerBlockNeon(const uint8_t* src, uint32_t n, const int8_t* gain, uint8_t* dst) {
  size_t i = signedWeightKernel(src, n, gain, dst);
  for (; i + 8 <= n; i += 8) {
    vst1_u8(dst + i, chromaGainGroup(vld1_u8(src + i), vdup_n_s8(gain[i / 8])));
  }
  for (; i < n; ++i) {
    dst[i] = chromaGainElement(src[i], gain[i / 8]);
  }
}

void applyChromaGainPerPairNeon(const uint8_t* src, uint32_t n, const int8_t* gain, uint8_t* dst) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    // Transposing the row with itself repeats every even position over its pair.
    const int8x16_t g = vld1q_s8(gain + i);
    const int8x16_t pairGains = vtrnq_s8(g, g).val[0];
    const uint8x16_t x = vld1q_u8(src + i);
    const uint8x8_t lo = chromaGainGroup(vget_low_u8(x), vget_low_s8(pairGains));
    const uint8x8_t hi = chromaGainGroup(vget_high_u8(x), vget_high_s8(pairGains));
    vst1q_u8(dst + i, vcombine_u8(lo, hi));
  }
  for (; i < n; ++i) {
    dst[i] = chromaGainElement(src[i], gain[i & ~size_t{1}]);
  }
}

}  // namespace detail

// ---- x86 paths with the same bytes
// --------------------------------------------------------------- SIMDe spells the 32-entry table
// lookups and the widening multiplies lane by lane; SSSE3 and SSE4.1 do them in a few instructions.
// Same groups, same arithmetic, same results (the tests run both against the models).
#if defined(__SSE4_1__)
namespace {

// The 32 values and 32 slopes of one knot row, as two 16-byte halves each.
struct KnotRowX86 {
  __m128i values0, values1, slopes0, slopes1;
};

inline KnotRowX86 loadKnotRowX86(const uint8_t* row) {
  const auto* p = reinterpret_cast<const __m128i*>(row);
  return {_mm_loadu_si128(p), _mm_loadu_si128(p + 1), _mm_loadu_si128(p + 2),
          _mm_loadu_si128(p + 3)};
}

// pshufb reads the low four bits of an index and gives 0 where its top bit is set: knots 0..15
// index the lower half with k + 0x70 (saturating, so 16..31 reach 0x80 and drop out), knots
// 16..31 the upper half with k - 16 (0..15 wrap to 0xF0 and drop out).
struct KnotIndex {
  __m128i lower, upper, fraction;
};

inline KnotIndex knotIndex(__m128i code) {
  const __m128i knot = _mm_and_si128(_mm_srli_epi16(code, 3), _mm_set1_epi8(0x1F));
  return {_mm_adds_epu8(knot, _mm_set1_epi8(0x70)), _mm_sub_epi8(knot, _mm_set1_epi8(16)),
          _mm_and_si128(code, _mm_set1_epi8(7))};
}

inline __m128i lookup32(__m128i lower, __m128i upper, const KnotIndex& k) {
  return _mm_or_si128(_mm_shuffle_epi8(lower, k.lower), _mm_shuffle_epi8(upper, k.upper));
}

// (value * 8 + slope * f + 4) >> 3 is value + ((slope * f + 4) >> 3), the second term within
// -112..111: one multiply-add of the (f, 1) and (slope, 4) byte pairs, the shift, a saturating
// pack that saturates nothing, and a byte addition that keeps the low eight bits.
inline __m128i knotArithmetic(__m128i value, __m128i slope, __m128i fraction) {
  const __m128i one = _mm_set1_epi8(1), four = _mm_set1_epi8(4);
  const __m128i lo =
      _mm_maddubs_epi16(_mm_unpacklo_epi8(fraction, one), _mm_unpacklo_epi8(slope, four));
  const __m128i hi =
      _mm_maddubs_epi16(_mm_unpackhi_epi8(fraction, one), _mm_unpackhi_epi8(slope, four));
  const __m128i step = _mm_packs_epi16(_mm_srai_epi16(lo, 3), _mm_srai_epi16(hi, 3));
  return _mm_add_epi8(value, step);
}

inline __m128i multiLutX86(const KnotRowX86& t, __m128i code) {
  const KnotIndex k = knotIndex(code);
  return knotArithmetic(lookup32(t.values0, t.values1, k), lookup32(t.slopes0, t.slopes1, k),
                        k.fraction);
}

// 16 codes of two blocks: the low eight through knot row a, the high eight through b.
inline __m128i multiLutX86(const KnotRowX86& a, const KnotRowX86& b, __m128i code) {
  const KnotIndex k = knotIndex(code);
  const __m128i value =
      _mm_blend_epi16(lookup32(a.values0, a.values1, k), lookup32(b.values0, b.values1, k), 0xF0);
  const __m128i slope =
      _mm_blend_epi16(lookup32(a.slopes0, a.slopes1, k), lookup32(b.slopes0, b.slopes1, k), 0xF0);
  return knotArithmetic(value, slope, k.fraction);
}

// sat8(((x - 128) g + 16) >> 5) + 128 for 16 bytes and their 16 gains.
inline __m128i chromaGainX86(__m128i x, __m128i gain) {
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80)), round = _mm_set1_epi16(16);
  const __m128i centred = _mm_xor_si128(x, bias);
  const __m128i lo = _mm_mullo_epi16(_mm_cvtepi8_epi16(centred), _mm_cvtepi8_epi16(gain));
  const __m128i hi = _mm_mullo_epi16(_mm_cvtepi8_epi16(_mm_srli_si128(centred, 8)),
                                     _mm_cvtepi8_epi16(_mm_srli_si128(gain, 8)));
  const __m128i scaled = _mm_packs_epi16(_mm_srai_epi16(_mm_add_epi16(lo, round), 5),
                                         _mm_srai_epi16(_mm_add_epi16(hi, round), 5));
  return _mm_xor_si128(scaled, bias);
}

inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

inline const uint8_t* knotRowOf(const uint8_t* table, const uint8_t* index, size_t i) {
  return table + index[i / 8] * kKnotRowBytes;
}

}  // namespace

void applyCompactLutMulti(const uint8_t* src, uint32_t n, const uint8_t* index,
                          const uint8_t* table, uint8_t* dst) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    store16(dst + i, multiLutX86(loadKnotRowX86(knotRowOf(table, index, i)),
                                 loadKnotRowX86(knotRowOf(table, index, i + 8)), load16(src + i)));
  }
  for (; i < n; ++i) dst[i] = multiLutElement(src[i], knotRowOf(table, index, i));
}

// Two rows of a block column in one register, so that each knot row serves 16 codes at a time.
void applyCompactLutMulti8Rows(const uint8_t* src, uint32_t n, uint32_t srcStride,
                               const uint8_t* index, const uint8_t* table, uint32_t dstStride,
                               uint8_t* dst) {
  const size_t grouped = n - n % 8;
  for (size_t i = 0; i < grouped; i += 8) {
    const KnotRowX86 t = loadKnotRowX86(knotRowOf(table, index, i));
    for (size_t r = 0; r < kWorkRingRows; r += 2) {
      const uint8_t* s0 = src + r * srcStride + i;
      uint8_t* d0 = dst + r * dstStride + i;
      // The second row goes into and out of the high half through movhps (the builtins, which
      // unlike the pd forms take unaligned addresses).
      const __m128 low = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s0)));
      const __m128i codes = _mm_castps_si128(
          _mm_loadh_pi(low, reinterpret_cast<const __m64*>(s0 + srcStride)));
      const __m128i mapped = multiLutX86(t, codes);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d0), mapped);
      _mm_storeh_pi(reinterpret_cast<__m64*>(d0 + dstStride), _mm_castsi128_ps(mapped));
    }
  }
  if (grouped == n) return;
  const uint8_t* knotRow = knotRowOf(table, index, grouped);
  for (size_t r = 0; r < kWorkRingRows; ++r) {
    for (size_t i = grouped; i < n; ++i) {
      dst[r * dstStride + i] = multiLutElement(src[r * srcStride + i], knotRow);
    }
  }
}

void applyChromaGainPerBlock(const uint8_t* src, uint32_t n, const int8_t* gain, uint8_t* dst) {
  // Block gain j over bytes 8j..8j+7.
  const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    int16_t pair;
    std::memcpy(&pair, gain + i / 8, sizeof pair);
    const __m128i gains = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<uint16_t>(pair)), spread);
    store16(dst + i, chromaGainX86(load16(src + i), gains));
  }
  for (; i < n; ++i) dst[i] = chromaGainElement(src[i], gain[i / 8]);
}

void applyChromaGainPerPair(const uint8_t* src, uint32_t n, const int8_t* gain, uint8_t* dst) {
  const __m128i evens = _mm_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i gains =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(gain + i)), evens);
    store16(dst + i, chromaGainX86(load16(src + i), gains));
  }
  for (; i < n; ++i) dst[i] = chromaGainElement(src[i], gain[i & ~size_t{1}]);
}

#else

void applyCompactLutMulti(const uint8_t* src, uint32_t n, const uint8_t* index,
                          const uint8_t* table, uint8_t* dst) {
  detail::applyCompactLutMultiNeon(src, n, index, table, dst);
}

void applyCompactLutMulti8Rows(const uint8_t* src, uint32_t n, uint32_t srcStride,
                               const uint8_t* index, const uint8_t* table, uint32_t dstStride,
                               uint8_t* dst) {
  detail::applyCompactLutMulti8RowsNeon(src, n, srcStride, index, table, dstStride, dst);
}

void applyChromaGainPerBlock(const uint8_t* src, uint32_t n, const int8_t* gain, uint8_t* dst) {
  detail::applyChromaGainPerBlockNeon(src, n, gain, dst);
}

void applyChromaGainPerPair(const uint8_t* src, uint32_t n, const int8_t* gain, uint8_t* dst) {
  detail::applyChromaGainPerPairNeon(src, n, gain, dst);
}

#endif

// The NEON layer's rounding doubling multiply is pmulhrsw on x86 already.
void lerpRowPerBlock(const uint8_t* a, const uint8_t* b, uint32_t n, const uint8_t* weight,
                     uint8_t* dst) {
  detail::lerpRowPerBlockNeon(a, b, n, weight, dst);
}

}  // namespace kvrn
