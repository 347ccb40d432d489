/*
 * Checks the box downsampling kernels against scalar formulas that differ in how they round: 4x4
 * truncates, 2x2 rounds in two stages, and the two-channel 2x2 rounds ties to even. The row tests
 * use random sources with an odd padding between rows and one marker byte after the output. Fixed
 * inputs then pin the extremes, and the last test runs the whole-image loops on a size that does
 * not divide evenly, checking that leftover columns and rows produce no output.
 */
#include "common/box_downsample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kernel_rows.h"

namespace kvrn {
namespace {

uint8_t model4x4(const uint8_t* src, ptrdiff_t stride, int j) {
  int sum = 0;
  for (int y = 0; y < 4; ++y) {
    for (int x = 4 * j; x < 4 * j + 4; ++x) {
      sum += src[y * stride + x];
    }
  }
  // Sixteen samples sum to at most 4080, and the division drops the fraction: a sum of 31 gives 1.
  return static_cast<uint8_t>(sum / 16);
}

uint8_t model2x2(const uint8_t* src, ptrdiff_t stride, int j) {
  // Truncating per row before the final rounding is part of the result. Rows {0, 1} and {0, 1}
  // give 0 and 0, hence 0, while rounding the mean 0.5 of the four at once would give 1.
  const int top = (src[2 * j] + src[2 * j + 1]) / 2;
  const int bottom = (src[stride + 2 * j] + src[stride + 2 * j + 1]) / 2;
  return static_cast<uint8_t>((top + bottom + 1) / 2);
}

struct BoxCase {
  const char* name;
  int factor;
  void (*kernel)(const uint8_t*, ptrdiff_t, int, uint8_t*);
  uint8_t (*model)(const uint8_t*, ptrdiff_t, int);
};

const BoxCase kBoxCases[] = {{"4x4", 4, downsampleRow4x4, model4x4},
                             {"2x2", 2, downsampleRow2x2, model2x2}};

TEST(BoxDownsample, RowKernelsMatchTheirFormulaAtEveryLength) {
  std::mt19937 rng(4);
  for (const BoxCase& c : kBoxCases) {
    for (int n : test::kernelLengths()) {
      SCOPED_TRACE(std::string(c.name) + " n=" + std::to_string(n));
      // Rows padded by 3 bytes so that the stride is not a multiple of the vector width; the
      // source ends exactly where the last row's last block ends.
      const ptrdiff_t stride = c.factor * n + 3;
      std::vector<uint8_t> src =
          test::randomRow<uint8_t>(rng, static_cast<int>(stride * (c.factor - 1)) + c.factor * n);
      std::vector<uint8_t> dst(static_cast<size_t>(n) + 1, 0xA7);
      c.kernel(src.data(), stride, n, dst.data());
      for (int j = 0; j < n; ++j) {
        ASSERT_EQ(dst[j], c.model(src.data(), stride, j)) << "output " << j;
      }
      EXPECT_EQ(dst[n], 0xA7) << "wrote past the count";
    }
  }
}

// Each channel of a pair the rounded-half-to-even mean of its four samples.
TEST(BoxDownsample, PairRowMatchesItsFormulaAtEveryLength) {
  std::mt19937 rng(5);
  for (int n : test::kernelLengths()) {
    SCOPED_TRACE(n);
    // One output pair takes two input pairs, which is 4 bytes in each of the two rows.
    const ptrdiff_t stride = 4 * n + 3;
    std::vector<uint8_t> src = test::randomRow<uint8_t>(rng, static_cast<int>(stride) + 4 * n);
    // Sums of 2 and 6 (mod 4 = 2) round to the even quarter: 0 and 2.
    if (n > 1) {
      // These bytes are channel 0 of pair 0 and channel 1 of pair 1, so the ties need at least two
      // output pairs.
      src[0] = 1, src[2] = 1, src[stride] = 0, src[stride + 2] = 0;
      src[5] = 3, src[7] = 1, src[stride + 5] = 1, src[stride + 7] = 1;
    }
    std::vector<uint8_t> dst(2 * static_cast<size_t>(n) + 1, 0xA7);
    downsamplePairRow2x2(src.data(), stride, n, dst.data());
    for (int j = 0; j < n; ++j) {
      for (int c = 0; c < 2; ++c) {
        const int x = 4 * j + c;
        const int sum = src[x] + src[x + 2] + src[stride + x] + src[stride + x + 2];
        const int q = sum / 4, r = sum % 4;
        // A remainder of 2 is the tie and goes up only from an odd quotient: sum 6 (q = 1) gives
        // 2, sum 10 (q = 2) stays 2.
        const int expected = r > 2 || (r == 2 && q % 2 == 1) ? q + 1 : q;
        ASSERT_EQ(dst[2 * j + c], expected) << "pair " << j << " channel " << c;
      }
    }
    if (n > 1) {
      EXPECT_EQ(dst[0], 0) << "2 / 4";
      EXPECT_EQ(dst[3], 2) << "6 / 4";
    }
    EXPECT_EQ(dst[2 * n], 0xA7) << "wrote past the count";
  }
}

TEST(BoxDownsample, ExtremeBlocks) {
  // All 255 must not overflow the 16-bit sums; a 0/255 checker truncates to 127 (2040 >> 4); the
  // 2x2 rule truncates both pair means and rounds their mean up.
  std::vector<uint8_t> full(4 * 64, 255), checker(4 * 64);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 64; ++x) {
      // A 4x4 block holds eight samples of 255 whatever its position, which makes the sum 2040 for
      // each output.
      checker[y * 64 + x] = ((x + y) & 1) ? 255 : 0;
    }
  }
  std::vector<uint8_t> out(16);
  downsampleRow4x4(full.data(), 64, 16, out.data());
  EXPECT_EQ(out, std::vector<uint8_t>(16, 255));
  downsampleRow4x4(checker.data(), 64, 16, out.data());
  EXPECT_EQ(out, std::vector<uint8_t>(16, 127));

  const uint8_t worked[] = {1, 2, 3, 4};
  uint8_t one = 0;
  downsampleRow2x2(worked, 2, 1, &one);
  EXPECT_EQ(one, 2);  // (1 + 3 + 1) >> 1
  std::vector<uint8_t> pairs(2 * 64, 255);
  pairs[0] = 254;  // (254 + 255) >> 1 = 254, then (254 + 255 + 1) >> 1 = 255
  downsampleRow2x2(pairs.data(), 32, 16, out.data());
  EXPECT_EQ(out, std::vector<uint8_t>(16, 255));
}

TEST(BoxDownsample, ImageLoopsCoverWholeBlocksOnly) {
  std::mt19937 rng(9);
  const int width = 43, height = 19;  // 10 x 4 blocks of 4, 21 x 9 of 2
  const ptrdiff_t srcStride = 48, dstStride = 24;
  const std::vector<uint8_t> src = test::randomRow<uint8_t>(rng, srcStride * height);
  // The buffers have two rows more than the 4 expected and one more than the 9, and strides wider
  // than the 10 and 21 outputs, so a stray write in either direction hits 0xEE.
  std::vector<uint8_t> dst4(dstStride * 6, 0xEE), dst2(dstStride * 10, 0xEE);
  downsampleImage4x4(src.data(), width, height, srcStride, dst4.data(), dstStride);
  downsampleImage2x2(src.data(), width, height, srcStride, dst2.data(), dstStride);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < dstStride; ++x) {
      // The model must stay behind the condition: at y = 5 its source offset would be 20 * 48 =
      // 960, past the 912 bytes of src.
      const uint8_t expected = y < 4 && x < 10 ? model4x4(&src[4 * y * srcStride], srcStride, x) : 0xEE;
      ASSERT_EQ(dst4[y * dstStride + x], expected) << x << "," << y;
    }
  }
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < dstStride; ++x) {
      const uint8_t expected = y < 9 && x < 21 ? model2x2(&src[2 * y * srcStride], srcStride, x) : 0xEE;
      ASSERT_EQ(dst2[y * dstStride + x], expected) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace kvrn
