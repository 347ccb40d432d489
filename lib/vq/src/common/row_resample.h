// Small resampling kernels over single rows: 4x linear upsampling in fixed point, decimation,
// halving and doubling of byte rows, 2x2 and 4x4 box means to float. The destination must not
// overlap a source. Borders reflect without repeating the edge element.
#ifndef VQ_COMMON_ROW_RESAMPLE_H
#define VQ_COMMON_ROW_RESAMPLE_H

#include <cstdint>

namespace kvrn {

constexpr int16_t saturateToInt16(int32_t v) {
  return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

// The vertical half of a 4x bilinear upsampling: rows weighted (4, 0), (3, 1), (2, 2), (1, 3) of
// two consecutive low-resolution rows a and b.
void interpolateRows4x(const int16_t* a, const int16_t* b, int n, int32_t* o0, int32_t* o1,
                       int32_t* o2, int32_t* o3);

// The horizontal half: 4n outputs, output 4i + p at input position i + p / 4, the total weight 16
// of both halves divided out with rounding and the result saturated to 16 bits.
void interpolateRow4x(const int32_t* x, int n, int16_t* dst);

// dst[j] = src[j * step] for j < ceil(n / step).
void decimateRow(const uint8_t* src, int n, int step, uint8_t* dst);

// ceil(n / 2) pair means (rounding down) of n source bytes.
void halveRow(const uint8_t* src, int n, uint8_t* dst);

// n outputs from ceil(n / 2) source bytes: each source byte followed by its mean with the next.
void doubleRow(const uint8_t* src, int n, uint8_t* dst);

// Each of n source bytes twice: dst[2i] = dst[2i + 1] = src[i] (one weight for a V, U pair).
void repeatBytes2(const uint8_t* src, int n, uint8_t* dst);

// Box means of 2 or 4 whole rows of n source columns: ceil(n / 2) or ceil(n / 4) outputs.
void boxDown2x2ToFloat(const uint8_t* row0, const uint8_t* row1, int n, float* dst);
void boxDown4x4ToFloat(const uint8_t* row0, const uint8_t* row1, const uint8_t* row2,
                       const uint8_t* row3, int n, float* dst);
void boxDown2x2U16ToFloat(const uint16_t* row0, const uint16_t* row1, int n, float* dst);
void boxDown4x4U16ToFloat(const uint16_t* row0, const uint16_t* row1, const uint16_t* row2,
                          const uint16_t* row3, int n, float* dst);

}  // namespace kvrn

#endif  // VQ_COMMON_ROW_RESAMPLE_H
