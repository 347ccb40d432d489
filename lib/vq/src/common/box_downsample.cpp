/*
 * Shrinks byte images by averaging blocks, with NEON groups for the bulk of a row and a scalar
 * loop for the outputs left over. The image functions step through block rows and hand each to a
 * row kernel, which keeps no state between calls. Both loops of a kernel must round identically,
 * or a pixel's value would depend on whether its column falls in a group or in the tail. The three
 * kernels round differently, so they are not interchangeable.
 */
#include "common/box_downsample.h"

#include "platform/neon.h"

namespace kvrn {

void downsampleRow4x4(const uint8_t* src, ptrdiff_t stride, int count, uint8_t* dst) {
  const uint8_t* r0 = src;
  const uint8_t* r1 = src + stride;
  const uint8_t* r2 = src + 2 * stride;
  const uint8_t* r3 = src + 3 * stride;
  int j = 0;
  // A group consumes exactly 32 bytes per row for its 8 outputs, so the loads stay within 4 *
  // count bytes.
  for (; j + 8 <= count; j += 8) {
    const int x = 4 * j;
    // Pairs of columns summed over the four rows (at most 8 * 255, so 16 bits hold it).
    uint16x8_t lo = vpaddlq_u8(vld1q_u8(r0 + x));
    uint16x8_t hi = vpaddlq_u8(vld1q_u8(r0 + x + 16));
    lo = vpadalq_u8(lo, vld1q_u8(r1 + x));
    hi = vpadalq_u8(hi, vld1q_u8(r1 + x + 16));
    lo = vpadalq_u8(lo, vld1q_u8(r2 + x));
    hi = vpadalq_u8(hi, vld1q_u8(r2 + x + 16));
    lo = vpadalq_u8(lo, vld1q_u8(r3 + x));
    hi = vpadalq_u8(hi, vld1q_u8(r3 + x + 16));
    // Neighbouring pair sums join into sums of sixteen bytes, at most 4080, in column order: lo
    // yields outputs j to j + 3, hi the rest.
    const uint16x8_t sums = vcombine_u16(vpadd_u16(vget_low_u16(lo), vget_high_u16(lo)),
                                         vpadd_u16(vget_low_u16(hi), vget_high_u16(hi)));
    // The narrowing shift truncates like the tail's: a sum of 31 gives 1, and 4080 gives 255.
    vst1_u8(dst + j, vshrn_n_u16(sums, 4));
  }
  for (; j < count; ++j) {
    const int x = 4 * j;
    int sum = 0;
    for (int k = 0; k < 4; ++k) {
      sum += r0[x + k] + r1[x + k] + r2[x + k] + r3[x + k];
    }
    dst[j] = static_cast<uint8_t>(sum >> 4);
  }
}

void downsampleRow2x2(const uint8_t* src, ptrdiff_t stride, int count, uint8_t* dst) {
  const uint8_t* r0 = src;
  const uint8_t* r1 = src + stride;
  int j = 0;
  for (; j + 16 <= count; j += 16) {
    const uint8x16x2_t top = vld2q_u8(r0 + 2 * j);
    const uint8x16x2_t bottom = vld2q_u8(r1 + 2 * j);
    // Halving each row rounds down, and averaging the two rows rounds up. Rows 0, 1 and 0, 1 give
    // 0 and 0, hence 0, where rounding the four-byte sum once would give 1.
    const uint8x16_t mean = vrhaddq_u8(vhaddq_u8(top.val[0], top.val[1]),
                                       vhaddq_u8(bottom.val[0], bottom.val[1]));
    vst1q_u8(dst + j, mean);
  }
  for (; j < count; ++j) {
    const int x = 2 * j;
    const int a = (r0[x] + r0[x + 1]) >> 1;
    const int c = (r1[x] + r1[x + 1]) >> 1;
    dst[j] = static_cast<uint8_t>((a + c + 1) >> 1);
  }
}

void downsamplePairRow2x2(const uint8_t* src, ptrdiff_t stride, int pairs, uint8_t* dst) {
  const uint8_t* r0 = src;
  const uint8_t* r1 = src + stride;
  const uint16x8_t one = vdupq_n_u16(1);
  // The column sums of input pairs k .. k + 7 give output pairs k / 2 .. k / 2 + 3: even and odd
  // pairs apart (pairs as 32-bit lanes), added, then (s + 1 + bit 2 of s) >> 2, which is s / 4
  // with halves going to the even neighbour.
  const auto outputPairs = [&](uint16x8_t first, uint16x8_t second) {
    const uint32x4x2_t parted =
        vuzpq_u32(vreinterpretq_u32_u16(first), vreinterpretq_u32_u16(second));
    const uint16x8_t sum =
        vaddq_u16(vreinterpretq_u16_u32(parted.val[0]), vreinterpretq_u16_u32(parted.val[1]));
    // This bit only matters on ties: s = 2 gives 3 >> 2 = 0, while s = 6 gives 8 >> 2 = 2.
    const uint16x8_t even = vandq_u16(vshrq_n_u16(sum, 2), one);
    return vmovn_u16(vshrq_n_u16(vaddq_u16(vaddq_u16(sum, one), even), 2));
  };
  int j = 0;
  for (; j + 8 <= pairs; j += 8) {
    const uint8x16_t top0 = vld1q_u8(r0 + 4 * j), top1 = vld1q_u8(r0 + 4 * j + 16);
    const uint8x16_t bottom0 = vld1q_u8(r1 + 4 * j), bottom1 = vld1q_u8(r1 + 4 * j + 16);
    const uint8x8_t low = outputPairs(vaddl_u8(vget_low_u8(top0), vget_low_u8(bottom0)),
                                      vaddl_u8(vget_high_u8(top0), vget_high_u8(bottom0)));
    const uint8x8_t high = outputPairs(vaddl_u8(vget_low_u8(top1), vget_low_u8(bottom1)),
                                       vaddl_u8(vget_high_u8(top1), vget_high_u8(bottom1)));
    vst1q_u8(dst + 2 * j, vcombine_u8(low, high));
  }
  for (; j < pairs; ++j) {
    for (int c = 0; c < 2; ++c) {
      const int x = 4 * j + c;
      // Same-channel bytes lie two apart, hence x and x + 2.
      const int s = r0[x] + r0[x + 2] + r1[x] + r1[x + 2];
      dst[2 * j + c] = static_cast<uint8_t>((s + 1 + ((s >> 2) & 1)) >> 2);
    }
  }
}

void downsampleImage4x4(const uint8_t* src, int width, int height, ptrdiff_t srcStride,
                        uint8_t* dst, ptrdiff_t dstStride) {
  // Integer division drops an incomplete last block: a height of 10 gives two output rows and
  // leaves rows 8 and 9 unread.
  for (int y = 0; y < height / 4; ++y) {
    downsampleRow4x4(src + 4 * y * srcStride, srcStride, width / 4, dst + y * dstStride);
  }
}

void downsampleImage2x2(const uint8_t* src, int width, int height, ptrdiff_t srcStride,
                        uint8_t* dst, ptrdiff_t dstStride) {
  for (int y = 0; y < height / 2; ++y) {
    downsampleRow2x2(src + 2 * y * srcStride, srcStride, width / 2, dst + y * dstStride);
  }
}

}  // namespace kvrn
