/*
 * Holds the sharpening's row kernels to exact equality with scalar models written from their
 * formulas. Each test draws seeded random rows or builds worked ones, computes the expected row
 * with reflected borders where the kernel has any, then runs the kernel on the same input. Most
 * outputs carry a filled guard behind the row, so a kernel that writes whole vectors past its end
 * is caught as well as one that computes wrongly.
 */
#include "enhance/sharpen/sharpen_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/kernel_rows.h"

namespace kvrn {
namespace {

using test::firstDifference;
using test::kernelLengths;
using test::randomRow;

constexpr int kGuard = 16;
// As a number this is 23130, far outside the Laplacian's -1020..1020, so no Laplacian value
// written into the guard can pass for it.
constexpr int16_t kSentinel = 0x5A5A;
// The largest magnitude the filter kernels take (their sums stay within 32 bits).
constexpr int kFilterInputLimit = 13107;

// Column -1 is 1, -2 is 2, n is n - 2, n + 1 is n - 3.
int reflect(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); }

// The sum is kept in 64 bits, so the model cannot overflow for any 16-bit inputs and saturation
// happens just once, at the end. Adding 0x4000, half a Q15 unit, before the shift does the
// rounding: a coefficient of 16384 on a value of 1 gives (16384 + 16384) >> 15 = 1.
int16_t tapModel(const std::array<int16_t, 5>& k, const std::array<int, 5>& v) {
  int64_t sum = 0x4000;
  for (int i = 0; i < 5; ++i) sum += int64_t{k[static_cast<size_t>(i)]} * v[static_cast<size_t>(i)];
  const int64_t shifted = sum >> 15;  // arithmetic: rounds toward minus infinity
  return static_cast<int16_t>(std::clamp<int64_t>(shifted, INT16_MIN, INT16_MAX));
}

// Inputs stay within the limit because 5 x 32768 x 13107 + 0x4000 = 2147467264 is still below
// 2^31, while 13108 would pass it.
std::vector<int16_t> boundedRow(std::mt19937& rng, int n) {
  std::vector<int16_t> row(static_cast<size_t>(n));
  std::uniform_int_distribution<int> value(-kFilterInputLimit, kFilterInputLimit);
  std::uniform_int_distribution<int> pick(0, 7);
  for (int16_t& v : row) {
    const int p = pick(rng);
    // Two picks in eight land on a limit, so the largest sums and saturation turn up even in short
    // rows.
    v = static_cast<int16_t>(p == 0 ? kFilterInputLimit : p == 1 ? -kFilterInputLimit : value(rng));
  }
  return row;
}

// Kernels a filter can be given: the sharpening's usual ones, saturated ones (a large strength)
// and negative ones, plus a random mix.
std::vector<std::array<int16_t, 5>> kernels(std::mt19937& rng) {
  // The symmetric kernels would hide a reversed tap order; the fourth one and the random mix
  // expose it.
  std::vector<std::array<int16_t, 5>> ks = {
      {617, 3931, 7288, 3931, 617},
      {32767, 32767, 32767, 32767, 32767},
      {-32768, -32768, -32768, -32768, -32768},
      {-1, 1, 0, 32767, -32768},
  };
  std::uniform_int_distribution<int> coefficient(INT16_MIN, INT16_MAX);
  std::array<int16_t, 5> mixed{};
  for (int16_t& c : mixed) c = static_cast<int16_t>(coefficient(rng));
  ks.push_back(mixed);
  return ks;
}

// Expects out to hold n + kGuard elements, the guard prefilled with kSentinel. Failures here are
// not fatal, so the caller's loop goes on to its other lengths, and the guard scan stops at the
// first overwritten element to keep the report short.
void expectRow(const std::vector<int16_t>& out, const std::vector<int16_t>& expected, int n,
               const std::string& what) {
  const int at = firstDifference(out.data(), expected.data(), n);
  EXPECT_EQ(at, -1) << what << ": first difference at " << at;
  for (int i = n; i < n + kGuard; ++i) {
    if (out[static_cast<size_t>(i)] != kSentinel) {
      ADD_FAILURE() << what << ": wrote past the row at " << i;
      break;
    }
  }
}

TEST(SharpenKernels, LaplacianRowMatchesTheFormulaAtEveryLength) {
  std::mt19937 rng(31);
  for (int n : kernelLengths()) {
    // A single column has no neighbour to reflect to: with n = 1, column -1 would map to 1,
    // outside the row.
    if (n < 2) continue;
    const std::vector<uint8_t> above = randomRow<uint8_t>(rng, n);
    const std::vector<uint8_t> row = randomRow<uint8_t>(rng, n);
    const std::vector<uint8_t> below = randomRow<uint8_t>(rng, n);
    std::vector<int16_t> expected(static_cast<size_t>(n));
    for (int x = 0; x < n; ++x) {
      const auto at = [&](int i) { return int{row[static_cast<size_t>(reflect(i, n))]}; };
      expected[static_cast<size_t>(x)] =
          static_cast<int16_t>(above[static_cast<size_t>(x)] + below[static_cast<size_t>(x)] +
                               at(x - 1) + at(x + 1) - 4 * at(x));
    }
    std::vector<int16_t> out(static_cast<size_t>(n + kGuard), kSentinel);
    laplacianRow(above.data(), row.data(), below.data(), n, out.data());
    expectRow(out, expected, n, "n=" + std::to_string(n));
  }
}

// A checkerboard puts every pixel against four opposite neighbours: the 16-bit range's ends.
TEST(SharpenKernels, LaplacianRowReachesBothEndsOfItsRange) {
  constexpr int kN = 21;
  std::vector<uint8_t> odd(kN), even(kN);
  for (int x = 0; x < kN; ++x) {
    odd[static_cast<size_t>(x)] = x % 2 ? 255 : 0;
    even[static_cast<size_t>(x)] = x % 2 ? 0 : 255;
  }
  // Column 0 is 255 among zeros, giving -4 x 255 = -1020; column 1 is 0 among four 255s, giving
  // 1020. The end columns fit the pattern too, since reflection counts their one inner neighbour
  // twice.
  std::vector<int16_t> out(kN);
  laplacianRow(odd.data(), even.data(), odd.data(), kN, out.data());
  for (int x = 0; x < kN; ++x) {
    EXPECT_EQ(out[static_cast<size_t>(x)], x % 2 ? 1020 : -1020) << "x=" << x;
  }
}

TEST(SharpenKernels, FilterColumnsMatchTheFormulaAtEveryLength) {
  std::mt19937 rng(32);
  for (const std::array<int16_t, 5>& k : kernels(rng)) {
    for (int n : kernelLengths()) {
      std::array<std::vector<int16_t>, 5> in;
      // The kernel takes five separate row pointers, in tap order from top to bottom. They stay
      // valid because the vectors in the array are not resized after this.
      const int16_t* rows[5];
      for (size_t r = 0; r < 5; ++r) {
        in[r] = boundedRow(rng, n);
        rows[r] = in[r].data();
      }
      std::vector<int16_t> expected(static_cast<size_t>(n));
      for (size_t x = 0; x < expected.size(); ++x) {
        expected[x] = tapModel(k, {in[0][x], in[1][x], in[2][x], in[3][x], in[4][x]});
      }
      std::vector<int16_t> out(static_cast<size_t>(n + kGuard), kSentinel);
      filterColumnsQ15(rows, k.data(), n, out.data());
      expectRow(out, expected, n, "n=" + std::to_string(n) + " k0=" + std::to_string(k[0]));
    }
  }
}

TEST(SharpenKernels, FilterRowMatchesTheFormulaWithReflectedBorders) {
  std::mt19937 rng(33);
  for (const std::array<int16_t, 5>& k : kernels(rng)) {
    for (int n : kernelLengths()) {
      // The row kernel is called from 4 columns up. The model has a floor as well: one reflection
      // is not enough at n = 2, where column -2 would map to 2.
      if (n < 4) continue;
      const std::vector<int16_t> in = boundedRow(rng, n);
      std::vector<int16_t> expected(static_cast<size_t>(n));
      for (int x = 0; x < n; ++x) {
        std::array<int, 5> taps{};
        for (int i = 0; i < 5; ++i) {
          // With n = 4, column 0 reads columns 2, 1, 0, 1, 2 and column 3 reads 1, 2, 3, 2, 1.
          taps[static_cast<size_t>(i)] = in[static_cast<size_t>(reflect(x - 2 + i, n))];
        }
        expected[static_cast<size_t>(x)] = tapModel(k, taps);
      }
      std::vector<int16_t> out(static_cast<size_t>(n + kGuard), kSentinel);
      filterRowQ15(in.data(), k.data(), n, out.data());
      expectRow(out, expected, n, "n=" + std::to_string(n) + " k0=" + std::to_string(k[0]));
    }
  }
}

// The row filter with the subtraction from the source row in one pass, over the range of the
// sharpening's vertically filtered rows (+-5100), in place and into a separate row.
TEST(SharpenKernels, FilterRowSubtractFromIsTheFilterThenTheSubtraction) {
  // Five taps of magnitude at most 1.0 over Laplacian values of at most 1020 give at most 5 x 1020
  // = 5100.
  constexpr int kVerticalLimit = 5100;
  std::mt19937 rng(35);
  std::uniform_int_distribution<int> value(-kVerticalLimit, kVerticalLimit);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const std::array<int16_t, 5>& k : kernels(rng)) {
    for (int n : kernelLengths()) {
      if (n < 4) continue;
      std::vector<int16_t> in(static_cast<size_t>(n));
      for (int16_t& v : in) v = static_cast<int16_t>(value(rng));
      // The source row has a guard of its own because the in-place call also writes to it.
      std::vector<uint8_t> p(static_cast<size_t>(n + kGuard), 0xA5);
      for (int x = 0; x < n; ++x) p[static_cast<size_t>(x)] = static_cast<uint8_t>(byte(rng));
      std::vector<uint8_t> expected(static_cast<size_t>(n));
      for (int x = 0; x < n; ++x) {
        std::array<int, 5> taps{};
        for (int i = 0; i < 5; ++i) {
          taps[static_cast<size_t>(i)] = in[static_cast<size_t>(reflect(x - 2 + i, n))];
        }
        // The filter result is saturated to 16 bits before the subtraction and the difference to
        // 0..255 after it: 200 - 32767 gives 0, 200 + 32768 gives 255.
        expected[static_cast<size_t>(x)] = static_cast<uint8_t>(
            std::clamp(p[static_cast<size_t>(x)] - tapModel(k, taps), 0, 255));
      }
      const std::string what = "n=" + std::to_string(n) + " k0=" + std::to_string(k[0]);
      std::vector<uint8_t> out(static_cast<size_t>(n + kGuard), 0xA5);
      // The separate output must come first: the second call overwrites p, which both calls need
      // as their unfiltered source. The expected row was taken from p before either.
      filterRowQ15SubtractFrom(in.data(), k.data(), n, p.data(), out.data());
      filterRowQ15SubtractFrom(in.data(), k.data(), n, p.data(), p.data());
      for (const std::vector<uint8_t>* row : {&out, &p}) {
        EXPECT_EQ(firstDifference(row->data(), expected.data(), n), -1) << what;
        for (int i = n; i < n + kGuard; ++i) {
          ASSERT_EQ((*row)[static_cast<size_t>(i)], 0xA5) << what << ": wrote past the row";
        }
      }
    }
  }
}

// Rounding is by 0x4000 and an arithmetic shift: halves go up, also for negative sums.
TEST(SharpenKernels, FilterRoundsHalvesUpAndSaturates) {
  struct Case {
    std::array<int16_t, 5> kernel;
    int16_t value;
    int16_t expected;
  };
  // For -3 the sum is -49152 + 16384 = -32768, which shifts to -1; rounding halves away from zero
  // would give -2.
  const Case cases[] = {
      {{0, 0, 16384, 0, 0}, 1, 1},    // 0.5 rounds up
      {{0, 0, 16384, 0, 0}, -1, 0},   // -0.5 rounds up too
      {{0, 0, 16384, 0, 0}, -3, -1},  // -1.5 -> -1
      {{0, 0, -32768, 0, 0}, 13107, -13107},
      {{32767, 32767, 32767, 32767, 32767}, 13107, 32767},  // 65533.0 saturates
      {{-32768, -32768, -32768, -32768, -32768}, 13107, -32768},
  };
  for (const Case& c : cases) {
    for (int n : {4, 12, 21}) {
      // In a constant row each tap sees the same value, reflected or not, so one expected number
      // holds for every column and for both filters. The column filter can therefore read this one
      // row through all five pointers.
      const std::vector<int16_t> row(static_cast<size_t>(n), c.value);
      const int16_t* rows[5] = {row.data(), row.data(), row.data(), row.data(), row.data()};
      std::vector<int16_t> columns(static_cast<size_t>(n)), along(static_cast<size_t>(n));
      filterColumnsQ15(rows, c.kernel.data(), n, columns.data());
      filterRowQ15(row.data(), c.kernel.data(), n, along.data());
      for (int x = 0; x < n; ++x) {
        ASSERT_EQ(columns[static_cast<size_t>(x)], c.expected) << "columns n=" << n << " x=" << x;
        ASSERT_EQ(along[static_cast<size_t>(x)], c.expected) << "row n=" << n << " x=" << x;
      }
    }
  }
}

}  // namespace
}  // namespace kvrn
