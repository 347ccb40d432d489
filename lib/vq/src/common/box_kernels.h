// Box-sum kernels: integral images for window statistics.
// Raw rows and element counts; nothing is allocated and no state is kept between calls.
#ifndef VQ_COMMON_BOX_KERNELS_H
#define VQ_COMMON_BOX_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace kvrn {

// Four rows of the inclusive integral image of src and of its squares, for the first
// floor(width / 8) * 8 columns of the rows src, src + srcStride, src + 2 * srcStride and
// src + 3 * srcStride. colSum / colSq hold, per column, the sums over every row already processed
// (zero before an image's first band) and are advanced by the four rows. Row sums restart at 0
// in the first column on every call. With width below 8 nothing is written; columns past the last
// group of 8 and a last band of fewer than four rows are the caller's to complete. Entries wrap
// modulo 2^32, so a window sum taken as a difference of four entries is exact below 2^32.
// Outputs must not overlap the inputs. Strides: srcStride in bytes, sumStride / sqStride in
// elements.
void integralSumSq(const uint8_t* src, int width, ptrdiff_t srcStride, int32_t* sumRows,
                   uint32_t* sqRows, ptrdiff_t sumStride, ptrdiff_t sqStride, int32_t* colSum,
                   uint32_t* colSq);

}  // namespace kvrn

#endif  // VQ_COMMON_BOX_KERNELS_H
