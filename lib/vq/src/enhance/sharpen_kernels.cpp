/*
 * Each call turns row pointers supplied by the caller into one output row and keeps no state. The
 * two tap helpers hold the filter arithmetic, one scalar and one eight columns wide, and the
 * filters only choose which elements feed the five taps. Vertical borders are left to the caller,
 * while the horizontal ones are written out as statements around the loops. Rounding or saturation
 * must change in both tap helpers together.
 */
#include "enhance/sharpen_kernels.h"

#include <cstdint>

#include "platform/neon.h"

namespace kvrn {

namespace {

int16_t saturateS16(int32_t v) {
  return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

// The scalar form of one tap (the header's range keeps the sum within 32 bits).
int16_t tapQ15(const int16_t k[5], int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  // Five products of 13107 and -32768 reach 2147450880 in magnitude, so adding 0x4000 still fits.
  // Halves round upwards: a sum of 0x4000 gives 1, and -0x4000 gives 0.
  return saturateS16((k[0] * a + k[1] * b + k[2] * c + k[3] * d + k[4] * e + 0x4000) >> 15);
}

int laplacianAt(const uint8_t* above, const uint8_t* row, const uint8_t* below, int left, int x,
                int right) {
  return above[x] + below[x] + row[left] + row[right] - 4 * row[x];
}

int16x8_t tapQ15x8(const int16_t k[5], int16x8_t a, int16x8_t b, int16x8_t c, int16x8_t d,
                   int16x8_t e) {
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

}  // namespace

void laplacianRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, int n,
                  int16_t* dst) {
  dst[0] = static_cast<int16_t>(laplacianAt(above, row, below, 1, 0, 1));
  int x = 1;
  // The right-neighbour load ends at row[x + 8], hence the bound n - 1: n = 10 gives one group,
  // columns 1 to 8.
  for (; x + 8 <= n - 1; x += 8) {
    const uint16x8_t vertical = vaddl_u8(vld1_u8(above + x), vld1_u8(below + x));
    const uint16x8_t horizontal = vaddl_u8(vld1_u8(row + x - 1), vld1_u8(row + x + 1));
    // Four bytes sum to at most 1020, so reading the lanes as signed changes no value.
    const int16x8_t neighbours = vreinterpretq_s16_u16(vaddq_u16(vertical, horizontal));
    const int16x8_t centre = vreinterpretq_s16_u16(vshll_n_u8(vld1_u8(row + x), 2));
    vst1q_s16(dst + x, vsubq_s16(neighbours, centre));
  }
  for (; x < n - 1; ++x) {
    dst[x] = static_cast<int16_t>(laplacianAt(above, row, below, x - 1, x, x + 1));
  }
  dst[n - 1] = static_cast<int16_t>(laplacianAt(above, row, below, n - 2, n - 1, n - 2));
}

void filterColumnsQ15(const int16_t* const rows[5], const int16_t kernel[5], int n,
                      int16_t* dst) {
  int x = 0;
  // A column is loaded from all five rows before it is stored, so dst may be one of the rows.
  for (; x + 8 <= n; x += 8) {
    vst1q_s16(dst + x, tapQ15x8(kernel, vld1q_s16(rows[0] + x), vld1q_s16(rows[1] + x),
                                vld1q_s16(rows[2] + x), vld1q_s16(rows[3] + x),
                                vld1q_s16(rows[4] + x)));
  }
  for (; x < n; ++x) {
    dst[x] = tapQ15(kernel, rows[0][x], rows[1][x], rows[2][x], rows[3][x], rows[4][x]);
  }
}

void filterRowQ15(const int16_t* src, const int16_t kernel[5], int n, int16_t* dst) {
  const int16_t* s = src;
  dst[0] = tapQ15(kernel, s[2], s[1], s[0], s[1], s[2]);
  dst[1] = tapQ15(kernel, s[1], s[0], s[1], s[2], s[3]);
  int x = 2;
  // The last load ends at s[x + 9], which the bound keeps at or below s[n - 1].
  for (; x + 8 <= n - 2; x += 8) {
    vst1q_s16(dst + x, tapQ15x8(kernel, vld1q_s16(s + x - 2), vld1q_s16(s + x - 1),
                                vld1q_s16(s + x), vld1q_s16(s + x + 1), vld1q_s16(s + x + 2)));
  }
  for (; x < n - 2; ++x) {
    dst[x] = tapQ15(kernel, s[x - 2], s[x - 1], s[x], s[x + 1], s[x + 2]);
  }
  // With n = 4 both loops are skipped and dst[2] starts at s[0]; a smaller n would index before
  // the row.
  dst[n - 2] = tapQ15(kernel, s[n - 4], s[n - 3], s[n - 2], s[n - 1], s[n - 2]);
  dst[n - 1] = tapQ15(kernel, s[n - 3], s[n - 2], s[n - 1], s[n - 2], s[n - 3]);
}

}  // namespace kvrn
