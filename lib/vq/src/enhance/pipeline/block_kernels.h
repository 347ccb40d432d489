// Row kernels of the block tone blend: every 8 elements of a row share one entry of a per-block
// row (a curve index, a blend weight or a chroma gain). Raw rows and unsigned counts; nothing is
// allocated. Each kernel has a vector core for long rows, then finishes in groups of 8 and then
// element by element, all with the same arithmetic. Each group is read before it is written, so
// dst may be a source row.
#ifndef VQ_ENHANCE_PIPELINE_BLOCK_KERNELS_H
#define VQ_ENHANCE_PIPELINE_BLOCK_KERNELS_H

#include <cstdint>

namespace kvrn {

// dst[i] = the low 8 bits of (t.values[k] * 8 + t.slopes[k] * f + 4) >> 3 (arithmetic shift),
// with t the knot row index[i >> 3] of table (64 bytes a row), k = src[i] >> 3, f = src[i] & 7.
// Not clamped, unlike applyCompactLut: rows blended from non-decreasing curves stay in range.
void applyCompactLutMulti(const uint8_t* src, uint32_t n, const uint8_t* index,
                          const uint8_t* table, uint8_t* dst);

// applyCompactLutMulti over eight rows that share one index row; nothing when n is 0.
void applyCompactLutMulti8Rows(const uint8_t* src, uint32_t n, uint32_t srcStride,
                               const uint8_t* index, const uint8_t* table, uint32_t dstStride,
                               uint8_t* dst);

// dst[i] = b[i] + (((a[i] - b[i]) * weight[i >> 3] + 128) >> 8): weight 0 gives b, 255 gives a
// when a - b lies in -127..128 and one level short of it otherwise.
void lerpRowPerBlock(const uint8_t* a, const uint8_t* b, uint32_t n, const uint8_t* weight,
                     uint8_t* dst);

// dst[i] = sat8(((src[i] - 128) * gain[i >> 3] + 16) >> 5) + 128 with signed Q5 gains (32 keeps
// the byte, 128 stays 128 under any gain).
void applyChromaGainPerBlock(const uint8_t* src, uint32_t n, const int8_t* gain, uint8_t* dst);

// The same with gain[i & ~1]: both bytes of a V, U pair take the gain at the pair's even position.
void applyChromaGainPerPair(const uint8_t* src, uint32_t n, const int8_t* gain, uint8_t* dst);

namespace detail {

// The kernels as written against the NEON layer, which the ARM build uses. x86 builds use faster
// code with the same bytes; the tests hold both to the models.
void applyCompactLutMultiNeon(const uint8_t* src, uint32_t n, const uint8_t* index,
                              const uint8_t* table, uint8_t* dst);
void applyCompactLutMulti8RowsNeon(const uint8_t* src, uint32_t n, uint32_t srcStride,
                                   const uint8_t* index, const uint8_t* table, uint32_t dstStride,
                                   uint8_t* dst);
void lerpRowPerBlockNeon(const uint8_t* a, const uint8_t* b, uint32_t n, const uint8_t* weight,
                         uint8_t* dst);
void applyChromaGainPerBlockNeon(const uint8_t* src, uint32_t n, const int8_t* gain,
                                 uint8_t* dst);
void applyChromaGainPerPairNeon(const uint8_t* src, uint32_t n, const int8_t* gain, uint8_t* dst);

}  // namespace detail

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_BLOCK_KERNELS_H
