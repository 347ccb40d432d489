#include "enhance/edge_filter/lane_kernels.h"

#include <cstring>

#include "platform/neon.h"

namespace kvrn {
namespace {

// The scalar forms every kernel's remainder uses.
inline uint8_t absDiffU8(uint8_t p, uint8_t q) {
  return static_cast<uint8_t>(p > q ? p - q : q - p);
}
// (x + 64) >> 7 clamped to a byte, as NEON's rounding narrowing gives it.
inline uint8_t narrowQ7(int16_t x) {
  const int v = (x + 64) >> 7;
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
// SIMDe's four-way stores and loads, and its widening and narrowing shifts, go lane by lane;
// these are the same moves as unpacks, byte shuffles and packs.

// Eight 16-bit values of each of four vectors, interleaved: word 4i + k of out = word i of
// words[k].
inline void interleave4X86(const __m128i words[4], __m128i out[4]) {
  const __m128i lo01 = _mm_unpacklo_epi16(words[0], words[1]);
  const __m128i hi01 = _mm_unpackhi_epi16(words[0], words[1]);
  const __m128i lo23 = _mm_unpacklo_epi16(words[2], words[3]);
  const __m128i hi23 = _mm_unpackhi_epi16(words[2], words[3]);
  out[0] = _mm_unpacklo_epi32(lo01, lo23);
  out[1] = _mm_unpackhi_epi32(lo01, lo23);
  out[2] = _mm_unpacklo_epi32(hi01, hi23);
  out[3] = _mm_unpackhi_epi32(hi01, hi23);
}

inline void storeGroupX86(const __m128i out[4], uint8_t* dst) {
  for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst) + i, out[i]);
}

inline void storeInterleaved4X86(const __m128i words[4], uint8_t* dst) {
  __m128i out[4];
  interleave4X86(words, out);
  storeGroupX86(out, dst);
}

inline __m128i load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// |p - q| for 16 bytes.
inline __m128i absDiffX86(__m128i p, __m128i q) {
  return _mm_or_si128(_mm_subs_epu8(p, q), _mm_subs_epu8(q, p));
}

// The byte shuffle that interleaves a register's two halves: 0, 8, 1, 9, ...
inline __m128i zipHalvesX86() {
  return _mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
}

// (x + 64) >> 7 for eight Q7 words, before the narrowing clamp. The saturating add only clips
// values that narrow to 255 either way.
inline __m128i roundFromQ7X86(__m128i x) {
  return _mm_srai_epi16(_mm_adds_epi16(x, _mm_set1_epi16(64)), 7);
}

// Eight elements of eight rows (64 bytes in lane order): byte pairs (row 2m, row 2m + 1) as
// 16-bit values, interleaved.
inline void interleaveGroupX86(const uint8_t* const rows[8], int j, __m128i out[4]) {
  __m128i pairs[4];
  for (int m = 0; m < 4; ++m) {
    pairs[m] = _mm_unpacklo_epi8(load8(rows[2 * m] + j), load8(rows[2 * m + 1] + j));
  }
  interleave4X86(pairs, out);
}

// Bytes first .. first + width - 1 of each of eight elements (four vectors of two): each
// shuffle moves the wanted bytes of both elements of one vector into their place, zeroing the
// rest.
class LaneGatherX86 {
 public:
  LaneGatherX86(int first, int width) {
    for (int m = 0; m < 4; ++m) {
      alignas(16) int8_t mask[16];
      for (int8_t& b : mask) b = -1;
      for (int e = 0; e < 2; ++e) {
        for (int b = 0; b < width; ++b) {
          mask[(2 * m + e) * width + b] = static_cast<int8_t>(8 * e + first + b);
        }
      }
      masks_[m] = _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
    }
  }
  __m128i operator()(const uint8_t* elements) const {
    __m128i result = _mm_setzero_si128();
    for (int m = 0; m < 4; ++m) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(elements + 16 * m));
      result = _mm_or_si128(result, _mm_shuffle_epi8(v, masks_[m]));
    }
    return result;
  }

 private:
  __m128i masks_[4];
};
#endif

}  // namespace

void interleaveRows8(const uint8_t* const rows[8], int n, uint8_t* dst) {
  int j = 0;
  for (; j + 8 <= n; j += 8) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
    // Byte pairs (row 2m, row 2m + 1) as 16-bit values, stored four-way interleaved.
    uint16x8x4_t pairs;
    for (int m = 0; m < 4; ++m) {
      const uint8x8x2_t z = vzip_u8(vld1_u8(rows[2 * m] + j), vld1_u8(rows[2 * m + 1] + j));
      pairs.val[m] = vreinterpretq_u16_u8(vcombine_u8(z.val[0], z.val[1]));
    }
    vst4q_u16(reinterpret_cast<uint16_t*>(dst + 8 * j), pairs);
#else
    __m128i out[4];
    interleaveGroupX86(rows, j, out);
    storeGroupX86(out, dst + 8 * j);
#endif
  }
  for (; j < n; ++j) {
    for (int k = 0; k < 8; ++k) dst[8 * j + k] = rows[k][j];
  }
}

#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
void interleaveRows8ToQ7(const uint8_t* const rows[8], int n, int16_t* dst) {
  const __m128i zero = _mm_setzero_si128();
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    __m128i bytes[4];
    interleaveGroupX86(rows, j, bytes);
    __m128i* out = reinterpret_cast<__m128i*>(dst + 8 * j);
    // A byte in the high half of a zero word is b * 256; halved, b * 128.
    for (int i = 0; i < 4; ++i) {
      _mm_storeu_si128(out + 2 * i, _mm_srli_epi16(_mm_unpacklo_epi8(zero, bytes[i]), 1));
      _mm_storeu_si128(out + 2 * i + 1, _mm_srli_epi16(_mm_unpackhi_epi8(zero, bytes[i]), 1));
    }
  }
  for (; j < n; ++j) {
    for (int k = 0; k < 8; ++k) dst[8 * j + k] = static_cast<int16_t>(rows[k][j] * 128);
  }
}

void interleaveAbsDiffRows8(const uint8_t* const a[8], const uint8_t* const b[8], int n,
                            uint8_t* dst) {
  // Rows 2m and 2m + 1 side by side in one register, so that one subtraction pair serves both
  // and one shuffle interleaves them.
  const __m128i byteZip = zipHalvesX86();
  const auto load16 = [](const uint8_t* lo, const uint8_t* hi) {
    return _mm_unpacklo_epi64(load8(lo), load8(hi));
  };
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    __m128i pairs[4];
    for (int m = 0; m < 4; ++m) {
      const __m128i p = load16(a[2 * m] + j, a[2 * m + 1] + j);
      const __m128i q = load16(b[2 * m] + j, b[2 * m + 1] + j);
      pairs[m] = _mm_shuffle_epi8(absDiffX86(p, q), byteZip);
    }
    __m128i out[4];
    interleave4X86(pairs, out);
    storeGroupX86(out, dst + 8 * j);
  }
  for (; j < n; ++j) {
    for (int k = 0; k < 8; ++k) dst[8 * j + k] = absDiffU8(a[k][j], b[k][j]);
  }
}

void narrowLanesFromQ7(const int16_t* src, int n, uint8_t* const dst[8]) {
  // Two elements' bytes per register, reordered so that word k holds lane k of both; three
  // rounds of unpacking then gather each lane's eight elements.
  const __m128i byteZip = zipHalvesX86();
  const auto narrowPair = [&byteZip](const int16_t* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i bytes = _mm_packus_epi16(roundFromQ7X86(a), roundFromQ7X86(b));
    return _mm_shuffle_epi8(bytes, byteZip);
  };
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    const int16_t* group = src + 8 * j;
    const __m128i e01 = narrowPair(group), e23 = narrowPair(group + 16);
    const __m128i e45 = narrowPair(group + 32), e67 = narrowPair(group + 48);
    const __m128i low0123 = _mm_unpacklo_epi16(e01, e23), high0123 = _mm_unpackhi_epi16(e01, e23);
    const __m128i low4567 = _mm_unpacklo_epi16(e45, e67), high4567 = _mm_unpackhi_epi16(e45, e67);
    // Lanes 2m and 2m + 1, eight elements each.
    const __m128i lanes[4] = {_mm_unpacklo_epi32(low0123, low4567),
                              _mm_unpackhi_epi32(low0123, low4567),
                              _mm_unpacklo_epi32(high0123, high4567),
                              _mm_unpackhi_epi32(high0123, high4567)};
    for (int m = 0; m < 4; ++m) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst[2 * m] + j), lanes[m]);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst[2 * m + 1] + j),
                       _mm_srli_si128(lanes[m], 8));
    }
  }
  for (; j < n; ++j) {
    for (int k = 0; k < 8; ++k) dst[k][j] = narrowQ7(src[8 * j + k]);
  }
}
#endif

void interleavePairRows4(const uint8_t* const rows[4], int n, uint8_t* dst) {
  int j = 0;
  for (; j + 8 <= n; j += 8) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
    uint16x8x4_t words;
    for (int k = 0; k < 4; ++k) words.val[k] = vreinterpretq_u16_u8(vld1q_u8(rows[k] + 2 * j));
    vst4q_u16(reinterpret_cast<uint16_t*>(dst + 8 * j), words);
#else
    __m128i words[4];
    for (int k = 0; k < 4; ++k) {
      words[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + 2 * j));
    }
    storeInterleaved4X86(words, dst + 8 * j);
#endif
  }
  for (; j < n; ++j) {
    for (int k = 0; k < 4; ++k) {
      dst[8 * j + 2 * k] = rows[k][2 * j];
      dst[8 * j + 2 * k + 1] = rows[k][2 * j + 1];
    }
  }
}

void extractLane(const uint8_t* src, int lane, int n, uint8_t* dst) {
#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
  const LaneGatherX86 gather(lane, 1);
#endif
  int j = 0;
  for (; j + 8 <= n; j += 8) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
    const uint16x8x4_t words = vld4q_u16(reinterpret_cast<const uint16_t*>(src + 8 * j));
    const uint16x8_t pair = words.val[lane / 2];
    vst1_u8(dst + j, lane % 2 == 0 ? vmovn_u16(pair) : vshrn_n_u16(pair, 8));
#else
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j), gather(src + 8 * j));
#endif
  }
  for (; j < n; ++j) dst[j] = src[8 * j + lane];
}

void extractPairLane(const uint8_t* src, int pairLane, int n, uint8_t* dst) {
#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
  const LaneGatherX86 gather(2 * pairLane, 2);
#endif
  int j = 0;
  for (; j + 8 <= n; j += 8) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
    const uint16x8x4_t words = vld4q_u16(reinterpret_cast<const uint16_t*>(src + 8 * j));
    vst1q_u8(dst + 2 * j, vreinterpretq_u8_u16(words.val[pairLane]));
#else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * j), gather(src + 8 * j));
#endif
  }
  for (; j < n; ++j) {
    dst[2 * j] = src[8 * j + 2 * pairLane];
    dst[2 * j + 1] = src[8 * j + 2 * pairLane + 1];
  }
}

void subsampledAbsDiffPairs(const uint8_t* a, const uint8_t* b, int n, uint8_t* dst) {
  int x = 0;
#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
  // Eight pairs from 16 bytes of each row; the group stops short of the last pair, whose odd
  // byte lies past what the row has to hold.
  const __m128i evenTwice = _mm_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14);
  for (; x + 8 < n; x += 8) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * x));
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x),
                     _mm_shuffle_epi8(absDiffX86(p, q), evenTwice));
  }
#endif
  for (; x < n; ++x) {
    const uint8_t d = absDiffU8(a[2 * x], b[2 * x]);
    dst[2 * x] = d;
    dst[2 * x + 1] = d;
  }
}

void repeatBytes4(const uint8_t* src, int n, uint8_t* dst) {
  int i = 0;
#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
  const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
  for (; i + 16 <= n; i += 16) {
    uint32_t quad;
    std::memcpy(&quad, src + i / 4, sizeof quad);
    const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(quad));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_shuffle_epi8(bytes, spread));
  }
#endif
  for (; i + 4 <= n; i += 4) {
    const uint32_t quad = src[i / 4] * 0x01010101u;
    std::memcpy(dst + i, &quad, sizeof quad);
  }
  for (; i < n; ++i) dst[i] = src[i / 4];
}

void widenToQ7(const uint8_t* src, int n, int16_t* dst) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
    vst1q_s16(dst + i, vreinterpretq_s16_u16(vshll_n_u8(vld1_u8(src + i), 7)));
#else
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_slli_epi16(_mm_cvtepu8_epi16(bytes), 7));
#endif
  }
  for (; i < n; ++i) dst[i] = static_cast<int16_t>(src[i] * 128);
}

void narrowFromQ7(const int16_t* src, int n, uint8_t* dst) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
    vst1_u8(dst + i, vqrshrun_n_s16(vld1q_s16(src + i), 7));
#else
    const __m128i v = roundFromQ7X86(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(v, v));
#endif
  }
  for (; i < n; ++i) dst[i] = narrowQ7(src[i]);
}

}  // namespace kvrn
