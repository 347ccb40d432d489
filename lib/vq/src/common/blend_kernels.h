// Weighted sums of byte rows with Q8 weights (256 = 1.0): vertical blends of three or five rows and
// a horizontal 3-tap filter. Products are summed in 16 bits and rounded by 128 before the shift
// by 8; for weights summing to at most 256 the result is exact and below 256. (Above that the
// 16-bit sum wraps; whole groups of eight then saturate the rounded value at 255 where the last
// n mod 8 elements keep its low byte.) Raw rows and counts; nothing is allocated.
#ifndef VQ_COMMON_BLEND_KERNELS_H
#define VQ_COMMON_BLEND_KERNELS_H

#include <cstdint>

namespace kvrn {

// dst[i] = (w0 a[i] + w1 b[i] + w2 c[i] + 128) >> 8. dst may be any of the inputs.
void blend3U8(const uint8_t* weights, const uint8_t* a, const uint8_t* b, const uint8_t* c, int n,
              uint8_t* dst);

// dst[i] = (w0 a[i] + w1 b[i] + w2 c[i] + w3 d[i] + w4 e[i] + 128) >> 8. dst may be any input.
void blend5U8(const uint8_t* weights, const uint8_t* a, const uint8_t* b, const uint8_t* c,
              const uint8_t* d, const uint8_t* e, int n, uint8_t* dst);

// dst[x] = (w0 src[x - 1] + w1 src[x] + w2 src[x + 1] + 128) >> 8, reflected at both ends without
// repeating the edge element. Needs n >= 2 (otherwise nothing is written) and dst apart from src.
void filter3TapU8(const uint8_t* weights, const uint8_t* src, int n, uint8_t* dst);

}  // namespace kvrn

#endif  // VQ_COMMON_BLEND_KERNELS_H
