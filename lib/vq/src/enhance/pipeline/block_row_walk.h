// What the three block tone drivers share: the walk over 8x8 block rows of an NV21 frame, their
// scratch rows in the work-buffer rings, and the compact curves they map through.
#ifndef VQ_ENHANCE_PIPELINE_BLOCK_ROW_WALK_H
#define VQ_ENHANCE_PIPELINE_BLOCK_ROW_WALK_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/lut_kernels.h"
#include "enhance/pipeline/block_kernels.h"
#include "enhance/pipeline/work_buffers.h"

namespace kvrn {

// The rows of one block row: chroma rows 4r .. min(4r + 4, h / 2) - 1 and the luma rows above
// them. The chroma plane of an odd height has h / 2 rows rounded down, so the last luma row is
// left alone rather than paired with a chroma row that is not there.
struct BlockRowSpan {
  uint32_t chromaBegin, chromaEnd, lumaBegin, lumaEnd;
  bool empty() const { return chromaBegin >= chromaEnd; }
  uint32_t lumaRows() const { return lumaEnd - lumaBegin; }
};

inline BlockRowSpan blockRowSpan(uint32_t r, uint32_t height) {
  const uint32_t begin = 4 * r;
  const uint32_t end = std::max(begin, std::min(begin + 4, height / 2));
  return {begin, end, 2 * begin, 2 * end};
}

inline uint32_t blockColumns(uint32_t width) { return (width + 7) / 8; }
inline uint32_t blockRows(uint32_t height) { return (height + 7) / 8; }
// The bytes of a chroma row: whole V, U pairs only (an odd width has floor(w / 2) of them).
inline uint32_t chromaRowBytes(uint32_t width) { return width & ~1u; }

template <typename T>
T* planeRow(T* plane, uint32_t stride, uint32_t y) {
  return plane + static_cast<size_t>(y) * stride;
}

// Row r mod 8 of a ring of eight rows, pitch bytes apart.
inline uint8_t* ringRow(uint8_t* ring, size_t pitch, uint32_t r) {
  return ring + (r % kWorkRingRows) * pitch;
}

// The set behind a handle when it can hold rows of `width`, else null (the driver then writes
// nothing and returns 0).
inline WorkBufferSet* workBuffersFor(uint64_t handle, uint32_t width) {
  WorkBufferSet* set = workBufferSet(handle);
  return set != nullptr && width <= set->width ? set : nullptr;
}

struct CompactCurve {
  explicit CompactCurve(const uint8_t* table) { compactLut256(table, values, slopes); }
  uint8_t values[32];
  int8_t slopes[32];
};

// Block weights of one block row: the ramp curve over its row of the base image.
inline void blockWeights(const uint8_t* baseRow, uint32_t blockCount, const CompactCurve& ramp,
                         uint8_t* weights) {
  applyCompactLut(baseRow, static_cast<int>(blockCount), ramp.values, ramp.slopes, weights);
}

// Block chroma gains: the gain curve over the block weights, limited to 127 because the result
// is read as a signed Q5 gain (a table byte above 127 would invert the chroma).
inline void blockGains(const uint8_t* weights, uint32_t blockCount, const CompactCurve& gain,
                       int8_t* gains) {
  uint8_t* mapped = reinterpret_cast<uint8_t*>(gains);
  applyCompactLut(weights, static_cast<int>(blockCount), gain.values, gain.slopes, mapped);
  for (uint32_t c = 0; c < blockCount; ++c) mapped[c] = std::min<uint8_t>(mapped[c], 127);
}

// Every luma row of a block row through the curve row of its block's weight; a whole block row
// in one pass over its block columns.
inline void mapBlockRowLuma(const uint8_t* src, uint32_t srcStride, uint32_t width,
                            const BlockRowSpan& span, const uint8_t* weights,
                            const uint8_t* curveTable, uint8_t* dst, uint32_t dstStride) {
  if (span.lumaRows() == kWorkRingRows) {
    applyCompactLutMulti8Rows(src, width, srcStride, weights, curveTable, dstStride, dst);
    return;
  }
  for (uint32_t j = 0; j < span.lumaRows(); ++j) {
    applyCompactLutMulti(planeRow(src, srcStride, j), width, weights, curveTable,
                         planeRow(dst, dstStride, j));
  }
}

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_BLOCK_ROW_WALK_H
