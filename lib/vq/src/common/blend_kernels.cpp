#include "common/blend_kernels.h"

#include "platform/neon.h"

namespace kvrn {
namespace {

// The remainder's rounding and shift in 16 bits: a wrapped sum keeps its low byte.
inline uint8_t roundedByte(int sum) {
  return static_cast<uint8_t>(static_cast<uint16_t>(sum + 128) >> 8);
}

// Sum of Rows rows, row r weighted by weights[r]. Every row of a group is loaded before the
// group is stored, so dst may be one of the rows.
template <int Rows>
void blendRows(const uint8_t* weights, const uint8_t* const (&rows)[Rows], int n, uint8_t* dst) {
  uint8x8_t w[Rows];
  for (int r = 0; r < Rows; ++r) {
    w[r] = vdup_n_u8(weights[r]);
  }
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint16x8_t sum = vmull_u8(vld1_u8(rows[0] + i), w[0]);
    for (int r = 1; r < Rows; ++r) {
      sum = vmlal_u8(sum, vld1_u8(rows[r] + i), w[r]);
    }
    vst1_u8(dst + i, vqrshrn_n_u16(sum, 8));
  }
  for (; i < n; ++i) {
    int sum = 0;
    for (int r = 0; r < Rows; ++r) {
      sum += weights[r] * rows[r][i];
    }
    dst[i] = roundedByte(sum);
  }
}

}  // namespace

void blend3U8(const uint8_t* weights, const uint8_t* a, const uint8_t* b, const uint8_t* c, int n,
              uint8_t* dst) {
  const uint8_t* const rows[3] = {a, b, c};
  blendRows<3>(weights, rows, n, dst);
}

void blend5U8(const uint8_t* weights, const uint8_t* a, const uint8_t* b, const uint8_t* c,
              const uint8_t* d, const uint8_t* e, int n, uint8_t* dst) {
  const uint8_t* const rows[5] = {a, b, c, d, e};
  blendRows<5>(weights, rows, n, dst);
}

void filter3TapU8(const uint8_t* weights, const uint8_t* src, int n, uint8_t* dst) {
  if (n < 2) {
    return;
  }
  const int outer = weights[0] + weights[2];
  const int centre = weights[1];
  // At each end both outer taps read the one inner neighbour.
  dst[0] = roundedByte(outer * src[1] + centre * src[0]);
  dst[n - 1] = roundedByte(outer * src[n - 2] + centre * src[n - 1]);
  const uint8x8_t w0 = vdup_n_u8(weights[0]);
  const uint8x8_t w1 = vdup_n_u8(weights[1]);
  const uint8x8_t w2 = vdup_n_u8(weights[2]);
  int x = 1;
  for (; x + 8 <= n - 1; x += 8) {
    uint16x8_t sum = vmull_u8(vld1_u8(src + x - 1), w0);
    sum = vmlal_u8(sum, vld1_u8(src + x), w1);
    sum = vmlal_u8(sum, vld1_u8(src + x + 1), w2);
    vst1_u8(dst + x, vqrshrn_n_u16(sum, 8));
  }
  for (; x < n - 1; ++x) {
    dst[x] = roundedByte(weights[0] * src[x - 1] + weights[1] * src[x] + weights[2] * src[x + 1]);
  }
}

}  // namespace kvrn
