/*
 * Creates work buffer sets over a range of widths, reaches each through its integer handle and
 * checks pitches, alignment, zeroing and release. A handle leads to the set, the set to its five
 * buffers, and the handle is given back last.
 */
#include "enhance/pipeline/work_buffers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace kvrn {
namespace {

TEST(WorkBuffers, SetHoldsFiveAlignedZeroedBuffersOfItsWidth) {
  // The widths sit around block and alignment edges: 1024 columns make 128 blocks and just fill a
  // 128-byte pitch, while 1025 make 129 and need at least 256.
  for (uint32_t width : {0u, 1u, 8u, 1000u, 1024u, 1025u, 4000u}) {
    uint64_t handle = 0;
    ASSERT_TRUE(createWorkBuffers(width, 17, &handle));
    ASSERT_NE(handle, 0u);
    const WorkBufferSet* set = workBufferSet(handle);
    EXPECT_EQ(set->width, width);
    EXPECT_EQ(blockRingPitch(width) % 128, 0u);
    EXPECT_GE(blockRingPitch(width), (width + 7) / 8);
    EXPECT_EQ(pixelRingPitch(width) % 128, 0u);
    EXPECT_GE(pixelRingPitch(width), width);
    struct Buffer {
      uint8_t* data;
      size_t bytes;
    };
    const Buffer buffers[] = {{set->weightRows, 8 * blockRingPitch(width)},
                              {set->blockGainRows, 8 * blockRingPitch(width)},
                              {set->pixelRows, 8 * pixelRingPitch(width)},
                              {set->curveTable, kKnotTableBytes},
                              {set->ratioTable, kKnotTableBytes}};
    for (const Buffer& b : buffers) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % 128, 0u) << width;
      for (size_t i = 0; i < b.bytes; ++i) {
        ASSERT_EQ(b.data[i], 0) << "width " << width << " byte " << i;
      }
      std::memset(b.data, 0xFF, b.bytes);  // the whole extent is ours (ASan checks it)
    }
    EXPECT_EQ(releaseWorkBuffers(handle), 1);
  }
}

TEST(WorkBuffers, HandleZeroMeansNoSet) {
  EXPECT_EQ(releaseWorkBuffers(0), 0);
  EXPECT_EQ(workBufferSet(0), nullptr);
  EXPECT_FALSE(createWorkBuffers(64, 64, nullptr));
  // Allocation returns a handle but the matching free takes the set's pointer, so the handle is
  // resolved first.
  const uint64_t handle = allocWorkBufferSet(64);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(freeWorkBufferSet(workBufferSet(handle)), 1);
}

}  // namespace
}  // namespace kvrn
