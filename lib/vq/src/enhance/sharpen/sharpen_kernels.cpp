#include "enhance/sharpen/sharpen_kernels.h"

#include <algorithm>
#include <cstdint>

#include "platform/neon.h"

namespace kvrn {

namespace {

int16_t saturateS16(int32_t v) {
  return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

// The scalar form of one tap (the header's range keeps the sum within 32 bits).
int16_t tapQ15(const int16_t k[5], int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  return saturateS16((k[0] * a + k[1] * b + k[2] * c + k[3] * d + k[4] * e + 0x4000) >> 15);
}

int laplacianAt(const uint8_t* above, const uint8_t* row, const uint8_t* below, int left, int x,
                int right) {
  return above[x] + below[x] + row[left] + row[right] - 4 * row[x];
}

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
// Eight Laplacian values from the rows' columns x - 1 .. x + 8.
inline __attribute__((always_inline)) int16x8_t laplacian8(const uint8_t* above, const uint8_t* row,
                                                           const uint8_t* below) {
  const uint16x8_t vertical = vaddl_u8(vld1_u8(above), vld1_u8(below));
  const uint16x8_t horizontal = vaddl_u8(vld1_u8(row - 1), vld1_u8(row + 1));
  const int16x8_t neighbours = vreinterpretq_s16_u16(vaddq_u16(vertical, horizontal));
  return vsubq_s16(neighbours, vreinterpretq_s16_u16(vshll_n_u8(vld1_u8(row), 2)));
}

struct Taps {
  explicit Taps(const int16_t kernel[5]) : k(kernel) {}
  const int16_t* k;
};

inline __attribute__((always_inline)) int16x8_t tapQ15x8(const Taps& taps, int16x8_t a, int16x8_t b,
                                                         int16x8_t c, int16x8_t d, int16x8_t e) {
  const int16_t* k = taps.k;
  int32x4_t lo = vmull_n_s16(vget_low_s16(a), k[0]);
  int32x4_t hi = vmull_n_s16(vget_high_s16(a), k[0]);
  lo = vmlal_n_s16(lo, vget_low_s16(b), k[1]);
  hi = vmlal_n_s16(hi, vget_high_s16(b), k[1]);
  lo = vmlal_n_s16(lo, vget_low_s16(c), k[2]);
  hi = vmlal_n_s16(hi, vget_high_s16(c), k[2]);
  lo = vmlal_n_s16(lo, vget_low_s16(d), k[3]);
  hi = vmlal_n_s16(hi, vget_high_s16(d), k[3]);
  lo = vmlal_n_s16(lo, vget_low_s16(e), k[4]);
  hi = vmlal_n_s16(hi, vget_high_s16(e), k[4]);
  // Rounds by 0x4000, shifts and saturates: the scalar tap exactly.
  return vcombine_s16(vqrshrn_n_s32(lo, 15), vqrshrn_n_s32(hi, 15));
}

// Eight bytes sat_u8(p - f) with a 16-bit difference.
inline __attribute__((always_inline)) void storeSubtracted8(const uint8_t* p, int16x8_t f,
                                                            uint8_t* dst) {
  vst1_u8(dst, vqmovun_s16(vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(vld1_u8(p))), f)));
}
#else
// SIMDe takes the 64-bit NEON vectors (the byte loads, the widening halves) lane by lane on x86,
// which made these kernels several times slower than the arithmetic; these are the same sums in
// SSE. Within the kernels' input range no 32-bit sum or rounding addition wraps, so the bytes are
// those of the NEON forms.
inline __attribute__((always_inline)) __m128i widenBytes(const uint8_t* p) {
  return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

inline __attribute__((always_inline)) int16x8_t laplacian8(const uint8_t* above, const uint8_t* row,
                                                           const uint8_t* below) {
  const __m128i vertical = _mm_add_epi16(widenBytes(above), widenBytes(below));
  const __m128i horizontal = _mm_add_epi16(widenBytes(row - 1), widenBytes(row + 1));
  const __m128i centre = _mm_slli_epi16(widenBytes(row), 2);
  return simde_int16x8_from_m128i(_mm_sub_epi16(_mm_add_epi16(vertical, horizontal), centre));
}

// Sixteen Laplacian values from the rows' columns x - 1 .. x + 16: two groups of eight at once.
inline __attribute__((always_inline)) void laplacian16(const uint8_t* above, const uint8_t* row,
                                                       const uint8_t* below, int16_t* dst) {
  const __m128i zero = _mm_setzero_si128();
  const auto load = [](const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  const __m128i a = load(above), b = load(below), l = load(row - 1), r = load(row + 1);
  const __m128i c = load(row);
  const auto half = [&](auto unpack) {
    const __m128i vertical = _mm_add_epi16(unpack(a, zero), unpack(b, zero));
    const __m128i horizontal = _mm_add_epi16(unpack(l, zero), unpack(r, zero));
    return _mm_sub_epi16(_mm_add_epi16(vertical, horizontal), _mm_slli_epi16(unpack(c, zero), 2));
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                   half([](__m128i x, __m128i y) { return _mm_unpacklo_epi8(x, y); }));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8),
                   half([](__m128i x, __m128i y) { return _mm_unpackhi_epi8(x, y); }));
}

// The kernel as coefficient pairs for pmaddwd, the rounding constant paired with a lane of ones:
// (k0, k1), (k2, k3), (k4, 0x4000). The sharpening's Gaussian is symmetric (k0 = k4, k1 = k3),
// and then (a + e, b + d) pairs with (k0, k1) and (c, 1) with (k2, 0x4000): inputs within
// +-13107 keep a + e and b + d inside 16 bits, so both forms give the exact sum.
struct Taps {
  explicit Taps(const int16_t kernel[5])
      : k01(pair(kernel[0], kernel[1])),
        k23(pair(kernel[2], kernel[3])),
        k4r(pair(kernel[4], 0x4000)),
        k2r(pair(kernel[2], 0x4000)),
        symmetric(kernel[0] == kernel[4] && kernel[1] == kernel[3]) {}
  static __m128i pair(int16_t lo, int16_t hi) {
    return _mm_set1_epi32(static_cast<int32_t>(
        static_cast<uint16_t>(lo) | (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16)));
  }
  __m128i k01, k23, k4r, k2r;
  bool symmetric;
};

inline __attribute__((always_inline)) int16x8_t tapQ15x8(const Taps& taps, int16x8_t a, int16x8_t b,
                                                         int16x8_t c, int16x8_t d, int16x8_t e) {
  const __m128i va = simde_int16x8_to_m128i(a), vb = simde_int16x8_to_m128i(b);
  const __m128i vc = simde_int16x8_to_m128i(c), vd = simde_int16x8_to_m128i(d);
  const __m128i ve = simde_int16x8_to_m128i(e), ones = _mm_set1_epi16(1);
  __m128i lo, hi;
  if (taps.symmetric) {
    const __m128i outer = _mm_add_epi16(va, ve), inner = _mm_add_epi16(vb, vd);
    lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(outer, inner), taps.k01),
                       _mm_madd_epi16(_mm_unpacklo_epi16(vc, ones), taps.k2r));
    hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(outer, inner), taps.k01),
                       _mm_madd_epi16(_mm_unpackhi_epi16(vc, ones), taps.k2r));
  } else {
    lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(va, vb), taps.k01),
                       _mm_madd_epi16(_mm_unpacklo_epi16(vc, vd), taps.k23));
    hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(va, vb), taps.k01),
                       _mm_madd_epi16(_mm_unpackhi_epi16(vc, vd), taps.k23));
    lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(ve, ones), taps.k4r));
    hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(ve, ones), taps.k4r));
  }
  return simde_int16x8_from_m128i(_mm_packs_epi32(_mm_srai_epi32(lo, 15), _mm_srai_epi32(hi, 15)));
}

// Eight bytes sat_u8(p - f) with a 16-bit difference, as the NEON group forms it.
inline __attribute__((always_inline)) void storeSubtracted8(const uint8_t* p, int16x8_t f,
                                                            uint8_t* dst) {
  const __m128i diff = _mm_sub_epi16(widenBytes(p), simde_int16x8_to_m128i(f));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(diff, diff));
}
#endif

}  // namespace

void laplacianRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, int n,
                  int16_t* dst) {
  dst[0] = static_cast<int16_t>(laplacianAt(above, row, below, 1, 0, 1));
  int x = 1;
#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
  for (; x + 16 <= n - 1; x += 16) laplacian16(above + x, row + x, below + x, dst + x);
#endif
  for (; x + 8 <= n - 1; x += 8) {
    vst1q_s16(dst + x, laplacian8(above + x, row + x, below + x));
  }
  for (; x < n - 1; ++x) {
    dst[x] = static_cast<int16_t>(laplacianAt(above, row, below, x - 1, x, x + 1));
  }
  dst[n - 1] = static_cast<int16_t>(laplacianAt(above, row, below, n - 2, n - 1, n - 2));
}

void filterColumnsQ15(const int16_t* const rows[5], const int16_t kernel[5], int n, int16_t* dst) {
  const Taps taps(kernel);
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    vst1q_s16(dst + x,
              tapQ15x8(taps, vld1q_s16(rows[0] + x), vld1q_s16(rows[1] + x), vld1q_s16(rows[2] + x),
                       vld1q_s16(rows[3] + x), vld1q_s16(rows[4] + x)));
  }
  for (; x < n; ++x) {
    dst[x] = tapQ15(kernel, rows[0][x], rows[1][x], rows[2][x], rows[3][x], rows[4][x]);
  }
}

namespace {

// The row filter with its results handed to put(x, f) one by one and to putGroup(x, f8) eight at
// a time: columns 0, 1, n - 2 and n - 1 reflected, the interior in groups of eight, then the rest.
template <typename Put, typename PutGroup>
inline __attribute__((always_inline)) void filterRowWith(const int16_t* s, const int16_t kernel[5],
                                                         int n, Put put, PutGroup putGroup) {
  const Taps taps(kernel);
  put(0, tapQ15(kernel, s[2], s[1], s[0], s[1], s[2]));
  put(1, tapQ15(kernel, s[1], s[0], s[1], s[2], s[3]));
  int x = 2;
  for (; x + 8 <= n - 2; x += 8) {
    putGroup(x, tapQ15x8(taps, vld1q_s16(s + x - 2), vld1q_s16(s + x - 1), vld1q_s16(s + x),
                         vld1q_s16(s + x + 1), vld1q_s16(s + x + 2)));
  }
  for (; x < n - 2; ++x) {
    put(x, tapQ15(kernel, s[x - 2], s[x - 1], s[x], s[x + 1], s[x + 2]));
  }
  put(n - 2, tapQ15(kernel, s[n - 4], s[n - 3], s[n - 2], s[n - 1], s[n - 2]));
  put(n - 1, tapQ15(kernel, s[n - 3], s[n - 2], s[n - 1], s[n - 2], s[n - 3]));
}

}  // namespace

void filterRowQ15(const int16_t* src, const int16_t kernel[5], int n, int16_t* dst) {
  filterRowWith(
      src, kernel, n, [dst](int x, int16_t f) { dst[x] = f; },
      [dst](int x, int16x8_t f) { vst1q_s16(dst + x, f); });
}

void filterRowQ15SubtractFrom(const int16_t* src, const int16_t kernel[5], int n,
                              const uint8_t* p, uint8_t* dst) {
  filterRowWith(
      src, kernel, n,
      [p, dst](int x, int16_t f) { dst[x] = static_cast<uint8_t>(std::clamp(p[x] - f, 0, 255)); },
      [p, dst](int x, int16x8_t f) { storeSubtracted8(p + x, f, dst + x); });
}

}  // namespace kvrn
