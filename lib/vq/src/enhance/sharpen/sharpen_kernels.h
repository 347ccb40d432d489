// Row kernels of the Laplacian sharpening: the 4-neighbour Laplacian of a byte row and the two
// passes of a 5-tap Q15 filter over 16-bit rows. Borders are reflected without repeating the edge
// element. Every result is exact integer arithmetic, so whole groups (NEON) and the remaining and
// border elements (scalar) give the same values.
#ifndef VQ_ENHANCE_SHARPEN_SHARPEN_KERNELS_H
#define VQ_ENHANCE_SHARPEN_SHARPEN_KERNELS_H

#include <cstdint>

namespace kvrn {

// dst[x] = above[x] + below[x] + row[x - 1] + row[x + 1] - 4 row[x], in -1020..1020; column -1 is
// column 1 and column n is column n - 2. n >= 2. Interior columns in groups of eight.
void laplacianRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, int n,
                  int16_t* dst);

// dst[x] = sat16((sum over k of kernel[k] rows[k][x] + 0x4000) >> 15) with 32-bit sums, which
// inputs within +-13107 never overflow (the sharpening's rows stay within +-5100). Groups of eight
// columns (two halves of four 32-bit products).
void filterColumnsQ15(const int16_t* const rows[5], const int16_t kernel[5], int n, int16_t* dst);

// The same filter along the row, same input range: dst[x] from src[x - 2] .. src[x + 2], columns
// reflected (-1 is 1, -2 is 2, n is n - 2, n + 1 is n - 3). n >= 4; dst must not be src. Columns
// 2 .. n - 3 in groups of eight, the four border columns scalar.
void filterRowQ15(const int16_t* src, const int16_t kernel[5], int n, int16_t* dst);

// The row filter and the sharpening's last step in one pass: dst[x] = sat_u8(p[x] - f[x]) with f
// the filterRowQ15 result. The groups form the difference in 16 bits (the filter's results stay
// within +-25500 for the sharpening's rows, where it is exact), the other columns in int. dst may
// be p.
void filterRowQ15SubtractFrom(const int16_t* src, const int16_t kernel[5], int n,
                              const uint8_t* p, uint8_t* dst);

}  // namespace kvrn

#endif  // VQ_ENHANCE_SHARPEN_SHARPEN_KERNELS_H
