#include "enhance/edge_filter/recursion_kernels.h"

#include "enhance/edge_filter/edge_weight_kernels.h"
#include "platform/neon.h"

namespace kvrn {
namespace {

// How many times each weight is squared (as squaredWeight): kSquarings when that is 0 or more,
// the run-time count otherwise.
template <int kSquarings>
inline int powerCount(int squarings) {
  return kSquarings >= 0 ? kSquarings : squarings;
}

// The step as NEON forms it: the weight widened to w * 128 makes the rounding doubling high half
// of its product with d exactly (w * d + 128) >> 8, and w * 128 <= 32640 never saturates.
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
template <int kSquarings>
inline int16x8_t stepTowards(int16x8_t x, int16x8_t neighbour, const uint8_t* w, int squarings) {
  uint8x8_t v = vld1_u8(w);
  for (int k = 0; k < powerCount<kSquarings>(squarings); ++k) {
    v = vrshrn_n_u16(vmull_u8(v, v), 8);
  }
  const int16x8_t weight = vreinterpretq_s16_u16(vshll_n_u8(v, 7));
  return vaddq_s16(x, vqrdmulhq_s16(vsubq_s16(neighbour, x), weight));
}
#else
// pmulhrsw is that product too, and with a weight below 32768 it has no lane to correct. The
// squares stay in 16-bit lanes, where w * w + 128 fits.
template <int kSquarings>
inline int16x8_t stepTowards(int16x8_t x, int16x8_t neighbour, const uint8_t* w, int squarings) {
  __m128i v = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w)));
  for (int k = 0; k < powerCount<kSquarings>(squarings); ++k) {
    v = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(v, v), _mm_set1_epi16(128)), 8);
  }
  const __m128i weight = _mm_slli_epi16(v, 7);
  const __m128i xv = simde_int16x8_to_m128i(x);
  const __m128i d = _mm_sub_epi16(simde_int16x8_to_m128i(neighbour), xv);
  return simde_int16x8_from_m128i(_mm_add_epi16(xv, _mm_mulhrs_epi16(d, weight)));
}
#endif

template <int kSquarings>
void lanePair(int16_t* x0, const uint8_t* w0, int16_t* x1, const uint8_t* w1, int elements,
              int squarings) {
  if (elements < 2) return;
  constexpr int kL = 8;
  int16x8_t a = vld1q_s16(x0);
  int16x8_t b = vld1q_s16(x1);
  for (int j = 1; j < elements; ++j) {
    a = stepTowards<kSquarings>(vld1q_s16(x0 + kL * j), a, w0 + kL * (j - 1), squarings);
    b = stepTowards<kSquarings>(vld1q_s16(x1 + kL * j), b, w1 + kL * (j - 1), squarings);
    vst1q_s16(x0 + kL * j, a);
    vst1q_s16(x1 + kL * j, b);
  }
  for (int j = elements - 2; j >= 0; --j) {
    a = stepTowards<kSquarings>(vld1q_s16(x0 + kL * j), a, w0 + kL * j, squarings);
    b = stepTowards<kSquarings>(vld1q_s16(x1 + kL * j), b, w1 + kL * j, squarings);
    vst1q_s16(x0 + kL * j, a);
    vst1q_s16(x1 + kL * j, b);
  }
}

template <int kSquarings>
void towards(int16_t* x, const int16_t* neighbour, const uint8_t* w, int n, int squarings,
             const int16_t* nextX, const uint8_t* nextW) {
  int i = 0;
  auto group = [&](int at) {
    vst1q_s16(x + at, stepTowards<kSquarings>(vld1q_s16(x + at), vld1q_s16(neighbour + at),
                                              w + at, squarings));
  };
  // One cache line of the next row's values (and half a line of its weights) asked for every
  // four groups, spread over the row: a burst of them at its start would overrun the misses the
  // core can keep in flight.
  constexpr int kLineValues = 32;
  if (nextX != nullptr) {
    for (; i + kLineValues <= n; i += kLineValues) {
      __builtin_prefetch(nextX + i);
      __builtin_prefetch(nextW + i);
      for (int k = 0; k < kLineValues; k += 8) group(i + k);
    }
  }
  for (; i + 8 <= n; i += 8) group(i);
  for (; i < n; ++i) {
    uint8_t weight = w[i];
    for (int k = 0; k < powerCount<kSquarings>(squarings); ++k) weight = squaredWeight(weight);
    const auto d = static_cast<int16_t>(neighbour[i] - x[i]);
    x[i] = static_cast<int16_t>(x[i] + recursionStep(weight, d));
  }
}

}  // namespace

// The filter's usual iteration counts get loops of their own; the rest count at run time.
void recurseLaneRowPair(int16_t* x0, const uint8_t* w0, int16_t* x1, const uint8_t* w1,
                        int elements, int squarings) {
  switch (squarings) {
    case 0: return lanePair<0>(x0, w0, x1, w1, elements, 0);
    case 1: return lanePair<1>(x0, w0, x1, w1, elements, 1);
    case 2: return lanePair<2>(x0, w0, x1, w1, elements, 2);
    default: return lanePair<-1>(x0, w0, x1, w1, elements, squarings);
  }
}

void recurseTowards(int16_t* x, const int16_t* neighbour, const uint8_t* w, int n,
                    int squarings, const int16_t* nextX, const uint8_t* nextW) {
  switch (squarings) {
    case 0: return towards<0>(x, neighbour, w, n, 0, nextX, nextW);
    case 1: return towards<1>(x, neighbour, w, n, 1, nextX, nextW);
    case 2: return towards<2>(x, neighbour, w, n, 2, nextX, nextW);
    default: return towards<-1>(x, neighbour, w, n, squarings, nextX, nextW);
  }
}

}  // namespace kvrn
