/*
 * Filters one row of bytes in three runs: up to two elements at the left edge singly, groups of
 * eight while all taps stay inside the row, then the rest singly.
 */
#include "enhance/pipeline/filter_row5_to16.h"

#include <algorithm>

#include "common/reflect_index.h"
#include "platform/neon.h"

namespace kvrn {

namespace {

inline uint16_t filteredAt(const uint8_t* kernel, const uint8_t* src, int n, int i) {
  uint16_t sum = 0;
  for (int t = 0; t < 5; ++t) {
    sum = static_cast<uint16_t>(sum + kernel[t] * src[reflectIndex(i + t - 2, n)]);
  }
  // The sum is widened to int before 32 is added, so the rounding cannot wrap: weights totalling
  // 256 over a flat 255 give 65280, then 1020.
  return static_cast<uint16_t>((sum + 32) >> 6);
}

}  // namespace

void filterRow5To16(const uint8_t* kernel, const uint8_t* src, int n, uint16_t* dst) {
  const int head = std::min(n, 2);
  int i = 0;
  for (; i < head; ++i) dst[i] = filteredAt(kernel, src, n, i);
  uint8x8_t k[5];
  for (int t = 0; t < 5; ++t) k[t] = vdup_n_u8(kernel[t]);
  // A group of eight reads up to src[i + 9], which lies before the last element's neighbours.
  for (; i + 8 <= n - 2; i += 8) {
    uint16x8_t sum = vmull_u8(vld1_u8(src + i - 2), k[0]);
    for (int t = 1; t < 5; ++t) sum = vmlal_u8(sum, vld1_u8(src + i - 2 + t), k[t]);
    vst1q_u16(dst + i, vrshrq_n_u16(sum, 6));
  }
  for (; i < n; ++i) dst[i] = filteredAt(kernel, src, n, i);
}

}  // namespace kvrn
