// Moving pixels into and out of the edge-aware filter's lane layout: eight byte rows (or four
// rows of byte pairs) interleaved element by element, the Q7 widening and its narrowing. Raw
// rows and counts; nothing is allocated. Whole groups of 8 elements go through NEON, the rest one
// at a time, with the same results.
#ifndef VQ_ENHANCE_EDGE_FILTER_LANE_KERNELS_H
#define VQ_ENHANCE_EDGE_FILTER_LANE_KERNELS_H

#include <cstdint>

namespace kvrn {

// dst[8j + k] = rows[k][j] for j < n.
void interleaveRows8(const uint8_t* const rows[8], int n, uint8_t* dst);
#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
// x86 only: interleaveRows8 and widenToQ7 in one step, dst[8j + k] = rows[k][j] * 128, without
// the byte row between them.
void interleaveRows8ToQ7(const uint8_t* const rows[8], int n, int16_t* dst);
// x86 only: the edge differences of eight row pairs interleaved in one step, dst[8j + k] =
// |a[k][j] - b[k][j]|, without the difference rows between them.
void interleaveAbsDiffRows8(const uint8_t* const a[8], const uint8_t* const b[8], int n,
                            uint8_t* dst);
// x86 only: narrowFromQ7 and the extraction of every lane in one step, dst[k][j] =
// (src[8j + k] + 64) >> 7 clamped to 0..255, for j < n.
void narrowLanesFromQ7(const int16_t* src, int n, uint8_t* const dst[8]);
#endif
// dst[8j + 2k + c] = rows[k][2j + c] for n pairs j.
void interleavePairRows4(const uint8_t* const rows[4], int n, uint8_t* dst);
// dst[j] = src[8j + lane] for j < n.
void extractLane(const uint8_t* src, int lane, int n, uint8_t* dst);
// dst[2j + c] = src[8j + 2 * pairLane + c] for n pairs j.
void extractPairLane(const uint8_t* src, int pairLane, int n, uint8_t* dst);

// dst[2x] = dst[2x + 1] = |a[2x] - b[2x]| for x < n: a luma edge row at every second pixel as
// the same difference for V and U. Reads a and b only up to element 2n - 2.
void subsampledAbsDiffPairs(const uint8_t* a, const uint8_t* b, int n, uint8_t* dst);

// dst[i] = src[i / 4] for i < n: a guide row brought up to the plane's pixels (or pairs).
void repeatBytes4(const uint8_t* src, int n, uint8_t* dst);

// dst[i] = src[i] * 128.
void widenToQ7(const uint8_t* src, int n, int16_t* dst);
// dst[i] = (src[i] + 64) >> 7 clamped to 0..255.
void narrowFromQ7(const int16_t* src, int n, uint8_t* dst);

}  // namespace kvrn

#endif  // VQ_ENHANCE_EDGE_FILTER_LANE_KERNELS_H
