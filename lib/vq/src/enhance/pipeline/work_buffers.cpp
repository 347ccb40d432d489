/*
 * Allocates and frees the scratch memory of the block tone kernels as one set, passed around as an
 * integer handle. The two pitch functions use the same rounding as the allocation, so eight rows
 * at that pitch fill a ring exactly. A set is either complete or not handed out at all, and
 * whoever holds the handle must release it once.
 */
#include "enhance/pipeline/work_buffers.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kvrn {
namespace {

constexpr uint64_t roundUpToAlign(uint64_t bytes) {
  // Rounds up to a multiple of 128: 128 stays 128, 129 becomes 256.
  return (bytes + kWorkBufferAlign - 1) / kWorkBufferAlign * kWorkBufferAlign;
}

// A zeroed, aligned block, or null. Sizes are worked out in 64 bits so that a huge width fails
// here instead of wrapping on a 32-bit target; an empty buffer still gets one aligned block.
uint8_t* allocZeroed(uint64_t bytes) {
  const uint64_t size = bytes == 0 ? kWorkBufferAlign : roundUpToAlign(bytes);
  if (size > SIZE_MAX) return nullptr;
  void* p = nullptr;
  if (posix_memalign(&p, kWorkBufferAlign, static_cast<size_t>(size)) != 0) return nullptr;
  std::memset(p, 0, static_cast<size_t>(size));
  return static_cast<uint8_t*>(p);
}

}  // namespace

size_t blockRingPitch(uint32_t width) {
  // A partly covered block counts as a whole one: 1921 columns make 241 blocks and a pitch of 256.
  return static_cast<size_t>(roundUpToAlign((uint64_t{width} + 7) / 8));
}

size_t pixelRingPitch(uint32_t width) { return static_cast<size_t>(roundUpToAlign(width)); }

uint64_t allocWorkBufferSet(uint32_t width) {
  // The braces null the pointers.
  auto* set = new (std::nothrow) WorkBufferSet{};
  if (set == nullptr) return 0;
  const uint64_t blockRows = kWorkRingRows * roundUpToAlign((uint64_t{width} + 7) / 8);
  const uint64_t pixelRows = kWorkRingRows * roundUpToAlign(width);
  set->weightRows = allocZeroed(blockRows);
  set->blockGainRows = allocZeroed(blockRows);
  set->pixelRows = allocZeroed(pixelRows);
  set->curveTable = allocZeroed(kKnotTableBytes);
  set->ratioTable = allocZeroed(kKnotTableBytes);
  set->width = width;
  // Checked once after all five attempts; freeing a partial set works because free ignores null.
  if (!set->weightRows || !set->blockGainRows || !set->pixelRows || !set->curveTable ||
      !set->ratioTable) {
    freeWorkBufferSet(set);
    return 0;
  }
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(set));
}

bool createWorkBuffers(uint32_t width, uint32_t /*height*/, uint64_t* handle) {
  if (handle == nullptr) return false;
  *handle = allocWorkBufferSet(width);
  return *handle != 0;
}

// The set must not be null, as its members are read before it is deleted.
int freeWorkBufferSet(WorkBufferSet* set) {
  std::free(set->weightRows);
  std::free(set->blockGainRows);
  std::free(set->pixelRows);
  std::free(set->curveTable);
  std::free(set->ratioTable);
  delete set;
  return 1;
}

int releaseWorkBuffers(uint64_t handle) {
  if (handle == 0) return 0;
  return freeWorkBufferSet(workBufferSet(handle));
}

}  // namespace kvrn
