#include "enhance/edge_filter/recursion_kernels.h"

#include "platform/neon.h"

namespace kvrn {
namespace {

// The step as NEON forms it: the weight widened to w * 128 makes the rounding doubling high half
// of its product with d exactly (w * d + 128) >> 8, and w * 128 <= 32640 never saturates.
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
inline int16x8_t stepTowards(int16x8_t x, int16x8_t neighbour, const uint8_t* w) {
  const int16x8_t weight = vreinterpretq_s16_u16(vshll_n_u8(vld1_u8(w), 7));
  return vaddq_s16(x, vqrdmulhq_s16(vsubq_s16(neighbour, x), weight));
}
#else
// pmulhrsw is that product too, and with a weight below 32768 it has no lane to correct.
inline int16x8_t stepTowards(int16x8_t x, int16x8_t neighbour, const uint8_t* w) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w));
  const __m128i weight = _mm_slli_epi16(_mm_cvtepu8_epi16(bytes), 7);
  const __m128i xv = simde_int16x8_to_m128i(x);
  const __m128i d = _mm_sub_epi16(simde_int16x8_to_m128i(neighbour), xv);
  return simde_int16x8_from_m128i(_mm_add_epi16(xv, _mm_mulhrs_epi16(d, weight)));
}
#endif

// Eight weight bytes squared, rounded, stored back; the same in every lane and in the scalar
// tail, so groups and remainder agree.
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
inline const uint8_t* squaredInPlace(uint8_t* w) {
  const uint8x8_t v = vld1_u8(w);
  vst1_u8(w, vrshrn_n_u16(vmull_u8(v, v), 8));
  return w;
}
#else
// SIMDe's widening multiply and narrowing go lane by lane; w * w + 128 fits 16 bits.
inline const uint8_t* squaredInPlace(uint8_t* w) {
  const __m128i v = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w)));
  const __m128i square =
      _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(v, v), _mm_set1_epi16(128)), 8);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(square, square));
  return w;
}
#endif

template <bool kSquare, typename Weight>
void lanePair(int16_t* x0, Weight* w0, int16_t* x1, Weight* w1, int elements) {
  if (elements < 2) return;
  constexpr int kL = 8;
  auto weights = [](Weight* w) -> const uint8_t* {
    if constexpr (kSquare) {
      return squaredInPlace(w);
    } else {
      return w;
    }
  };
  int16x8_t a = vld1q_s16(x0);
  int16x8_t b = vld1q_s16(x1);
  for (int j = 1; j < elements; ++j) {
    a = stepTowards(vld1q_s16(x0 + kL * j), a, weights(w0 + kL * (j - 1)));
    b = stepTowards(vld1q_s16(x1 + kL * j), b, weights(w1 + kL * (j - 1)));
    vst1q_s16(x0 + kL * j, a);
    vst1q_s16(x1 + kL * j, b);
  }
  for (int j = elements - 2; j >= 0; --j) {
    a = stepTowards(vld1q_s16(x0 + kL * j), a, w0 + kL * j);
    b = stepTowards(vld1q_s16(x1 + kL * j), b, w1 + kL * j);
    vst1q_s16(x0 + kL * j, a);
    vst1q_s16(x1 + kL * j, b);
  }
}

template <bool kSquare, typename Weight>
void towards(int16_t* x, const int16_t* neighbour, Weight* w, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint8_t* weights = w + i;
    if constexpr (kSquare) weights = squaredInPlace(w + i);
    vst1q_s16(x + i, stepTowards(vld1q_s16(x + i), vld1q_s16(neighbour + i), weights));
  }
  for (; i < n; ++i) {
    if constexpr (kSquare) w[i] = static_cast<uint8_t>((w[i] * w[i] + 128) >> 8);
    const auto d = static_cast<int16_t>(neighbour[i] - x[i]);
    x[i] = static_cast<int16_t>(x[i] + recursionStep(w[i], d));
  }
}

}  // namespace

void recurseLaneRowPair(int16_t* x0, const uint8_t* w0, int16_t* x1, const uint8_t* w1,
                        int elements) {
  lanePair<false>(x0, w0, x1, w1, elements);
}

void recurseLaneRowPairSquaring(int16_t* x0, uint8_t* w0, int16_t* x1, uint8_t* w1,
                                int elements) {
  lanePair<true>(x0, w0, x1, w1, elements);
}

void recurseTowards(int16_t* x, const int16_t* neighbour, const uint8_t* w, int n) {
  towards<false>(x, neighbour, w, n);
}

void recurseTowardsSquaring(int16_t* x, const int16_t* neighbour, uint8_t* w, int n) {
  towards<true>(x, neighbour, w, n);
}

}  // namespace kvrn
