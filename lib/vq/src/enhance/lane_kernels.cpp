/*
 * Converts between plain byte rows and lane rows, in which element j is the eight adjacent bytes
 * from 8 * j, one per lane. The interleave functions build elements from eight rows or from four
 * rows of byte pairs, and the extract functions take one lane or pair back out. Vector loops move
 * eight elements at a time and scalar loops finish, so nothing past element n - 1 is touched.
 */
#include "enhance/lane_kernels.h"

#include "platform/neon.h"

namespace kvrn {

void interleaveRows8(const uint8_t* const rows[8], int n, uint8_t* dst) {
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    // Byte pairs (row 2m, row 2m + 1) as 16-bit values, stored four-way interleaved.
    uint16x8x4_t pairs;
    for (int m = 0; m < 4; ++m) {
      // Zipping gives a0 b0 a1 b1 and so on; storing the four pair vectors interleaved then puts
      // byte j of rows 0 to 7 side by side.
      const uint8x8x2_t z = vzip_u8(vld1_u8(rows[2 * m] + j), vld1_u8(rows[2 * m + 1] + j));
      pairs.val[m] = vreinterpretq_u16_u8(vcombine_u8(z.val[0], z.val[1]));
    }
    vst4q_u16(reinterpret_cast<uint16_t*>(dst + 8 * j), pairs);
  }
  for (; j < n; ++j) {
    for (int k = 0; k < 8; ++k) dst[8 * j + k] = rows[k][j];
  }
}

void interleavePairRows4(const uint8_t* const rows[4], int n, uint8_t* dst) {
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    uint8x16x4_t pairs;
    for (int k = 0; k < 4; ++k) pairs.val[k] = vld1q_u8(rows[k] + 2 * j);
    uint16x8x4_t words;
    for (int k = 0; k < 4; ++k) words.val[k] = vreinterpretq_u16_u8(pairs.val[k]);
    vst4q_u16(reinterpret_cast<uint16_t*>(dst + 8 * j), words);
  }
  for (; j < n; ++j) {
    for (int k = 0; k < 4; ++k) {
      dst[8 * j + 2 * k] = rows[k][2 * j];
      dst[8 * j + 2 * k + 1] = rows[k][2 * j + 1];
    }
  }
}

void extractLane(const uint8_t* src, int lane, int n, uint8_t* dst) {
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    const uint16x8x4_t words = vld4q_u16(reinterpret_cast<const uint16_t*>(src + 8 * j));
    const uint16x8_t pair = words.val[lane / 2];
    // The even lane is the low byte of its 16-bit pair and the odd lane the high byte: lane 5 is
    // the high byte of word 2.
    vst1_u8(dst + j, lane % 2 == 0 ? vmovn_u16(pair) : vshrn_n_u16(pair, 8));
  }
  for (; j < n; ++j) dst[j] = src[8 * j + lane];
}

void extractPairLane(const uint8_t* src, int pairLane, int n, uint8_t* dst) {
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    const uint16x8x4_t words = vld4q_u16(reinterpret_cast<const uint16_t*>(src + 8 * j));
    vst1q_u8(dst + 2 * j, vreinterpretq_u8_u16(words.val[pairLane]));
  }
  for (; j < n; ++j) {
    dst[2 * j] = src[8 * j + 2 * pairLane];
    dst[2 * j + 1] = src[8 * j + 2 * pairLane + 1];
  }
}

void widenToQ7(const uint8_t* src, int n, int16_t* dst) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    vst1q_s16(dst + i, vreinterpretq_s16_u16(vshll_n_u8(vld1_u8(src + i), 7)));
  }
  for (; i < n; ++i) dst[i] = static_cast<int16_t>(src[i] * 128);
}

void narrowFromQ7(const int16_t* src, int n, uint8_t* dst) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    vst1_u8(dst + i, vqrshrun_n_s16(vld1q_s16(src + i), 7));
  }
  for (; i < n; ++i) {
    // Filtered values can leave the byte range: 32767 rounds to 256 and is cut to 255, and -65
    // gives -1 and is cut to 0.
    const int v = (src[i] + 64) >> 7;
    dst[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

}  // namespace kvrn
