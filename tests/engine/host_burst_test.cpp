/*
 * Checks how the host's plane pointers, strides and metadata arrays become the burst the engine
 * works on. Planes are wrapped in place, while rectangles, usable flags and sharpness are
 * converted from floats, except for frame 0, which gets fixed or measured values. The last test
 * pins down which pointers have to be present for a given frame count.
 */
#include "engine/host_burst.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/gradient_energy.h"
#include "support/synthetic_burst.h"

namespace kvrn {
namespace {

using test::SyntheticBurst;

// The planes in the result point into b's buffers, so b has to outlive it.
HostBurst wrap(const SyntheticBurst& b) {
  return wrapHostBurst(b.frameCount, b.colourY.data(), b.colourUV.data(), b.width, b.height,
                       b.strideY, b.strideUV, b.colourMeta.data(), b.monoY.data(), b.monoWidth,
                       b.monoHeight, b.monoStride, b.monoMeta.data());
}

TEST(HostBurst, WrapsThePlanesWithoutCopying) {
  // Stride 0 means packed rows: 64 bytes for luma, 64 for chroma (32 pairs of two bytes) and 70
  // for mono. A stride of 80 is taken as given for all three.
  for (unsigned stride : {0u, 80u}) {
    const SyntheticBurst b(2, 64, 48, 70, 50, stride, stride, stride);
    const HostBurst burst = wrap(b);
    ASSERT_EQ(burst.colourYFrames.size(), 2u);
    const size_t packedY = 64, packedUV = 64, packedMono = 70;
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(burst.colourYFrames[i].data, b.colourY[i]);
      EXPECT_EQ(burst.colourUVFrames[i].data, b.colourUV[i]);
      EXPECT_EQ(burst.monoFrames[i].data, b.monoY[i]);
      EXPECT_EQ(burst.colourYFrames[i].step[0], stride ? stride : packedY);
      EXPECT_EQ(burst.colourUVFrames[i].step[0], stride ? stride : packedUV);
      EXPECT_EQ(burst.monoFrames[i].step[0], stride ? stride : packedMono);
    }
    EXPECT_EQ(burst.colourYFrames[0].size(), cv::Size(64, 48));
    EXPECT_EQ(burst.colourUVFrames[0].size(), cv::Size(32, 24));
    EXPECT_EQ(burst.colourUVFrames[0].type(), CV_8UC2);
    EXPECT_EQ(burst.monoFrames[0].size(), cv::Size(70, 50));
  }
}

TEST(HostBurst, FrameZeroIgnoresItsMetadata) {
  const SyntheticBurst clean(1, 64, 48, 320, 200);
  SyntheticBurst b(1, 64, 48, 320, 200);
  // Each of these values would show if it were used: a small rectangle, a flag of 0, a NaN and a
  // sharpness of 999.
  b.colourMetaData[0] = {5, 6, 7, 8, 0};
  b.monoMetaData[0] = {std::nanf(""), 1, 2, 3, 0, 999};
  const HostBurst burst = wrap(b);
  EXPECT_EQ(burst.colourRects[0], cv::Rect(0, 0, 64, 48));
  EXPECT_EQ(burst.monoRects[0], cv::Rect(0, 0, 320, 200));
  EXPECT_TRUE(burst.usableFlags[0]);
  const float measured = static_cast<float>(gradientEnergy(burst.monoFrames[0], 16, 160));
  EXPECT_GT(measured, 0.0f);
  EXPECT_EQ(burst.sharpnessValues[0], measured);
}

TEST(HostBurst, LaterFramesTakeFlagsRectanglesAndSharpnessFromTheMetadata) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  SyntheticBurst b(5, 64, 48, 64, 48);
  // Four rectangle numbers come first, then the flag, then for mono the sharpness. Fractions are
  // cut towards zero (10.9 gives 10, -0.5 gives 0), large values stop at 2^30 in either direction,
  // and NaN becomes 0. A flag of 2 counts as set.
  b.colourMetaData[1] = {10.9f, -0.5f, 40.99f, 30.0f, 1};
  b.monoMetaData[1] = {-10.9f, 0.5f, 3e9f, -3e9f, 2, 42.5f};
  b.colourMetaData[2] = {nan, inf, -inf, 1.0f, 0};  // colour flag 0
  b.monoMetaData[3][4] = 0;                         // mono flag 0
  b.colourMetaData[4][4] = -0.0f;                   // negative zero is zero
  const HostBurst burst = wrap(b);

  EXPECT_EQ(burst.colourRects[1], cv::Rect(10, 0, 40, 30));
  EXPECT_EQ(burst.monoRects[1], cv::Rect(-10, 0, 1 << 30, -(1 << 30)));
  EXPECT_EQ(burst.colourRects[2], cv::Rect(0, 1 << 30, -(1 << 30), 1));
  EXPECT_EQ(burst.sharpnessValues[1], 42.5f);
  // A mono flag of 0 makes frame 3 unusable but does not clear its sharpness.
  EXPECT_EQ(burst.sharpnessValues[3], 103.0f);
  // A frame needs both flags: frame 2 fails on colour, frame 3 on mono and frame 4 on the negative
  // zero.
  const std::vector<bool> usable = {true, true, false, false, false};
  EXPECT_EQ(burst.usableFlags, usable);
}

TEST(HostBurst, ReadableOnlyWithEveryPointerItReads) {
  SyntheticBurst b(2, 16, 8, 16, 8);
  // Captures b by reference, so the pointers cleared below add up from one check to the next.
  const auto readable = [&](unsigned count) {
    return hostBurstReadable(count, b.colourY.data(), b.colourUV.data(), b.colourMeta.data(),
                             b.monoY.data(), b.monoMeta.data());
  };
  EXPECT_TRUE(readable(2));
  EXPECT_FALSE(readable(0));
  b.colourMeta[0] = nullptr;  // frame 0's metadata is never read
  EXPECT_TRUE(readable(2));
  b.monoMeta[1] = nullptr;
  EXPECT_FALSE(readable(2));
  // With a count of 1 the missing metadata of frame 1 no longer matters.
  EXPECT_TRUE(readable(1));
  b.colourUV[0] = nullptr;
  EXPECT_FALSE(readable(1));
  EXPECT_FALSE(hostBurstReadable(1, nullptr, b.colourUV.data(), nullptr, b.monoY.data(), nullptr));
  EXPECT_TRUE(
      hostBurstReadable(1, b.colourY.data(), b.colourY.data(), nullptr, b.monoY.data(), nullptr));
}

}  // namespace
}  // namespace kvrn
