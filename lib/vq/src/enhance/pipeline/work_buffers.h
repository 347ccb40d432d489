// The scratch rows and curve tables of the block tone kernels, allocated once per pipeline and
// referred to by a 64-bit handle (the holder's address; 0 means that there is no set).
#ifndef VQ_ENHANCE_PIPELINE_WORK_BUFFERS_H
#define VQ_ENHANCE_PIPELINE_WORK_BUFFERS_H

#include <cstddef>
#include <cstdint>

namespace kvrn {

constexpr size_t kWorkBufferAlign = 128;
// Each buffer of rows is a ring of eight rows: block row r uses row r mod 8.
constexpr size_t kWorkRingRows = 8;
constexpr size_t kKnotRowBytes = 64;  // 32 knot values, then 32 signed knot slopes
constexpr size_t kKnotTableBytes = 256 * kKnotRowBytes;  // one knot row per block weight

// Five 128-byte-aligned buffers, zero-filled when created, in this order.
struct WorkBufferSet {
  uint8_t* weightRows;
  uint8_t* blockGainRows;
  uint8_t* pixelRows;
  uint8_t* curveTable;
  uint8_t* ratioTable;
  // The width the rows were sized for; the drivers refuse wider frames rather than write past
  // their rows.
  uint32_t width;
};

// Distance in bytes between the rows of the weight and block-gain rings (one byte per block
// column) and of the pixel ring (one byte per column): rounded up to a multiple of 128.
size_t blockRingPitch(uint32_t width);
size_t pixelRingPitch(uint32_t width);

// The set for frames up to `width` columns, or 0 when any allocation failed (nothing is kept).
uint64_t allocWorkBufferSet(uint32_t width);
// Stores allocWorkBufferSet(width) through handle (when it is not null); true when non-zero. The
// height plays no part.
bool createWorkBuffers(uint32_t width, uint32_t height, uint64_t* handle);
// Frees the five buffers, then the holder; 1.
int freeWorkBufferSet(WorkBufferSet* set);
// 0 for the handle 0; otherwise frees the set and returns 1.
int releaseWorkBuffers(uint64_t handle);

// The holder behind a handle, or null for 0.
inline WorkBufferSet* workBufferSet(uint64_t handle) {
  return reinterpret_cast<WorkBufferSet*>(static_cast<uintptr_t>(handle));
}

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_WORK_BUFFERS_H
