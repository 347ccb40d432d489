// Element-wise row kernels: n elements of a and b into dst. Each group is read before it is
// written, so dst may be a or b itself wherever the element types match (running sums do this).
// Whole groups go through NEON, the last n mod group elements one at a time; where the two paths
// could differ the comment says how.
#ifndef VQ_COMMON_ROW_ARITH_H
#define VQ_COMMON_ROW_ARITH_H

#include <cstdint>

namespace kvrn {

// Wrapping 32-bit sums and differences.
void addRowsS32(const int32_t* a, const int32_t* b, int n, int32_t* dst);
void subRowsS32(const int32_t* a, const int32_t* b, int n, int32_t* dst);

// Whole groups take subnormal operands and results as zero (NEON float arithmetic does); the
// remainder keeps them. Likewise subtractProduct.
void addRowsF32(const float* a, const float* b, int n, float* dst);

// a + b saturated to -32768..32767.
void addRowsS16Sat(const int16_t* a, const int16_t* b, int n, int16_t* dst);

// a + b and a - b clamped to 0..255. Groups of eight form the result in 16 bits (wrapping) before
// the clamp, the remainder in 32 bits; they agree while |b| <= 32512.
void addRowU8S16Sat(const uint8_t* a, const int16_t* b, int n, uint8_t* dst);
void subRowU8S16Sat(const uint8_t* a, const int16_t* b, int n, uint8_t* dst);

void subRowsU8ToS16(const uint8_t* a, const uint8_t* b, int n, int16_t* dst);
void absDiffRowsU8(const uint8_t* a, const uint8_t* b, int n, uint8_t* dst);
// (a + b) >> 1.
void averageRowsU8(const uint8_t* a, const uint8_t* b, int n, uint8_t* dst);
// (a * b) >> 8: b as a Q8 weight.
void multiplyU8Q8(const uint8_t* a, const uint8_t* b, int n, uint8_t* dst);
void multiplyU8ToU16(const uint8_t* a, const uint8_t* b, int n, uint16_t* dst);
// Q15 product (a * b + 0x4000) >> 15; -32768 * -32768 gives 32767.
void multiplyQ15Saturate(const int16_t* a, const int16_t* b, int n, int16_t* dst);
// a - b * c with the product rounded to float first (never fused).
void subtractProduct(const float* a, const float* b, const float* c, int n, float* dst);

// b + (((a - b) * w + 128) >> 8) with a per-pixel Q8 weight w; stays between a and b, w = 0 gives
// b exactly. dst may also be w.
void lerpRowPerPixel(const uint8_t* a, const uint8_t* b, int n, const uint8_t* w, uint8_t* dst);

}  // namespace kvrn

#endif  // VQ_COMMON_ROW_ARITH_H
