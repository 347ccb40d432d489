/*
 * Builds recursion weights from edge differences in two steps and squares them. edgeDistanceRow
 * forms a saturated 16-bit distance e + f * d, scales it by the guide when there is one, and
 * splits it into two byte rows; shiftWeights takes such a high byte as a rounding right shift.
 * Scalar loops finish each row with the vector loops' rounding.
 */
#include "enhance/edge_weight_kernels.h"

#include <algorithm>

#include "platform/neon.h"

namespace kvrn {
namespace {

constexpr int kMaxShift = 10;  // from 2^10 on every weight byte rounds to 0

}  // namespace

void edgeDistanceRow(const uint8_t* d, int n, uint16_t e, uint8_t f, const int16_t* guide,
                     uint8_t* low, uint8_t* high) {
  const uint16x8_t ev = vdupq_n_u16(e);
  const uint8x8_t fv = vdup_n_u8(f);
  const uint16x8_t maxS16 = vdupq_n_u16(32767);
  int i = 0;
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
    int dist = std::min(e + f * d[i], 65535);
    if (guide != nullptr) dist = (guide[i] * std::min(dist, 32767) + 16384) >> 15;
    // Without a guide, e = 100, f = 10 and d = 20 give 300, stored as low 44 and high 1.
    low[i] = static_cast<uint8_t>(dist & 0xFF);
    high[i] = static_cast<uint8_t>(dist >> 8);
  }
}

void shiftWeights(const uint8_t* v, const uint8_t* high, int n, uint8_t* w) {
  const uint8x16_t maxShift = vdupq_n_u8(kMaxShift);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    // Unclamped, a high byte of 255 would read as -1 and negate to a left shift.
    const int8x16_t shift =
        vnegq_s8(vreinterpretq_s8_u8(vminq_u8(vld1q_u8(high + i), maxShift)));
    vst1q_u8(w + i, vrshlq_u8(vld1q_u8(v + i), shift));
  }
  for (; i < n; ++i) {
    const int s = std::min<int>(high[i], kMaxShift);
    w[i] = s == 0 ? v[i] : static_cast<uint8_t>((v[i] + (1 << (s - 1))) >> s);
  }
}

void squareWeights(uint8_t* w, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint8x8_t x = vld1_u8(w + i);
    vst1_u8(w + i, vrshrn_n_u16(vmull_u8(x, x), 8));
  }
  // 255 becomes 254, so even the largest weight shrinks with every squaring.
  for (; i < n; ++i) w[i] = static_cast<uint8_t>((w[i] * w[i] + 128) >> 8);
}

}  // namespace kvrn
