/*
 * Compares the box-filter building blocks with scalar models: prefix and column sums, window sums,
 * fixed-point scaling, float means and the integral images of values and squares. Row kernels go
 * through a table whose check functions make random input with extremes and hand a kernel and a
 * model to one bitwise comparison. The models repeat the boundary between grouped and remaining
 * elements, since rounding changes there. The integral kernel works on bands of four rows and
 * carries column accumulators between calls, so it has its own fixture and checker.
 */
#include "common/box_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace kvrn {
namespace {

// 4099 leaves a remainder of 3 for groups of four as well as groups of eight.
constexpr int kLongRow = 4099;
constexpr int kGuard = 8;

// Kernel and model each fill n outputs of a row that has guard elements past n; the two rows must
// agree bit for bit, guards included (neither may write them).
template <typename Out, typename Kernel, typename Model>
void expectSameRow(int n, Kernel kernel, Model model) {
  std::vector<Out> got(n + kGuard), expected(n + kGuard);
  // Both rows start with the same bytes, so an output that the model leaves alone, as for a row
  // too short for its window, must be left alone by the kernel too.
  std::memset(got.data(), 0xCD, got.size() * sizeof(Out));
  std::memset(expected.data(), 0xCD, expected.size() * sizeof(Out));
  kernel(got.data());
  model(expected.data());
  for (size_t i = 0; i < got.size(); ++i) {
    // Comparing bytes rather than values tells -0.0f from 0.0f and lets identical NaNs match. The
    // unary plus prints uint8_t elements as numbers.
    ASSERT_EQ(0, std::memcmp(&got[i], &expected[i], sizeof(Out)))
        << "element " << i << ": " << +got[i] << " vs " << +expected[i];
  }
}

// Mirrors an index at the row ends without repeating the end element: for n = 5, -2 becomes 2 and
// 5 becomes 3. It folds once, so the overrun must not exceed n - 1; the callers' checks on the
// minimum n ensure that.
int reflect(int i, int n) { return i < 0 ? -i : (i > n - 1 ? 2 * (n - 1) - i : i); }

struct BoxRowCase {
  const char* name;
  // The check receives its own table row, from which it takes param and gain; checks without a
  // parameter ignore it.
  void (*check)(const BoxRowCase&, int n, std::mt19937&);
  int param;  // radius, shift or half-width
  int16_t gain;
};

void checkBoxFilter(const BoxRowCase& c, int n, std::mt19937& rng) {
  const int r = c.param;
  std::vector<uint32_t> v(n);
  for (auto& e : v) {
    const uint32_t pick = rng() % 8;
    // A quarter of the values sit at 2^31 or just below, so the prefix sums soon wrap. Window sums
    // still agree modulo 2^32, because the wraps cancel in a difference of two prefixes.
    e = pick == 0 ? 0x7FFFFFFFu : (pick == 1 ? 0x80000000u : rng() % 1000);
  }
  std::vector<int32_t> prefix(n);
  uint32_t running = 0;
  // Accumulating in uint32_t makes the wrap well defined; a signed overflow would not be.
  for (int i = 0; i < n; ++i) prefix[i] = static_cast<int32_t>(running += v[i]);
  expectSameRow<int32_t>(
      n, [&](int32_t* dst) { boxFilterRow(prefix.data(), n, r, dst); },
      [&](int32_t* dst) {
        // A row shorter than the window gets no output: with r = 7 nothing is written below n =
        // 15.
        if (n < 2 * r + 1) return;
        for (int x = 0; x < n; ++x) {
          uint32_t sum = 0;
          for (int j = -r; j <= r; ++j) sum += v[reflect(x + j, n)];
          dst[x] = static_cast<int32_t>(sum);
        }
      });
}

void checkPrefixSum(const BoxRowCase&, int n, std::mt19937& rng) {
  std::vector<int32_t> v(n);
  for (auto& e : v) {
    const uint32_t pick = rng() % 4;
    e = static_cast<int32_t>(pick == 0 ? 0xFFFFFFFFu : (pick == 1 ? 0x7FFFFFFFu : rng()));
  }
  const auto model = [&](int32_t* dst) {
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i) dst[i] = static_cast<int32_t>(sum += static_cast<uint32_t>(v[i]));
  };
  expectSameRow<int32_t>(n, [&](int32_t* dst) { prefixSumRowS32(v.data(), n, dst); }, model);
  // In place.
  expectSameRow<int32_t>(
      n,
      [&](int32_t* dst) {
        // The input is copied into the output row first, so that source and destination are the
        // same memory.
        std::copy(v.begin(), v.end(), dst);
        prefixSumRowS32(dst, n, dst);
      },
      model);
}

// param rows, every other one listed twice; 600 rows sum past the reach of 16-bit lanes.
void checkColumnSums(const BoxRowCase& c, int n, std::mt19937& rng) {
  const int count = c.param;
  std::vector<std::vector<uint8_t>> rows(count, std::vector<uint8_t>(n));
  std::vector<const uint8_t*> listed;
  for (int r = 0; r < count; ++r) {
    for (auto& e : rows[r]) e = rng() % 3 == 0 ? 255 : static_cast<uint8_t>(rng());
    // Odd positions list the row before them again, giving 0, 0, 2, 2 and so on; a repeated
    // pointer must be added twice. The pointers stay valid because rows is not resized.
    listed.push_back(rows[r % 2 == 1 ? r - 1 : r].data());
  }
  expectSameRow<uint32_t>(
      n, [&](uint32_t* dst) { sumRowsU8ToU32(listed.data(), count, n, dst); },
      [&](uint32_t* dst) {
        for (int i = 0; i < n; ++i) {
          // With no rows listed the sum is 0 and must still be written over the fill pattern.
          dst[i] = 0;
          for (const uint8_t* row : listed) dst[i] += row[i];
        }
      });
}

void checkSlide(const BoxRowCase&, int n, std::mt19937& rng) {
  std::vector<uint8_t> entering(n), leaving(n);
  std::vector<uint32_t> sums(n);
  for (int i = 0; i < n; ++i) {
    entering[i] = rng() % 4 == 0 ? 255 : static_cast<uint8_t>(rng());
    leaving[i] = rng() % 4 == 0 ? 255 : static_cast<uint8_t>(rng());
    // Sums of 0 and 0xFFFFFFFF make the update cross the 32-bit limit both ways: 0 + 10 - 20 must
    // give 4294967286.
    sums[i] = rng() % 4 == 0 ? 0u : (rng() % 3 == 0 ? 0xFFFFFFFFu : rng());
  }
  expectSameRow<uint32_t>(
      n,
      [&](uint32_t* dst) {
        std::copy(sums.begin(), sums.end(), dst);
        slideColumnSums(entering.data(), leaving.data(), n, dst);
      },
      [&](uint32_t* dst) {
        for (int i = 0; i < n; ++i) dst[i] = sums[i] + entering[i] - leaving[i];
      });
}

void checkShiftGain(const BoxRowCase& c, int n, std::mt19937& rng) {
  const int shift = c.param;
  std::vector<uint32_t> src(n);
  for (auto& e : src) {
    // Mostly sums whose shifted value fits the caller's 15 bits, then the extremes and any word.
    const uint64_t fitting = (uint64_t{rng() % 32768} << shift) | (rng() & ((1ull << shift) - 1));
    const uint32_t pick = rng() % 6;
    // At shift 31 the cast cuts the 64-bit value back to one word, so the shifted result is then 0
    // or 1 before rounding.
    e = pick == 0 ? 0xFFFFFFFFu : (pick == 1 ? 0u : (pick == 2 ? rng() : uint32_t(fitting)));
  }
  expectSameRow<uint8_t>(
      n, [&](uint8_t* dst) { shiftGainToU8(src.data(), n, c.gain, shift, dst); },
      [&](uint8_t* dst) {
        const int grouped = n / 8 * 8;
        for (int i = 0; i < n; ++i) {
          if (i < grouped) {
            const uint64_t rounding = shift == 0 ? 0 : uint64_t{1} << (shift - 1);
            // The rounding is added in 64 bits so that its carry survives: 0xFFFFFFFF at shift 31
            // gives 2, where a 32-bit sum would wrap and give 0. Afterwards the low 16 bits are
            // taken as signed.
            const int t = static_cast<int16_t>(static_cast<uint16_t>((src[i] + rounding) >> shift));
            // Doubling and rounding at bit 16 treats the gain as a fraction of 32768. For t = gain
            // = -32768 the result is 32768, one past the int16_t range, hence the clamp below.
            int64_t scaled = (int64_t{2} * t * c.gain + 0x8000) >> 16;
            scaled = std::min<int64_t>(32767, std::max<int64_t>(-32768, scaled));
            const uint16_t asUnsigned = static_cast<uint16_t>(scaled);
            // The value was reinterpreted as unsigned, so negative results become large and
            // saturate: -2 is 65534 and gives 255. In the remainder below, -2 passes the minimum
            // and its low byte gives 254.
            dst[i] = static_cast<uint8_t>(std::min<uint16_t>(255, asUnsigned));
          } else {
            const int t = static_cast<int16_t>(static_cast<uint16_t>(src[i] >> shift));
            const int scaled = (t * c.gain + 0x4000) >> 15;
            dst[i] = static_cast<uint8_t>(std::min(255, scaled));
          }
        }
      });
}

void checkBoxMean(const BoxRowCase& c, int n, std::mt19937& rng) {
  const int h = c.param;
  // Two neighbours of 3e38f overflow to infinity while 3e38f and -3e38f cancel, so the result
  // depends on the order of the additions.
  const float values[] = {0.0f, -0.0f, 3e38f, -3e38f, 1e-20f, -7.5f};
  std::vector<float> src(n);
  std::uniform_real_distribution<float> uniform(-1000.0f, 1000.0f);
  for (auto& e : src) e = rng() % 4 == 0 ? values[rng() % 6] : uniform(rng);
  const auto kernel = h == 2 ? boxMean5F32 : (h == 3 ? boxMean7F32 : boxMean9F32);
  expectSameRow<float>(
      n, [&](float* dst) { kernel(src.data(), n, dst); },
      [&](float* dst) {
        if (n < 2 * h) return;
        // The inputs stand for sums over 2h + 1 rows, so a window of 2h + 1 of them is divided by
        // the full square, 25 for h = 2.
        const float area = static_cast<float>((2 * h + 1) * (2 * h + 1));
        const float inverse = 1.0f / area;
        int groupedEnd = h;
        while (groupedEnd + 4 < n - h) groupedEnd += 4;
        for (int x = 0; x < n; ++x) {
          // Starting from the first element instead of 0.0f keeps a window of negative zeros at
          // -0.0f, which the bitwise comparison would otherwise report.
          float sum = src[reflect(x - h, n)];
          for (int j = -h + 1; j <= h; ++j) sum = sum + src[reflect(x + j, n)];
          // Multiplying by the rounded inverse and dividing can differ in the last bit, so the
          // model must switch exactly where the groups end. The strict bound above leaves a last
          // full group to the division: for n = 12 and h = 2 groups cover 2 to 5, not 6 to 9.
          dst[x] = x >= h && x < groupedEnd ? sum * inverse : sum / area;
        }
      });
}

const BoxRowCase kBoxRowCases[] = {
    {"prefixSumRowS32", checkPrefixSum, 0, 0},
    {"sumRowsU8ToU32 of no rows", checkColumnSums, 0, 0},
    {"sumRowsU8ToU32 of 1 row", checkColumnSums, 1, 0},
    {"sumRowsU8ToU32 of 41 rows", checkColumnSums, 41, 0},
    {"sumRowsU8ToU32 of 600 rows", checkColumnSums, 600, 0},
    {"slideColumnSums", checkSlide, 0, 0},
    {"boxFilterRow r=0", checkBoxFilter, 0, 0},
    {"boxFilterRow r=1", checkBoxFilter, 1, 0},
    {"boxFilterRow r=2", checkBoxFilter, 2, 0},
    {"boxFilterRow r=7", checkBoxFilter, 7, 0},
    {"shiftGainToU8 shift=0", checkShiftGain, 0, 32767},
    {"shiftGainToU8 shift=1", checkShiftGain, 1, 12345},
    {"shiftGainToU8 shift=9 negative gain", checkShiftGain, 9, -32768},
    {"shiftGainToU8 shift=16", checkShiftGain, 16, 20000},
    {"shiftGainToU8 shift=31", checkShiftGain, 31, 32767},
    {"boxMean5F32", checkBoxMean, 2, 0},
    {"boxMean7F32", checkBoxMean, 3, 0},
    {"boxMean9F32", checkBoxMean, 4, 0},
};

TEST(BoxKernels, MatchModelsOverEveryLengthAndExtremes) {
  // One generator runs through the whole table, so adding or moving a case changes the random data
  // of those after it.
  std::mt19937 rng(2108);
  for (const BoxRowCase& c : kBoxRowCases) {
    SCOPED_TRACE(c.name);
    for (int n = 0; n <= 40; ++n) {
      SCOPED_TRACE(n);
      c.check(c, n, rng);
    }
    c.check(c, kLongRow, rng);
  }
}

TEST(BoxKernels, BoxSumsOfConstantRowsAndRadiusZero) {
  const int n = 23;
  std::vector<int32_t> prefix(n), dst(n);
  // Radius 11 needs 23 elements, exactly n, so its window fits without reflection at x = 11 alone.
  for (int r : {1, 4, 11}) {
    for (int i = 0; i < n; ++i) prefix[i] = 6 * (i + 1);
    boxFilterRow(prefix.data(), n, r, dst.data());
    for (int x = 0; x < n; ++x) EXPECT_EQ(dst[x], (2 * r + 1) * 6) << r << "," << x;
  }
  const int32_t v[5] = {5, -3, 7, 0, 2};
  int32_t p[5], out[5];
  // The prefix sums are 5, 2, 9, 9, 11; radius 0 has to recover the single elements from them.
  for (int i = 0, run = 0; i < 5; ++i) p[i] = run += v[i];
  boxFilterRow(p, 5, 0, out);
  EXPECT_TRUE(std::equal(out, out + 5, v));
}

TEST(BoxKernels, ShiftGainRoundsInGroupsAndTruncatesInTheRemainder) {
  // Shift 1 of the value 3: t = 2 in the group of eight, t = 1 in the remainder (gain ~1.0).
  const uint32_t src[9] = {3, 3, 3, 3, 3, 3, 3, 3, 3};
  uint8_t dst[9];
  shiftGainToU8(src, 9, 32767, 1, dst);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(dst[i], 2) << i;
  EXPECT_EQ(dst[8], 1);
  // A large mean saturates in both paths.
  const uint32_t bright[9] = {600, 600, 600, 600, 600, 600, 600, 600, 600};
  // Both roundings take 600 to 300, and the gain keeps it at 300, above the 255 limit.
  shiftGainToU8(bright, 9, 32767, 1, dst);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(dst[i], 255) << i;
}

TEST(BoxKernels, BoxMeansOfConstantAndShortRows) {
  // Column sums 5c give c; the interior multiplies by 0.04f, the rest divides by 25.
  const float columnSum = 9.25f;  // c = 1.85
  std::vector<float> src(12, columnSum), dst(12);
  boxMean5F32(src.data(), 12, dst.data());
  const float sum = columnSum + columnSum + columnSum + columnSum + columnSum;
  // The column sum is useful only while the two ways of scaling differ for it; if they agreed, the
  // exact comparison below could not show which one was used.
  ASSERT_NE(sum * 0.04f, sum / 25.0f);
  for (int x = 0; x < 12; ++x) {
    EXPECT_NEAR(dst[x], 1.85f, 1e-6f) << x;
    EXPECT_EQ(dst[x], x >= 2 && x < 6 ? sum * 0.04f : sum / 25.0f) << x;
  }
  // n = 4: every window reaches past an end.
  const float row[4] = {1, 2, 3, 4};
  float out[4];
  boxMean5F32(row, 4, out);
  // Reflection gives x = 0 the elements 3, 2, 1, 2, 3 with sum 11, and x = 3 the elements 3, 4, 3,
  // 2 after 2, which sum to 14.
  const float expected[4] = {11 / 25.0f, 12 / 25.0f, 13 / 25.0f, 14 / 25.0f};
  EXPECT_TRUE(std::equal(out, out + 4, expected));
}

// As on the device, the groups take subnormal window sums as zero; the first and last h outputs
// divide and keep them. A row of subnormal sums must not take the x86 build's uncorrected steps.
TEST(BoxKernels, BoxMeanGroupsFlushSubnormalSums) {
  // The factor 64 keeps the divided results above zero: 5 * 64 / 25 is about 13 of the smallest
  // steps, while a single step per element would round to 0. The sums themselves remain subnormal.
  const float tiny = std::numeric_limits<float>::denorm_min() * 64.0f;
  for (const auto& kernel : {boxMean5F32, boxMean7F32, boxMean9F32}) {
    const int h = kernel == boxMean5F32 ? 2 : (kernel == boxMean7F32 ? 3 : 4);
    std::vector<float> src(40, tiny), dst(40);
    kernel(src.data(), 40, dst.data());
    int groupedEnd = h;
    while (groupedEnd + 4 < 40 - h) groupedEnd += 4;
    for (int x = 0; x < 40; ++x) {
      const bool grouped = x >= h && x < groupedEnd;
      // Zero must appear exactly in the groups. For h = 2 these end at 34, so outputs 34 to 37
      // divide and stay nonzero as well.
      EXPECT_EQ(dst[x] == 0.0f, grouped) << "h " << h << " x " << x;
      EXPECT_FALSE(std::signbit(dst[x])) << "h " << h << " x " << x;
    }
  }
}

constexpr int32_t kSumSentinel = 0x5A5A5A5A;
constexpr uint32_t kSqSentinel = 0xA5A5A5A5u;

// Integral image over a whole image, band by band, as the caller of integralSumSq sees it.
struct IntegralRun {
  int width, height;
  // Strides count elements and differ from one another, so a kernel that mixes them up fails. They
  // must stay declared before the vectors, whose sizes are computed from them during member
  // initialization.
  ptrdiff_t srcStride, sumStride, sqStride;
  std::vector<uint8_t> src;
  std::vector<int32_t> sums;
  std::vector<uint32_t> squares;
  std::vector<int32_t> colSum;
  std::vector<uint32_t> colSq;

  // A negative fixedValue asks for random pixels; 0 to 255 fills the image with that value.
  IntegralRun(int w, int h, uint32_t seed, int fixedValue = -1)
      : width(w), height(h), srcStride(w + 3), sumStride(w + 5), sqStride(w + 2),
        src(srcStride * h), sums(sumStride * h, kSumSentinel), squares(sqStride * h, kSqSentinel),
        colSum(w + 1, 0), colSq(w + 1, 0) {
    std::mt19937 rng(seed);
    for (auto& v : src) {
      v = fixedValue >= 0 ? static_cast<uint8_t>(fixedValue) : static_cast<uint8_t>(rng());
    }
    // Accumulators past the last group keep a sentinel: the kernel must not touch them.
    colSum[w] = kSumSentinel;
    colSq[w] = kSqSentinel;
  }

  // The column accumulators carry the rows above into the next band, so bands go from top to
  // bottom and an object is run once. Heights must be multiples of four, since expectIntegral
  // checks the rows of an incomplete band too.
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
      // Adding the updated column sums from left to right yields the sum over the rectangle from
      // the origin to x, y. Columns past the covered ones lie to the right and cannot affect the
      // compared entries.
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
  // The loop includes index width, the extra element that holds the sentinel. Columns between the
  // last group and width must still have their initial 0.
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
  // Of the 1031 columns 1024 are in whole groups, so the last entry written is column 1023 of row
  // 67. Its true value 4527820800 is stored as 232853504.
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

  // Twelve columns hold one group: column 7 of the last row is written and column 8 is not.
  IntegralRun twelve(12, 4, 4);
  twelve.runBands();
  expectIntegral(twelve);
  EXPECT_NE(twelve.sums[3 * twelve.sumStride + 7], kSumSentinel);
  EXPECT_EQ(twelve.sums[3 * twelve.sumStride + 8], kSumSentinel);
}

}  // namespace
}  // namespace kvrn
