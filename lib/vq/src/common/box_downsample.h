// Box downsampling of byte images by 4 x 4 and 2 x 2 blocks: the row kernels and their whole-image
// loops. Raw rows and counts; nothing is allocated.
#ifndef VQ_COMMON_BOX_DOWNSAMPLE_H
#define VQ_COMMON_BOX_DOWNSAMPLE_H

#include <cstddef>
#include <cstdint>

namespace kvrn {

// dst[j] = (sum of the 4 x 4 bytes at columns 4j..4j+3 of rows src .. src + 3 * stride) >> 4, for
// j < count. Reads 4 * count bytes of each of the four rows.
void downsampleRow4x4(const uint8_t* src, ptrdiff_t stride, int count, uint8_t* dst);

// dst[j] = (((a + b) >> 1) + ((c + d) >> 1) + 1) >> 1, with a, b the bytes at columns 2j, 2j+1 of
// row src and c, d those of row src + stride, for j < count.
void downsampleRow2x2(const uint8_t* src, ptrdiff_t stride, int count, uint8_t* dst);

// Interleaved two-channel rows (V, U pairs): each channel of output pair j is the mean of that
// channel in pairs 2j, 2j + 1 of rows src and src + stride, rounded half to even (as the imaging
// library's INTER_AREA halving of two-channel images rounds), for j < pairs. Reads 4 * pairs bytes
// of each row, writes 2 * pairs.
void downsamplePairRow2x2(const uint8_t* src, ptrdiff_t stride, int pairs, uint8_t* dst);

// The row kernels over the top-left width x height area of src: (height / 4) rows of width / 4
// outputs (height / 2 rows of width / 2 for 2 x 2). Strides in bytes.
void downsampleImage4x4(const uint8_t* src, int width, int height, ptrdiff_t srcStride,
                        uint8_t* dst, ptrdiff_t dstStride);
void downsampleImage2x2(const uint8_t* src, int width, int height, ptrdiff_t srcStride,
                        uint8_t* dst, ptrdiff_t dstStride);

}  // namespace kvrn

#endif  // VQ_COMMON_BOX_DOWNSAMPLE_H
