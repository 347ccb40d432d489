/*
 * Checks the row resampling kernels against plain scalar models over the lengths from
 * kernelLengths(), then against small rows worked out by hand. In the model tests a Guarded buffer
 * as long as the expected row receives the kernel's output, and expectEq compares the contents and
 * then the elements behind them. reflect101 supplies the neighbours past the row end for the box,
 * halving and doubling models, so a change to it moves all of those expectations together. The
 * random generators start from constant seeds, so a failing length can be reproduced.
 */
#include "common/row_resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/kernel_rows.h"

namespace kvrn {
namespace {

using test::firstDifference;
using test::kernelLengths;
using test::randomRow;

// Counted in elements, not bytes: the guard spans 16 bytes behind a uint8_t row and 64 bytes
// behind a float row.
constexpr int kGuard = 16;

// Output buffer of `count` elements followed by a guard that must stay untouched.
template <typename T>
struct Guarded {
  // The row itself is filled with the guard value too, so an element the kernel leaves unwritten
  // shows up as a difference unless the expected value happens to be 0x5A.
  explicit Guarded(int count)
      : size(count), data(static_cast<size_t>(count + kGuard), static_cast<T>(0x5A)) {}
  T* get() { return data.data(); }

  void expectEq(const std::vector<T>& expected, const std::string& what) const {
    // The lengths must agree before firstDifference reads `size` elements from both arrays. A
    // failed ASSERT leaves only this method, so the calling test goes on with its next check.
    ASSERT_EQ(static_cast<int>(expected.size()), size) << what;
    const int at = firstDifference(data.data(), expected.data(), size);
    EXPECT_EQ(at, -1) << what << ": first difference at " << at;
    for (int i = size; i < size + kGuard; ++i) {
      if (!test::sameValue(data[static_cast<size_t>(i)], static_cast<T>(0x5A))) {
        ADD_FAILURE() << what << ": wrote past the row at " << i;
        break;
      }
    }
  }

  int size;
  std::vector<T> data;
};

int16_t sat16(int64_t v) {
  // Clamping in 64 bits before the cast makes 40000 come out as 32767; the cast alone would wrap
  // it to -25536.
  return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// Emits four outputs per input, at 0, 1/4, 1/2 and 3/4 of the way to the next element. Inputs
// carry a factor of 4 from the vertical pass, so the divisors 4, 16, 8 and 16 are that factor
// times the weight sums 1, 4, 2 and 4.
std::vector<int16_t> interpolateRow4xModel(const std::vector<int32_t>& x) {
  const int n = static_cast<int>(x.size());
  std::vector<int16_t> out;
  for (int i = 0; i < n; ++i) {
    // 64-bit arithmetic is needed because 3 * v + y overflows int32_t for full-range inputs.
    const int64_t v = x[static_cast<size_t>(i)];
    // The last element takes its left neighbour as the next one: with n = 3, i = 2 reads x[1]. For
    // n = 1 the index n - 2 would be -1, and max turns it into 0, the element itself.
    const int64_t y = x[static_cast<size_t>(i + 1 < n ? i + 1 : std::max(n - 2, 0))];
    // Adding half the divisor before the shift rounds to nearest, with ties going up: 6 gives 8 >>
    // 2 = 2 and -6 gives -4 >> 2 = -1.
    out.push_back(sat16((v + 2) >> 2));
    out.push_back(sat16((3 * v + y + 8) >> 4));
    out.push_back(sat16((v + y + 4) >> 3));
    out.push_back(sat16((v + 3 * y + 8) >> 4));
  }
  return out;
}

// Reflection without repeating the edge element.
int reflect101(int c, int n) {
  // A single element has period 0, so this case must return before the modulo below.
  if (n == 1) {
    return 0;
  }
  // Indices must not be negative, since % would keep the sign. With n = 5 the period is 8, so 5
  // maps to 3, 6 to 2 and 8 to 0; with n = 2 the indices simply alternate between 0 and 1.
  const int period = 2 * (n - 1);
  c %= period;
  return c < n ? c : period - c;
}

// Whole blocks are scaled by 1/4 or 1/16, a partial last block divided by 4 or 16.
template <typename T>
std::vector<float> boxModel(const std::vector<std::vector<T>>& rows, int n) {
  const int block = static_cast<int>(rows.size());
  std::vector<float> out;
  // Gives n / block outputs rounded up: n = 6 with block 4 yields two, the second one reaching
  // past the row through reflection.
  for (int j = 0; j * block < n; ++j) {
    int64_t sum = 0;
    for (const std::vector<T>& row : rows) {
      for (int k = 0; k < block; ++k) {
        sum += row[static_cast<size_t>(reflect101(j * block + k, n))];
      }
    }
    const float area = static_cast<float>(block * block);
    // Both forms give identical floats for the blocks used here: the area is a power of two, and
    // the largest sum, 16 * 65535 = 1048560, is exact in a float. That is why the results can be
    // compared for equality.
    out.push_back((j + 1) * block <= n ? static_cast<float>(sum) * (1.0f / area)
                                       : static_cast<float>(sum) / area);
  }
  return out;
}

// T cannot be deduced from a lambda passed as std::function, so callers name it explicitly.
template <typename T>
void checkBox(const char* name, int block,
              const std::function<void(const std::vector<std::vector<T>>&, int, float*)>& kernel) {
  std::mt19937 rng(99);
  for (int n : kernelLengths()) {
    // Rows of all maximum values produce the largest possible sums, for example 16 * 255 = 4080
    // for bytes in 4x4 blocks, which would expose an accumulator that is too narrow.
    for (bool saturated : {false, true}) {
      const std::string what = std::string(name) + " n=" + std::to_string(n) +
                               (saturated ? " all max" : " random");
      std::vector<std::vector<T>> rows;
      for (int r = 0; r < block; ++r) {
        rows.push_back(saturated ? std::vector<T>(static_cast<size_t>(n),
                                                  std::numeric_limits<T>::max())
                                 : randomRow<T>(rng, n));
      }
      const std::vector<float> expected = boxModel(rows, n);
      Guarded<float> out(static_cast<int>(expected.size()));
      kernel(rows, n, out.get());
      out.expectEq(expected, what);
    }
  }
}

TEST(RowResample, MatchesScalarModelAtEveryLength) {
  std::mt19937 rng(4321);
  for (int n : kernelLengths()) {
    const std::string at = " n=" + std::to_string(n);

    const std::vector<int16_t> a = randomRow<int16_t>(rng, n);
    const std::vector<int16_t> b = randomRow<int16_t>(rng, n);
    std::vector<std::vector<int32_t>> rowsExpected(4);
    for (int i = 0; i < n; ++i) {
      const int32_t va = a[static_cast<size_t>(i)];
      const int32_t vb = b[static_cast<size_t>(i)];
      // The weights add up to 4 and are not divided out here, so results need 32 bits: 4 * 32767 =
      // 131068. interpolateRow4x removes the factor later.
      const int32_t weighted[4] = {4 * va, 3 * va + vb, 2 * va + 2 * vb, va + 3 * vb};
      for (int p = 0; p < 4; ++p) {
        rowsExpected[static_cast<size_t>(p)].push_back(weighted[p]);
      }
    }
    Guarded<int32_t> o0(n), o1(n), o2(n), o3(n);
    interpolateRows4x(a.data(), b.data(), n, o0.get(), o1.get(), o2.get(), o3.get());
    o0.expectEq(rowsExpected[0], "interpolateRows4x o0" + at);
    o1.expectEq(rowsExpected[1], "interpolateRows4x o1" + at);
    o2.expectEq(rowsExpected[2], "interpolateRows4x o2" + at);
    o3.expectEq(rowsExpected[3], "interpolateRows4x o3" + at);

    // Full-range values mostly saturate; the narrowed row exercises the unsaturated outputs.
    std::vector<int32_t> wide = randomRow<int32_t>(rng, n);
    std::vector<int32_t> narrow = randomRow<int32_t>(rng, n);
    for (int32_t& v : narrow) {
      // Shifting by 12 leaves values in -524288..524287, a quarter of which reaches about 131072
      // in magnitude, so this row can still saturate in places.
      v >>= 12;
    }
    for (const std::vector<int32_t>* x : {&wide, &narrow}) {
      const std::vector<int16_t> expected = interpolateRow4xModel(*x);
      Guarded<int16_t> out(4 * n);
      interpolateRow4x(x->data(), n, out.get());
      out.expectEq(expected, "interpolateRow4x" + at);
    }

    const std::vector<uint8_t> src = randomRow<uint8_t>(rng, n);
    for (int step : {1, 2, 3, 4, 5, 7, 8, 16}) {
      std::vector<uint8_t> expected;
      for (int j = 0; j * step < n; ++j) {
        expected.push_back(src[static_cast<size_t>(j * step)]);
      }
      Guarded<uint8_t> out(static_cast<int>(expected.size()));
      decimateRow(src.data(), n, step, out.get());
      out.expectEq(expected, "decimateRow step " + std::to_string(step) + at);
    }

    std::vector<uint8_t> halved;
    for (int j = 0; 2 * j < n; ++j) {
      // For odd n the last pair has no right element and reflects: n = 5, j = 2 asks for index 5
      // and gets 3.
      const int right = reflect101(2 * j + 1, n);
      halved.push_back(static_cast<uint8_t>((src[static_cast<size_t>(2 * j)] +
                                             src[static_cast<size_t>(right)]) / 2));
    }
    Guarded<uint8_t> halvedOut(static_cast<int>(halved.size()));
    halveRow(src.data(), n, halvedOut.get());
    halvedOut.expectEq(halved, "halveRow" + at);

    // Only the first m source bytes belong to n outputs, so reflection below is over m, not n,
    // although src holds more. With n = 6, o = 5 gives j = 2 and next = reflect101(3, 3) = 1.
    const int m = (n + 1) / 2;
    std::vector<uint8_t> doubled;
    for (int o = 0; o < n; ++o) {
      const int j = o / 2;
      // Even outputs have next == j and copy the source byte; odd ones average it with its
      // neighbour, truncating.
      const int next = reflect101(j + o % 2, m);
      doubled.push_back(static_cast<uint8_t>((src[static_cast<size_t>(j)] +
                                              src[static_cast<size_t>(next)]) / 2));
    }
    Guarded<uint8_t> doubledOut(n);
    doubleRow(src.data(), n, doubledOut.get());
    doubledOut.expectEq(doubled, "doubleRow" + at);

    std::vector<uint8_t> repeated;
    for (uint8_t v : src) repeated.insert(repeated.end(), {v, v});
    Guarded<uint8_t> repeatedOut(2 * n);
    repeatBytes2(src.data(), n, repeatedOut.get());
    repeatedOut.expectEq(repeated, "repeatBytes2" + at);
  }

  checkBox<uint8_t>("boxDown2x2ToFloat", 2, [](const auto& r, int n, float* dst) {
    boxDown2x2ToFloat(r[0].data(), r[1].data(), n, dst);
  });
  checkBox<uint8_t>("boxDown4x4ToFloat", 4, [](const auto& r, int n, float* dst) {
    boxDown4x4ToFloat(r[0].data(), r[1].data(), r[2].data(), r[3].data(), n, dst);
  });
  checkBox<uint16_t>("boxDown2x2U16ToFloat", 2, [](const auto& r, int n, float* dst) {
    boxDown2x2U16ToFloat(r[0].data(), r[1].data(), n, dst);
  });
  checkBox<uint16_t>("boxDown4x4U16ToFloat", 4, [](const auto& r, int n, float* dst) {
    boxDown4x4U16ToFloat(r[0].data(), r[1].data(), r[2].data(), r[3].data(), n, dst);
  });
}

TEST(RowResample, Interpolate4xWorkedRows) {
  // A constant row 4c gives c everywhere, the reflected last element included.
  for (int n : {2, 5, 9}) {
    // The negative value checks the rounding: x = -148 gives (-148 + 2) >> 2 = -37, and the other
    // three phases also land on -36.5 before being floored.
    for (int32_t c : {37, -37, 0}) {
      const std::vector<int32_t> x(static_cast<size_t>(n), 4 * c);
      std::vector<int16_t> out(static_cast<size_t>(4 * n));
      interpolateRow4x(x.data(), n, out.data());
      EXPECT_EQ(out, std::vector<int16_t>(static_cast<size_t>(4 * n), static_cast<int16_t>(c)))
          << "n=" << n << " c=" << c;
    }
  }
  // Two elements (4p, 4q): a ramp to q and back towards p through the reflected neighbour.
  const int32_t p = 16, q = 64;
  const std::vector<int32_t> x = {4 * p, 4 * q};
  std::vector<int16_t> out(8);
  interpolateRow4x(x.data(), 2, out.data());
  EXPECT_EQ(out, (std::vector<int16_t>{16, 28, 40, 52, 64, 52, 40, 28}));

  // Rows built by interpolateRows4x, expanded again: weights 16 in all, divided out with rounding.
  const std::vector<int16_t> a = {100, 100}, b = {200, 200};
  std::vector<int32_t> r0(2), r1(2), r2(2), r3(2);
  interpolateRows4x(a.data(), b.data(), 2, r0.data(), r1.data(), r2.data(), r3.data());
  interpolateRow4x(r1.data(), 2, out.data());
  // Row r1 holds 3 * 100 + 200 = 500, and 500 / 4 = 125 at all four phases because both columns
  // are equal.
  EXPECT_EQ(out, std::vector<int16_t>(8, 125));
}

TEST(RowResample, ByteRowWorkedLengths) {
  const std::vector<uint8_t> five = {10, 20, 30, 41, 50};
  std::vector<uint8_t> halved(3);
  halveRow(five.data(), 5, halved.data());
  // Averages truncate: (30 + 41) / 2 is 35, and the unpaired 50 is averaged with the reflected 41
  // to give 45.
  EXPECT_EQ(halved, (std::vector<uint8_t>{15, 35, 45}));

  const std::vector<uint8_t> pqr = {10, 21, 40};
  std::vector<uint8_t> doubled(6);
  doubleRow(pqr.data(), 6, doubled.data());
  EXPECT_EQ(doubled, (std::vector<uint8_t>{10, 15, 21, 30, 40, 30}));
  // Five outputs use the same three source bytes as six; only the final reflected average is
  // dropped.
  doubled.assign(5, 0);
  doubleRow(pqr.data(), 5, doubled.data());
  EXPECT_EQ(doubled, (std::vector<uint8_t>{10, 15, 21, 30, 40}));

  const std::vector<uint8_t> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<uint8_t> decimated(3);
  decimateRow(ten.data(), 10, 4, decimated.data());
  EXPECT_EQ(decimated, (std::vector<uint8_t>{0, 4, 8}));
}

TEST(RowResample, Box4x4PartialLastBlock) {
  // Row r, column c holds 10 r + c * c, so every column contributes a distinct amount.
  std::vector<std::vector<uint8_t>> rows(4, std::vector<uint8_t>(6));
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 6; ++c) {
      rows[static_cast<size_t>(r)][static_cast<size_t>(c)] = static_cast<uint8_t>(10 * r + c * c);
    }
  }
  auto columnSum = [&](int c) {
    int sum = 0;
    for (const auto& row : rows) {
      sum += row[static_cast<size_t>(c)];
    }
    return sum;
  };
  // A mean of unsigned bytes cannot be negative, so -1 marks an element that was not written.
  float out[3] = {-1.0f, -1.0f, -1.0f};
  boxDown4x4ToFloat(rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), 6, out);
  // The second block covers columns 4 to 7 of a six-column row; 6 reflects to 4 and 7 to 3, hence
  // the doubled column 4.
  EXPECT_EQ(out[1], static_cast<float>(columnSum(3) + 2 * columnSum(4) + columnSum(5)) / 16.0f);
  EXPECT_EQ(out[2], -1.0f);
  // With five columns, 5, 6 and 7 reflect to 3, 2 and 1, so the partial block reads columns 1 to 4
  // once each.
  boxDown4x4ToFloat(rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), 5, out);
  EXPECT_EQ(out[0], static_cast<float>(columnSum(0) + columnSum(1) + columnSum(2) + columnSum(3)) /
                        16.0f);
  EXPECT_EQ(out[1], static_cast<float>(columnSum(1) + columnSum(2) + columnSum(3) + columnSum(4)) /
                        16.0f);
  EXPECT_EQ(out[2], -1.0f);
}

// Rows shorter than the kernels' neighbourhoods stay inside the row: a lone element is its own
// neighbour, two columns reflect onto each other, and a step below 1 writes nothing.
TEST(RowResample, ShortRowsReadOnlyTheirOwnElements) {
  const int32_t lone = 4 * -9;
  std::vector<int16_t> expanded(4);
  interpolateRow4x(&lone, 1, expanded.data());
  EXPECT_EQ(expanded, std::vector<int16_t>(4, -9));

  const uint8_t one[1] = {77};
  uint8_t out[2] = {0, 0};
  halveRow(one, 1, out);
  EXPECT_EQ(out[0], 77);
  doubleRow(one, 2, out);
  EXPECT_EQ(out[0], 77);
  EXPECT_EQ(out[1], 77);
  out[0] = 5;
  decimateRow(one, 1, 0, out);
  EXPECT_EQ(out[0], 5);

  const uint8_t r0[2] = {10, 20}, r1[2] = {30, 41};
  float means[2] = {0.0f, -1.0f};
  // Only column 0 belongs to the row: 2 * (10 + 30) / 4 = 20. Reading the second bytes as well
  // would give 25.25.
  boxDown2x2ToFloat(r0, r1, 1, means);
  EXPECT_EQ(means[0], 20.0f);
  boxDown4x4ToFloat(r0, r1, r0, r1, 2, means);
  // Columns 0, 1, 0, 1 of rows r0, r1, r0, r1.
  EXPECT_EQ(means[0], 4.0f * (10 + 20 + 30 + 41) / 16.0f);
  boxDown4x4ToFloat(r0, r1, r0, r1, 1, means);
  EXPECT_EQ(means[0], 20.0f);
  EXPECT_EQ(means[1], -1.0f);
}

}  // namespace
}  // namespace kvrn
