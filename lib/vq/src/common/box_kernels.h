// Box-sum kernels: box sums from prefix sums and their normalisation to bytes, integral images
// for window statistics, and horizontal box means of float rows. Raw rows and element counts;
// nothing is allocated and no state is kept between calls. Outputs must not overlap the inputs.
// Whole groups go through NEON, the rest one at a time; where the two differ the comment says how.
// Borders reflect without repeating the edge element: v[-j] = v[j], v[n - 1 + j] = v[n - 1 - j].
#ifndef VQ_COMMON_BOX_KERNELS_H
#define VQ_COMMON_BOX_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace kvrn {

// dst[i] = rows[0][i] + ... + rows[count - 1][i]: the column sums of count byte rows (a row may
// be listed more than once). Exact below 2^32; groups and remainder give the same sums.
void sumRowsU8ToU32(const uint8_t* const* rows, int count, int n, uint32_t* dst);

// sums[i] += entering[i] - leaving[i], modulo 2^32: column sums of a window of rows moved down by
// one row. Groups and remainder give the same sums.
void slideColumnSums(const uint8_t* entering, const uint8_t* leaving, int n, uint32_t* sums);

// dst[i] = src[0] + ... + src[i] modulo 2^32, the inclusive prefix sums that boxFilterRow takes.
// dst may be src. Groups and remainder give the same sums.
void prefixSumRowS32(const int32_t* src, int n, int32_t* dst);

// dst[x] = v[x - r] + ... + v[x + r] (reflected, modulo 2^32) from prefix[i] = v[0] + ... + v[i].
// Needs n >= 2r + 1 and r >= 0; otherwise nothing is written. r = 0 gives v.
void boxFilterRow(const int32_t* prefix, int n, int radius, int32_t* dst);

// Box sum to byte: t = the low 16 bits, as a signed value, of src >> shift, then
// min(255, (t * gain + 0x4000) >> 15) with gain in Q15 and shift 0..31. Whole groups of eight
// round the shift (adding 2^(shift - 1)) and turn a negative result into 255; the last n mod 8
// elements truncate the shift and keep the low byte of a negative result. The caller keeps the
// shifted value and the gain below 32768.
void shiftGainToU8(const uint32_t* src, int n, int16_t gain, int shift, uint8_t* dst);

// Four rows of the inclusive integral image of src and of its squares, for the first
// floor(width / 8) * 8 columns of the rows src, src + srcStride, src + 2 * srcStride and
// src + 3 * srcStride. colSum / colSq hold, per column, the sums over every row already processed
// (zero before an image's first band) and are advanced by the four rows. Row sums restart at 0
// in the first column on every call. With width below 8 nothing is written; columns past the last
// group of 8 and a last band of fewer than four rows are the caller's to complete. Entries wrap
// modulo 2^32, so a window sum taken as a difference of four entries is exact below 2^32.
// Strides: srcStride in bytes, sumStride / sqStride in elements.
void integralSumSq(const uint8_t* src, int width, ptrdiff_t srcStride, int32_t* sumRows,
                   uint32_t* sqRows, ptrdiff_t sumStride, ptrdiff_t sqStride, int32_t* colSum,
                   uint32_t* colSq);

// Means of N x N windows from a row of column sums of N rows: dst[x] = the reflected horizontal
// sum of N values around x, taken left to right, over N * N. Interior groups of four (from x = h
// while x + 4 < n - h) multiply by the float 1 / (N * N) and may differ from a division in the
// last bit, and take subnormal values as zero; the first and last h outputs and those after the
// groups divide. Needs n >= N - 1; otherwise nothing is written.
void boxMean5F32(const float* src, int n, float* dst);
void boxMean7F32(const float* src, int n, float* dst);
void boxMean9F32(const float* src, int n, float* dst);

}  // namespace kvrn

#endif  // VQ_COMMON_BOX_KERNELS_H
