#include "common/box_kernels.h"

#include "platform/neon.h"

namespace kvrn {
namespace {

// Rows of a 4 x 4 block in, its columns out.
inline void transpose4x4(uint32x4_t& r0, uint32x4_t& r1, uint32x4_t& r2, uint32x4_t& r3) {
  const uint32x4x2_t t01 = vtrnq_u32(r0, r1);
  const uint32x4x2_t t23 = vtrnq_u32(r2, r3);
  r0 = vcombine_u32(vget_low_u32(t01.val[0]), vget_low_u32(t23.val[0]));
  r1 = vcombine_u32(vget_low_u32(t01.val[1]), vget_low_u32(t23.val[1]));
  r2 = vcombine_u32(vget_high_u32(t01.val[0]), vget_high_u32(t23.val[0]));
  r3 = vcombine_u32(vget_high_u32(t01.val[1]), vget_high_u32(t23.val[1]));
}

// One half group (four columns) of one quantity. v0..v3 are the band rows' values, column
// lanes; column holds the accumulators and run the four rows' running sums (row lanes). Returns
// the four band rows of the integral, column lanes.
struct Band {
  uint32x4_t r0, r1, r2, r3;
};

inline Band integrateHalf(uint16x4_t v0, uint16x4_t v1, uint16x4_t v2, uint16x4_t v3,
                          uint32x4_t& column, uint32x4_t& run) {
  uint32x4_t c0 = vaddw_u16(column, v0);
  uint32x4_t c1 = vaddw_u16(c0, v1);
  uint32x4_t c2 = vaddw_u16(c1, v2);
  uint32x4_t c3 = vaddw_u16(c2, v3);
  column = c3;
  transpose4x4(c0, c1, c2, c3);
  Band out;
  run = vaddq_u32(run, c0);
  out.r0 = run;
  run = vaddq_u32(run, c1);
  out.r1 = run;
  run = vaddq_u32(run, c2);
  out.r2 = run;
  run = vaddq_u32(run, c3);
  out.r3 = run;
  transpose4x4(out.r0, out.r1, out.r2, out.r3);
  return out;
}

inline void storeBand(uint32_t* dst, ptrdiff_t stride, const Band& band) {
  vst1q_u32(dst, band.r0);
  vst1q_u32(dst + stride, band.r1);
  vst1q_u32(dst + 2 * stride, band.r2);
  vst1q_u32(dst + 3 * stride, band.r3);
}

}  // namespace

void integralSumSq(const uint8_t* src, int width, ptrdiff_t srcStride, int32_t* sumRows,
                   uint32_t* sqRows, ptrdiff_t sumStride, ptrdiff_t sqStride, int32_t* colSum,
                   uint32_t* colSq) {
  // Sums are kept unsigned: the integral is defined modulo 2^32.
  uint32_t* const sums = reinterpret_cast<uint32_t*>(sumRows);
  uint32_t* const columnSums = reinterpret_cast<uint32_t*>(colSum);
  uint32x4_t sumRun = vdupq_n_u32(0);
  uint32x4_t sqRun = vdupq_n_u32(0);
  for (int x = 0; x + 8 <= width; x += 8) {
    const uint8x8_t p0 = vld1_u8(src + x);
    const uint8x8_t p1 = vld1_u8(src + srcStride + x);
    const uint8x8_t p2 = vld1_u8(src + 2 * srcStride + x);
    const uint8x8_t p3 = vld1_u8(src + 3 * srcStride + x);
    const uint16x8_t v0 = vmovl_u8(p0);
    const uint16x8_t v1 = vmovl_u8(p1);
    const uint16x8_t v2 = vmovl_u8(p2);
    const uint16x8_t v3 = vmovl_u8(p3);
    const uint16x8_t q0 = vmull_u8(p0, p0);
    const uint16x8_t q1 = vmull_u8(p1, p1);
    const uint16x8_t q2 = vmull_u8(p2, p2);
    const uint16x8_t q3 = vmull_u8(p3, p3);
    for (int half = 0; half < 2; ++half) {
      const int c = x + 4 * half;
      uint32x4_t column = vld1q_u32(columnSums + c);
      uint32x4_t columnSq = vld1q_u32(colSq + c);
      Band sum, sq;
      if (half == 0) {
        sum = integrateHalf(vget_low_u16(v0), vget_low_u16(v1), vget_low_u16(v2),
                            vget_low_u16(v3), column, sumRun);
        sq = integrateHalf(vget_low_u16(q0), vget_low_u16(q1), vget_low_u16(q2),
                           vget_low_u16(q3), columnSq, sqRun);
      } else {
        sum = integrateHalf(vget_high_u16(v0), vget_high_u16(v1), vget_high_u16(v2),
                            vget_high_u16(v3), column, sumRun);
        sq = integrateHalf(vget_high_u16(q0), vget_high_u16(q1), vget_high_u16(q2),
                           vget_high_u16(q3), columnSq, sqRun);
      }
      vst1q_u32(columnSums + c, column);
      vst1q_u32(colSq + c, columnSq);
      storeBand(sums + c, sumStride, sum);
      storeBand(sqRows + c, sqStride, sq);
    }
  }
}

}  // namespace kvrn
