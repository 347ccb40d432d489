/*
 * Checks the row conversions between NV21 and RGBA against scalar models that use the same integer
 * formulas. Random rows cover the shared lengths, including odd ones, with sentinels behind the
 * output; one test walks through the 65536 chroma pairs; and worked values pin the models
 * themselves to known numbers. Chroma is stored as V then U, one pair for two pixels, and the
 * models take and return it in that order. Going to NV21, luma and chroma are written by two
 * separate calls over the same RGBA row.
 */
#include "common/nv21_rgba_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "kernel_rows.h"

namespace kvrn {
namespace {

// Scalar models written from the conversion formulas (floor division by powers of two).
int floorShift(int v, int s) { return v >= 0 ? v >> s : -((-v + (1 << s) - 1) >> s); }
// The parameter is int because the conversion formulas leave the byte range on both sides.
int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Weights are in 64ths and the + 32 rounds to nearest. For Y = V = U = 255 green is (16320 - 2794
// - 5842 + 32) >> 6 = 120, while red reaches 434 and is clamped. Alpha is a constant 255.
std::array<uint8_t, 4> modelRgba(int y, int V, int U) {
  const int u = U - 128, v = V - 128;
  return {static_cast<uint8_t>(clamp255(floorShift(64 * y + 90 * v + 32, 6))),
          static_cast<uint8_t>(clamp255(floorShift(64 * y - 22 * u - 46 * v + 32, 6))),
          static_cast<uint8_t>(clamp255(floorShift(64 * y + 113 * u + 32, 6))), 255};
}

uint8_t modelLuma(int r, int g, int b) {
  // The weights add up to 256, so white gives exactly 255 and no clamp is needed. Pure red gives
  // (19635 + 128) / 256 = 77.
  return static_cast<uint8_t>((77 * r + 150 * g + 29 * b + 128) / 256);
}

std::array<uint8_t, 2> modelVu(int r, int g, int b) {
  // 32896 is 128 * 256 + 128: the chroma midpoint plus half a unit for rounding. The weights
  // cancel for greys, which therefore give 128. The smallest numerator is 32896 - 32640 = 256, so
  // the division never sees a negative value.
  const int v = (128 * r - 107 * g - 21 * b + 32896) / 256;
  const int u = (128 * b - 85 * g - 43 * r + 32896) / 256;
  // Only the upper limit is needed: pure red gives V = 65536 / 256 = 256.
  return {static_cast<uint8_t>(std::min(v, 255)), static_cast<uint8_t>(std::min(u, 255))};
}

constexpr uint8_t kSentinel = 0xC3;

TEST(Nv21RgbaKernels, Nv21ToRgbaMatchesTheFormulaAtEveryLength) {
  std::mt19937 rng(21);
  for (int n : test::kernelLengths()) {
    SCOPED_TRACE("width " + std::to_string(n));
    const std::vector<uint8_t> y = test::randomRow<uint8_t>(rng, n);
    // Holds whole pairs only, so for odd n there is no chroma behind the last pixel.
    const std::vector<uint8_t> vu = test::randomRow<uint8_t>(rng, n / 2 * 2);
    // One spare pixel of sentinel bytes follows the row.
    std::vector<uint8_t> rgba(4 * static_cast<size_t>(n) + 4, kSentinel);
    nv21RowToRgba(y.data(), vu.data(), n, rgba.data());
    const int converted = n / 2 * 2;
    for (int x = 0; x < converted; ++x) {
      // x / 2 * 2 sends both pixels of a pair to the same V: pixels 6 and 7 read bytes 6 and 7 of
      // vu.
      const auto expected = modelRgba(y[x], vu[x / 2 * 2], vu[x / 2 * 2 + 1]);
      for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(rgba[4 * x + c], expected[c]) << "pixel " << x << " channel " << c;
      }
    }
    // An odd last pixel has no pair and stays as it was; nothing past the row is written.
    for (size_t i = 4 * static_cast<size_t>(converted); i < rgba.size(); ++i) {
      ASSERT_EQ(rgba[i], kSentinel) << "byte " << i;
    }
  }
}

// Every chroma pair through the grouped path, each with luma at both ends and in between.
TEST(Nv21RgbaKernels, Nv21ToRgbaGroupsGiveTheFormulaForEveryChromaPair) {
  // Two pixels for each of the 65536 combinations of V and U.
  const int n = 2 * 65536;
  std::vector<uint8_t> vu(n), rgba(4 * static_cast<size_t>(n));
  for (int pair = 0; pair < 65536; ++pair) {
    // The low byte of the counter is V and the high byte is U, so the loop meets each combination
    // once.
    vu[2 * pair] = static_cast<uint8_t>(pair & 0xFF);
    vu[2 * pair + 1] = static_cast<uint8_t>(pair >> 8);
  }
  for (const int lumaStep : {0, 1, 37}) {
    std::vector<uint8_t> y(n);
    for (int x = 0; x < n; ++x) {
      // Step 0 alternates whole pairs between luma 0 and 255. The other steps wrap modulo 256, so
      // the two pixels of a pair get different luma.
      y[x] = static_cast<uint8_t>(lumaStep == 0 ? (x % 4 < 2 ? 0 : 255) : x * lumaStep);
    }
    nv21RowToRgba(y.data(), vu.data(), n, rgba.data());
    for (int x = 0; x < n; ++x) {
      const auto expected = modelRgba(y[x], vu[x / 2 * 2], vu[x / 2 * 2 + 1]);
      for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(rgba[4 * static_cast<size_t>(x) + c], expected[c])
            << "pixel " << x << " channel " << c << " luma step " << lumaStep;
      }
    }
  }
}

TEST(Nv21RgbaKernels, RgbaToNv21MatchesTheFormulaAtEveryLength) {
  std::mt19937 rng(22);
  for (int n : test::kernelLengths()) {
    SCOPED_TRACE("width " + std::to_string(n));
    // The alpha bytes are random too and must not influence luma or chroma.
    const std::vector<uint8_t> rgba = test::randomRow<uint8_t>(rng, 4 * n);
    std::vector<uint8_t> y(static_cast<size_t>(n) + 1, kSentinel);
    // Two sentinel bytes follow the whole pairs, room for the extra pair that an odd width must
    // not produce.
    std::vector<uint8_t> vu(static_cast<size_t>(n / 2 * 2) + 2, kSentinel);
    rgbaRowToLuma(rgba.data(), n, y.data());
    rgbaRowToChroma(rgba.data(), n, vu.data());
    for (int x = 0; x < n; ++x) {
      ASSERT_EQ(y[x], modelLuma(rgba[4 * x], rgba[4 * x + 1], rgba[4 * x + 2])) << x;
    }
    EXPECT_EQ(y[n], kSentinel);
    for (int j = 0; j < n / 2; ++j) {
      // Block j covers pixels 2j and 2j + 1, eight bytes, and px points at the first of them.
      const uint8_t* px = &rgba[8 * j];
      const auto expected = modelVu(px[0], px[1], px[2]);
      ASSERT_EQ(vu[2 * j], expected[0]) << "block " << j;
      ASSERT_EQ(vu[2 * j + 1], expected[1]) << "block " << j;
    }
    // An odd width has no pair for its last pixel: nothing is written past width / 2 pairs.
    EXPECT_EQ(vu[n / 2 * 2], kSentinel);
    EXPECT_EQ(vu[n / 2 * 2 + 1], kSentinel);
  }
}

struct ToRgbaCase {
  uint8_t y, v, u;
  std::array<uint8_t, 4> rgba;
};

// Worked values, checked in the vector group (16 equal pixels) and in the pair remainder.
const ToRgbaCase kToRgbaCases[] = {
    {90, 128, 128, {90, 90, 90, 255}},
    {255, 255, 255, {255, 120, 255, 255}},
    {0, 0, 0, {0, 136, 0, 255}},
};

TEST(Nv21RgbaKernels, WorkedConversions) {
  for (const ToRgbaCase& c : kToRgbaCases) {
    // 2 is a lone pair, 16 a lone group, and 18 a group followed by a pair in one call.
    for (int n : {2, 16, 18}) {
      const std::vector<uint8_t> y(n, c.y);
      std::vector<uint8_t> vu(n);
      for (int j = 0; j < n; j += 2) {
        vu[j] = c.v;
        vu[j + 1] = c.u;
      }
      std::vector<uint8_t> rgba(4 * n);
      nv21RowToRgba(y.data(), vu.data(), n, rgba.data());
      for (int x = 0; x < n; ++x) {
        for (int k = 0; k < 4; ++k) {
          ASSERT_EQ(rgba[4 * x + k], c.rgba[k]) << "Y " << int(c.y) << " pixel " << x;
        }
      }
    }
  }

  // The reverse direction has its own table: the RGBA rounding and limits mean the values above do
  // not convert back to their inputs.
  struct FromRgba {
    std::array<uint8_t, 3> rgb;
    uint8_t y, v, u;
  };
  const FromRgba kFromRgba[] = {
      {{255, 0, 0}, 77, 255, 85},  // V = 256 before the limit
      {{0, 0, 0}, 0, 128, 128},
      {{90, 90, 90}, 90, 128, 128},
      {{255, 255, 255}, 255, 128, 128},
  };
  for (const FromRgba& c : kFromRgba) {
    for (int n : {2, 16, 18}) {
      std::vector<uint8_t> rgba(4 * n);
      for (int x = 0; x < n; ++x) {
        rgba[4 * x] = c.rgb[0];
        rgba[4 * x + 1] = c.rgb[1];
        rgba[4 * x + 2] = c.rgb[2];
        // Alpha is 0 here although the opposite conversion writes 255; the expected values do not
        // depend on it.
        rgba[4 * x + 3] = 0;
      }
      std::vector<uint8_t> y(n), vu(n);
      rgbaRowToLuma(rgba.data(), n, y.data());
      rgbaRowToChroma(rgba.data(), n, vu.data());
      for (int x = 0; x < n; ++x) {
        ASSERT_EQ(y[x], c.y) << x;
      }
      for (int j = 0; j < n; j += 2) {
        ASSERT_EQ(vu[j], c.v) << j;
        ASSERT_EQ(vu[j + 1], c.u) << j;
      }
    }
  }
}

// Even pixels are black and odd ones red. Averaging each pair would give V = (128 * 127 + 32896) /
// 256 = 192 instead of the 128 expected here.
TEST(Nv21RgbaKernels, ChromaComesFromTheEvenPixelOnly) {
  std::vector<uint8_t> rgba(4 * 32, 0);
  for (int x = 1; x < 32; x += 2) {
    rgba[4 * x] = 255;  // odd pixels red: luma changes, chroma does not
  }
  std::vector<uint8_t> y(32), vu(32);
  rgbaRowToLuma(rgba.data(), 32, y.data());
  rgbaRowToChroma(rgba.data(), 32, vu.data());
  for (int x = 0; x < 32; ++x) {
    EXPECT_EQ(y[x], x % 2 ? 77 : 0);
    EXPECT_EQ(vu[x], 128);
  }
}

}  // namespace
}  // namespace kvrn
