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

}  // namespace

void recurseLaneRowPair(int16_t* x0, const uint8_t* w0, int16_t* x1, const uint8_t* w1,
                        int elements) {
  if (elements < 2) return;
  constexpr int kL = 8;
  int16x8_t a = vld1q_s16(x0);
  int16x8_t b = vld1q_s16(x1);
  for (int j = 1; j < elements; ++j) {
    a = stepTowards(vld1q_s16(x0 + kL * j), a, w0 + kL * (j - 1));
    b = stepTowards(vld1q_s16(x1 + kL * j), b, w1 + kL * (j - 1));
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

void recurseTowards(int16_t* x, const int16_t* neighbour, const uint8_t* w, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    vst1q_s16(x + i, stepTowards(vld1q_s16(x + i), vld1q_s16(neighbour + i), w + i));
  }
  for (; i < n; ++i) {
    const auto d = static_cast<int16_t>(neighbour[i] - x[i]);
    x[i] = static_cast<int16_t>(x[i] + recursionStep(w[i], d));
  }
}

}  // namespace kvrn
