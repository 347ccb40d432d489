#include "common/box_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace kvrn {
namespace {

constexpr int32_t kSumSentinel = 0x5A5A5A5A;
constexpr uint32_t kSqSentinel = 0xA5A5A5A5u;

// Integral image over a whole image, band by band, as the caller of integralSumSq sees it.
struct IntegralRun {
  int width, height;
  ptrdiff_t srcStride, sumStride, sqStride;
  std::vector<uint8_t> src;
  std::vector<int32_t> sums;
  std::vector<uint32_t> squares;
  std::vector<int32_t> colSum;
  std::vector<uint32_t> colSq;

  IntegralRun(int w, int h, uint32_t seed, int fixedValue = -1)
      : width(w), height(h), srcStride(w + 3), sumStride(w + 5), sqStride(w + 2),
        src(static_cast<size_t>(srcStride) * h), sums(static_cast<size_t>(sumStride) * h, kSumSentinel),
        squares(static_cast<size_t>(sqStride) * h, kSqSentinel), colSum(w + 1, 0), colSq(w + 1, 0) {
    std::mt19937 rng(seed);
    for (auto& v : src) {
      v = fixedValue >= 0 ? static_cast<uint8_t>(fixedValue) : static_cast<uint8_t>(rng());
    }
    // Accumulators past the last group keep a sentinel: the kernel must not touch them.
    colSum[w] = kSumSentinel;
    colSq[w] = kSqSentinel;
  }

  void runBands() {
    for (int y = 0; y + 4 <= height; y += 4) {
      integralSumSq(src.data() + y * srcStride, width, srcStride, sums.data() + y * sumStride,
                    squares.data() + y * sqStride, sumStride, sqStride, colSum.data(),
                    colSq.data());
    }
  }
};

// Inclusive two-dimensional running sums over the first whole groups of eight columns, modulo 2^32;
// everything else keeps its sentinel.
void expectIntegral(const IntegralRun& run) {
  const int covered = run.width / 8 * 8;
  std::vector<uint32_t> colSum(run.width, 0), colSq(run.width, 0);
  for (int y = 0; y < run.height; ++y) {
    uint32_t rowSum = 0, rowSq = 0;
    for (int x = 0; x < run.width; ++x) {
      const uint32_t v = run.src[y * run.srcStride + x];
      colSum[x] += v;
      colSq[x] += v * v;
      rowSum += colSum[x];
      rowSq += colSq[x];
      const int32_t gotSum = run.sums[y * run.sumStride + x];
      const uint32_t gotSq = run.squares[y * run.sqStride + x];
      if (x < covered) {
        ASSERT_EQ(static_cast<uint32_t>(gotSum), rowSum) << "sum at " << x << "," << y;
        ASSERT_EQ(gotSq, rowSq) << "square at " << x << "," << y;
      } else {
        ASSERT_EQ(gotSum, kSumSentinel) << "sum written at " << x << "," << y;
        ASSERT_EQ(gotSq, kSqSentinel) << "square written at " << x << "," << y;
      }
    }
  }
  for (int x = 0; x <= run.width; ++x) {
    if (x < covered) {
      ASSERT_EQ(static_cast<uint32_t>(run.colSum[x]), colSum[x]) << x;
      ASSERT_EQ(run.colSq[x], colSq[x]) << x;
    } else {
      ASSERT_EQ(run.colSum[x], x < run.width ? 0 : kSumSentinel) << x;
      ASSERT_EQ(run.colSq[x], x < run.width ? 0u : kSqSentinel) << x;
    }
  }
}

TEST(IntegralSumSq, MatchesRunningSumsOverEveryWidth) {
  for (int width = 0; width <= 40; ++width) {
    SCOPED_TRACE(width);
    IntegralRun run(width, 12, 100 + width);
    run.runBands();
    expectIntegral(run);
  }
  IntegralRun bright(40, 8, 1, 255);
  bright.runBands();
  expectIntegral(bright);
}

TEST(IntegralSumSq, SquaresWrapModulo2To32OnALargeBrightImage) {
  // 1031 x 68 pixels of 255: the last square entries exceed 2^32 and wrap.
  IntegralRun run(1031, 68, 7, 255);
  run.runBands();
  expectIntegral(run);
  const uint64_t trueLast = 1024ull * 68 * 255 * 255;
  ASSERT_GT(trueLast, 0xFFFFFFFFull);
  EXPECT_EQ(run.squares[67 * run.sqStride + 1023], static_cast<uint32_t>(trueLast));
}

TEST(IntegralSumSq, NarrowRowsLeaveTheTailToTheCaller) {
  IntegralRun seven(7, 4, 3);
  seven.runBands();
  for (int32_t v : seven.sums) EXPECT_EQ(v, kSumSentinel);
  for (int x = 0; x < 7; ++x) {
    EXPECT_EQ(seven.colSum[x], 0);
    EXPECT_EQ(seven.colSq[x], 0u);
  }

  IntegralRun twelve(12, 4, 4);
  twelve.runBands();
  expectIntegral(twelve);
  EXPECT_NE(twelve.sums[3 * twelve.sumStride + 7], kSumSentinel);
  EXPECT_EQ(twelve.sums[3 * twelve.sumStride + 8], kSumSentinel);
}

}  // namespace
}  // namespace kvrn
