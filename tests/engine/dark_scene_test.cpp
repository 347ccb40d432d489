/*
 * Puts bursts whose mono frame 0 is nearly black through the exported calls and checks that colour
 * frame 0 comes back unchanged instead of a fused picture. Init decides this and fills either the
 * pass-through planes or the merged mono frame, which the tests read from the engine object. The
 * output size is then set on that object before the process call, and deinit ends each run.
 * Buffers start as 0xEE, so a byte written outside the picture shows up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/impl.h"
#include "support/calibration_text.h"
#include "support/log_capture.h"
#include "support/synthetic_burst.h"
#include "vantoril.h"

namespace kvrn {
namespace {

using test::SyntheticBurst;

void init(VantorilProcess& p, const SyntheticBurst& b) {
  const std::string text = test::calibrationText();
  p._6e9YUjdsEf(b.frameCount, b.colourY.data(), b.colourUV.data(), b.width, b.height, b.strideY,
                b.strideUV, b.colourMeta.data(), b.monoY.data(), b.monoWidth, b.monoHeight,
                b.monoStride, b.monoMeta.data(), text.data(), static_cast<unsigned>(text.size()),
                0, 0, 0.0f, 0.5f, -1.0f, 0.95f, 0.004f, 0.9f);
}

// Mono frame 0 filled with one level; the other frames keep their bright content.
void fillMonoFrame0(SyntheticBurst& b, unsigned char level) {
  // A stride of 0 stands for packed rows, as in the first test here, where the step becomes the
  // mono width of 64.
  const unsigned step = b.monoStride == 0 ? b.monoWidth : b.monoStride;
  for (unsigned r = 0; r < b.monoHeight; ++r) {
    std::fill_n(b.monoYData[0].begin() + static_cast<long>(r * step), b.monoWidth, level);
  }
}

struct DarkCase {
  const char* name;
  unsigned monoHeight;
  unsigned char level;
  bool dark;
};

// The limit is a mean of 10, itself not dark. At 50 rows the quarter image has 13 rows, one of
// them 0, so level 11 averages 11 * 12 / 13, about 10.15, and stays just on the bright side.
const DarkCase kDarkCases[] = {
    {"mean 9", 48, 9, true},
    {"mean exactly 10", 48, 10, false},
    {"mean 11", 48, 11, false},
    // 50 rows: the quarter image's last row covers a partial block and is 0, so level 10 gives a
    // mean of 10 * 12 / 13.
    {"level 10 with a zero last quarter row", 50, 10, true},
    {"level 11 with a zero last quarter row", 50, 11, false},
};

TEST(DarkScene, MeanBelowTenPassesColourFrame0Through) {
  for (const DarkCase& c : kDarkCases) {
    SCOPED_TRACE(c.name);
    // Input strides 72 and 70 differ from the output strides 80 and 66 below, so a copy that mixes
    // them up shifts its rows and fails the comparison.
    SyntheticBurst burst(2, 64, 48, 64, c.monoHeight, 72, 70, 0);
    fillMonoFrame0(burst, c.level);
    test::LogCapture quiet;
    VantorilProcess p;
    init(p, burst);
    ASSERT_NE(p.impl, nullptr);
    EXPECT_EQ(!p.impl->passThroughY.empty(), c.dark);
    EXPECT_EQ(!p.impl->passThroughUV.empty(), c.dark);
    EXPECT_EQ(p.impl->mergedMono.empty(), c.dark);
    if (!c.dark) {
      // The continue skips the deinit at the end of the loop body, so the bright cases need their
      // own.
      p._n3CLqZqB74();
      continue;
    }

    // The engine keeps its own copy: the host may reuse its input buffers after init.
    const SyntheticBurst original = burst;
    // Had init kept only the host's pointers, the output would now be all 1 and 2 instead of the
    // saved content.
    std::fill(burst.colourYData[0].begin(), burst.colourYData[0].end(), 1);
    std::fill(burst.colourUVData[0].begin(), burst.colourUVData[0].end(), 2);

    p.outHeight = 48;
    p.outWidth = 64;
    std::vector<unsigned char> outY(80 * 48, 0xEE), outUV(66 * 24, 0xEE);
    unsigned x = 9, y = 9, w = 9, h = 9;
    ASSERT_EQ(p._w992DfTESf(outY.data(), outUV.data(), 80, 66, x, y, w, h), 1);
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 0u);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 48u);
    for (unsigned r = 0; r < 48; ++r) {
      for (unsigned col = 0; col < 80; ++col) {
        const unsigned char expected =
            col < 64 ? original.colourYData[0][r * 72 + col] : static_cast<unsigned char>(0xEE);
        ASSERT_EQ(outY[r * 80 + col], expected) << "luma " << col << "," << r;
      }
    }
    for (unsigned r = 0; r < 24; ++r) {
      for (unsigned col = 0; col < 66; ++col) {
        // Columns count bytes here: 32 interleaved pairs fill 64 bytes, and the last two of each
        // 66-byte row must stay untouched.
        const unsigned char expected =
            col < 64 ? original.colourUVData[0][r * 70 + col] : static_cast<unsigned char>(0xEE);
        ASSERT_EQ(outUV[r * 66 + col], expected) << "chroma " << col << "," << r;
      }
    }
    // Every call gives the same result.
    std::vector<unsigned char> again(outY.size(), 0xEE);
    ASSERT_EQ(p._w992DfTESf(again.data(), outUV.data(), 80, 66, x, y, w, h), 1);
    EXPECT_EQ(again, outY);
    p._n3CLqZqB74();
  }
}

// The copy reaches the host only through planes of the colour frames' size: into others the call
// reports nothing and leaves them as they were.
TEST(DarkScene, PlanesOfAnotherSizeGetNothing) {
  SyntheticBurst burst(2, 64, 48, 64, 48);
  fillMonoFrame0(burst, 3);
  test::LogCapture quiet;
  VantorilProcess p;
  init(p, burst);
  ASSERT_NE(p.impl, nullptr);
  ASSERT_FALSE(p.impl->passThroughY.empty());
  const struct {
    int width, height;
  } sizes[] = {{32, 24}, {64, 24}, {128, 96}, {66, 48}};
  for (const auto& size : sizes) {
    p.outWidth = size.width;
    p.outHeight = size.height;
    // Chroma has half the rows at the same byte width, hence half the bytes: 66x48 gives 3168 for
    // luma and 1584 for chroma.
    const size_t lumaBytes = static_cast<size_t>(size.width) * size.height;
    std::vector<unsigned char> outY(lumaBytes, 0xEE), outUV(lumaBytes / 2, 0xEE);
    unsigned x = 9, y = 9, w = 9, h = 9;
    EXPECT_EQ(p._w992DfTESf(outY.data(), outUV.data(), 0, 0, x, y, w, h), 0)
        << size.width << "x" << size.height;
    // The four outputs start at 9, so a sum of 0 shows that the refused call cleared them.
    EXPECT_EQ(x + y + w + h, 0u);
    EXPECT_EQ(outY, std::vector<unsigned char>(lumaBytes, 0xEE));
    EXPECT_EQ(outUV, std::vector<unsigned char>(lumaBytes / 2, 0xEE));
  }
  p._n3CLqZqB74();
}

}  // namespace
}  // namespace kvrn
