/*
 * Checks the element-wise row kernels against scalar models, bit for bit. Each kernel is described
 * by a small record with its function pointer and model; the two check overloads feed it random
 * rows mixed with extremes at the shared lengths, once into a separate row and once over each
 * input of the output's type. Some kernels treat whole groups differently from the remainder, so
 * the binary models are told which of the two an element belongs to. The later tests pin worked
 * values, subnormal handling and the full input range of the blend.
 */
#include "common/row_arith.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "common/kernel_rows.h"

namespace kvrn {
namespace {

using test::firstDifference;
using test::kernelLengths;
using test::randomRow;

constexpr int kGuard = 16;  // elements past the row that must stay untouched

template <typename T>
T sentinel() {
  // Converted by value, so a float row is filled with 90.0f and not with a byte pattern.
  return static_cast<T>(0x5A);
}

// Takes 64 bits so that a model can pass its exact sum or difference, with no wrap before the
// clamp.
uint8_t clampU8(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

int16_t clampS16(int64_t v) {
  return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

// Scalar models straight from the formulas. `grouped` says whether the element lies in a whole
// group of the kernel's step, for the kernels whose two paths differ.
template <typename A, typename B, typename D>
struct BinaryKernel {
  const char* name;
  void (*kernel)(const A*, const B*, int, D*);
  // The last argument is true for elements in a whole group, false for the remainder. Models whose
  // two paths agree ignore it.
  D (*model)(A, B, bool grouped);
  // Elements per group. It must match the kernel's step where the model uses the grouped flag, or
  // the wrong formula is applied near the end of a row.
  int group;
};

// These models get no grouped flag, so both paths of the kernel must give the same result for the
// inputs that check draws.
template <typename A, typename B, typename C, typename D>
struct TernaryKernel {
  const char* name;
  void (*kernel)(const A*, const B*, const C*, int, D*);
  D (*model)(A, B, C);
};

template <typename D>
void expectRow(const std::vector<D>& out, const std::vector<D>& expected, int n,
               const std::string& what) {
  // Compares bits rather than values, so 0 and -0 count as different while two NaNs match.
  const int at = firstDifference(out.data(), expected.data(), n);
  EXPECT_EQ(at, -1) << what << ": first difference at " << at;
  // Requires out to hold n + kGuard elements. The first overwritten one is reported and the rest
  // skipped.
  for (int i = n; i < n + kGuard; ++i) {
    if (!test::sameValue(out[static_cast<size_t>(i)], sentinel<D>())) {
      ADD_FAILURE() << what << ": wrote past the row at " << i;
      break;
    }
  }
}

template <typename A, typename B, typename D>
void check(const BinaryKernel<A, B, D>& k) {
  // The generator is seeded anew in each call, so a kernel's inputs do not depend on which kernels
  // ran before it.
  std::mt19937 rng(1234);
  for (int n : kernelLengths()) {
    const std::string what = std::string(k.name) + " n=" + std::to_string(n);
    const std::vector<A> a = randomRow<A>(rng, n);
    const std::vector<B> b = randomRow<B>(rng, n);
    std::vector<D> expected(static_cast<size_t>(n));
    // For n = 11 and groups of 8 this is 8: elements 0 to 7 are grouped, 8 to 10 are the
    // remainder.
    const int grouped = n - n % k.group;
    for (int i = 0; i < n; ++i) {
      expected[static_cast<size_t>(i)] = k.model(a[static_cast<size_t>(i)],
                                                 b[static_cast<size_t>(i)], i < grouped);
    }
    std::vector<D> out(static_cast<size_t>(n + kGuard), sentinel<D>());
    k.kernel(a.data(), b.data(), n, out.data());
    expectRow(out, expected, n, what);

    // Writing over an input is only possible when it has the output's type. When both inputs do,
    // both blocks run.
    if constexpr (std::is_same_v<A, D>) {
      std::vector<D> inPlace(a);
      // Adds the guard behind the copied row, so overruns are caught in place as well.
      inPlace.resize(static_cast<size_t>(n + kGuard), sentinel<D>());
      k.kernel(inPlace.data(), b.data(), n, inPlace.data());
      expectRow(inPlace, expected, n, what + " in place of a");
    }
    if constexpr (std::is_same_v<B, D>) {
      std::vector<D> inPlace(b);
      inPlace.resize(static_cast<size_t>(n + kGuard), sentinel<D>());
      k.kernel(a.data(), inPlace.data(), n, inPlace.data());
      expectRow(inPlace, expected, n, what + " in place of b");
    }
  }
}

template <typename A, typename B, typename C, typename D>
void check(const TernaryKernel<A, B, C, D>& k) {
  // One common type lets the inputs sit in a single vector and lets the output take the place of
  // any of them.
  static_assert(std::is_same_v<A, D> && std::is_same_v<B, D> && std::is_same_v<C, D>);
  std::mt19937 rng(5678);
  for (int n : kernelLengths()) {
    const std::string what = std::string(k.name) + " n=" + std::to_string(n);
    std::vector<std::vector<D>> in = {randomRow<D>(rng, n), randomRow<D>(rng, n),
                                      randomRow<D>(rng, n)};
    std::vector<D> expected(static_cast<size_t>(n));
    for (size_t i = 0; i < expected.size(); ++i) {
      expected[i] = k.model(in[0][i], in[1][i], in[2][i]);
    }
    std::vector<D> out(static_cast<size_t>(n + kGuard), sentinel<D>());
    k.kernel(in[0].data(), in[1].data(), in[2].data(), n, out.data());
    expectRow(out, expected, n, what);

    for (size_t alias = 0; alias < 3; ++alias) {
      // A fresh copy for each round, since the kernel overwrites one of the rows.
      std::vector<std::vector<D>> rows = in;
      // The row grows before its pointer is taken; resizing afterwards could move the buffer and
      // leave dst dangling.
      rows[alias].resize(static_cast<size_t>(n + kGuard), sentinel<D>());
      D* dst = rows[alias].data();
      k.kernel(rows[0].data(), rows[1].data(), rows[2].data(), n, dst);
      expectRow(rows[alias], expected, n, what + " in place of input " + std::to_string(alias));
    }
  }
}

// Adapts the argument order: lerpRowPerPixel takes the count before the weights, TernaryKernel
// after the third input.
void lerpInTernaryOrder(const uint8_t* a, const uint8_t* b, const uint8_t* w, int n,
                        uint8_t* dst) {
  lerpRowPerPixel(a, b, n, w, dst);
}

// Moves from b towards a by w / 256, rounded to nearest. floor matters when a is below b: for 10,
// 20 and 128 it is floor(-1152 / 256) = floor(-4.5) = -5, giving 15, where truncation would give
// 16. Weight 0 returns b; weight 255 stops just short of a for distant values.
uint8_t lerpModel(uint8_t a, uint8_t b, uint8_t w) {
  const double d = (static_cast<double>(a) - b) * w;
  return static_cast<uint8_t>(b + static_cast<int>(std::floor((d + 128.0) / 256.0)));
}

TEST(RowArith, MatchesScalarModelAtEveryLength) {
  check(BinaryKernel<int32_t, int32_t, int32_t>{
      "addRowsS32", addRowsS32,
      [](int32_t a, int32_t b, bool) {
        // The sum is formed unsigned because the rows contain the int32_t extremes, and signed
        // overflow is undefined. INT32_MAX + 1 must wrap to INT32_MIN.
        return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
      },
      4});
  check(BinaryKernel<int32_t, int32_t, int32_t>{
      "subRowsS32", subRowsS32,
      [](int32_t a, int32_t b, bool) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
      },
      4});
  check(BinaryKernel<float, float, float>{
      "addRowsF32", addRowsF32, [](float a, float b, bool) { return a + b; }, 4});
  check(BinaryKernel<int16_t, int16_t, int16_t>{
      "addRowsS16Sat", addRowsS16Sat,
      [](int16_t a, int16_t b, bool) { return clampS16(int64_t{a} + b); }, 8});
  // Whole groups of eight wrap the sum to 16 bits before clamping; the remainder does not.
  check(BinaryKernel<uint8_t, int16_t, uint8_t>{
      "addRowU8S16Sat", addRowU8S16Sat,
      [](uint8_t a, int16_t b, bool grouped) {
        const int64_t s = int64_t{a} + b;
        // For 255 + 32767 = 33022 the grouped value wraps to -32514 and clamps to 0, while the
        // remainder clamps to 255.
        return clampU8(grouped ? static_cast<int16_t>(static_cast<uint16_t>(s)) : s);
      },
      8});
  check(BinaryKernel<uint8_t, int16_t, uint8_t>{
      "subRowU8S16Sat", subRowU8S16Sat,
      [](uint8_t a, int16_t b, bool grouped) {
        const int64_t s = int64_t{a} - b;
        // Here the wrap needs a strongly negative b: 0 - (-32768) = 32768 becomes -32768 and
        // clamps to 0 in a group, to 255 in the remainder.
        return clampU8(grouped ? static_cast<int16_t>(static_cast<uint16_t>(s)) : s);
      },
      8});
  check(BinaryKernel<uint8_t, uint8_t, int16_t>{
      "subRowsU8ToS16", subRowsU8ToS16,
      [](uint8_t a, uint8_t b, bool) { return static_cast<int16_t>(int{a} - int{b}); }, 8});
  check(BinaryKernel<uint8_t, uint8_t, uint8_t>{
      "absDiffRowsU8", absDiffRowsU8,
      [](uint8_t a, uint8_t b, bool) { return static_cast<uint8_t>(std::abs(int{a} - int{b})); },
      16});
  check(BinaryKernel<uint8_t, uint8_t, uint8_t>{
      "averageRowsU8", averageRowsU8,
      [](uint8_t a, uint8_t b, bool) { return static_cast<uint8_t>((int{a} + int{b}) / 2); },
      16});
  check(BinaryKernel<uint8_t, uint8_t, uint8_t>{
      "multiplyU8Q8", multiplyU8Q8,
      [](uint8_t a, uint8_t b, bool) { return static_cast<uint8_t>(int{a} * int{b} / 256); }, 8});
  check(BinaryKernel<uint8_t, uint8_t, uint16_t>{
      "multiplyU8ToU16", multiplyU8ToU16,
      [](uint8_t a, uint8_t b, bool) { return static_cast<uint16_t>(int{a} * int{b}); }, 8});
  check(BinaryKernel<int16_t, int16_t, int16_t>{
      "multiplyQ15Saturate", multiplyQ15Saturate,
      [](int16_t a, int16_t b, bool) {
        // The one product that does not fit: it would scale to 32768.
        if (a == INT16_MIN && b == INT16_MIN) {
          return int16_t{INT16_MAX};
        }
        // Adds half a unit and floors, so ties go upwards. The product of two 16-bit values is
        // exact in double, so nothing is rounded earlier.
        return static_cast<int16_t>(
            std::floor((static_cast<double>(a) * b + 0x4000) / 32768.0));
      },
      8});
  check(TernaryKernel<float, float, float, float>{
      "subtractProduct", subtractProduct, [](float a, float b, float c) {
        // The product is rounded to float on its own before the subtraction; a single fused step
        // could differ in the last bit.
        const float product = b * c;
        return a - product;
      }});
  check(TernaryKernel<uint8_t, uint8_t, uint8_t, uint8_t>{"lerpRowPerPixel", lerpInTernaryOrder,
                                                          lerpModel});
}

// Rows of nine equal elements: eight through the group path, one through the remainder.
template <typename A, typename B, typename D>
std::vector<D> runNine(void (*kernel)(const A*, const B*, int, D*), A a, B b) {
  const std::vector<A> ra(9, a);
  const std::vector<B> rb(9, b);
  std::vector<D> out(9);
  kernel(ra.data(), rb.data(), 9, out.data());
  return out;
}

TEST(RowArith, WorkedValuesOnBothPaths) {
  // The arguments carry their type because A and B are deduced from the function pointer and from
  // the values, and the two must agree.
  EXPECT_EQ(runNine(multiplyQ15Saturate, int16_t{-32768}, int16_t{-32768}),
            std::vector<int16_t>(9, 32767));
  // In Q15 this is 0.5 * 0.5 = 0.25, which is 8192.
  EXPECT_EQ(runNine(multiplyQ15Saturate, int16_t{16384}, int16_t{16384}),
            std::vector<int16_t>(9, 8192));
  EXPECT_EQ(runNine(addRowsS16Sat, int16_t{30000}, int16_t{10000}),
            std::vector<int16_t>(9, 32767));
  EXPECT_EQ(runNine(addRowsS16Sat, int16_t{-30000}, int16_t{-10000}),
            std::vector<int16_t>(9, -32768));

  // Beyond |b| = 32512 the 16-bit group sum wraps before the clamp, the remainder's does not.
  std::vector<uint8_t> split(9, 0);
  // 255 + 32767 wraps in the group of eight and clamps to 0; the ninth element keeps its sum and
  // clamps to 255.
  split[8] = 255;
  EXPECT_EQ(runNine(addRowU8S16Sat, uint8_t{255}, int16_t{32767}), split);
  // 255 + 32512 = 32767 is the largest sum that still fits in 16 bits, so both paths agree.
  EXPECT_EQ(runNine(addRowU8S16Sat, uint8_t{255}, int16_t{32512}), std::vector<uint8_t>(9, 255));

  struct Lerp {
    uint8_t a, b, w, expected;
  };
  // Covers ties from both sides, weight 0, and the ends of the range: with weight 255 the blend of
  // 255 and 0 reaches 254, and with weight 1 the blend of 0 and 255 leaves 255 for 254.
  const Lerp lerps[] = {{10, 20, 128, 15}, {255, 0, 255, 254}, {0, 255, 255, 1},
                        {200, 77, 0, 77},  {20, 10, 128, 15},  {0, 255, 1, 254}};
  for (const Lerp& c : lerps) {
    const std::vector<uint8_t> a(9, c.a), b(9, c.b), w(9, c.w);
    std::vector<uint8_t> out(9);
    lerpRowPerPixel(a.data(), b.data(), 9, w.data(), out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(9, c.expected))
        << int{c.a} << " " << int{c.b} << " " << int{c.w};
  }
}

// As on the device, the NEON groups take subnormal operands and results as zero (keeping the sign)
// and the remainder does not: four grouped elements, then one more.
TEST(RowArith, FloatGroupsFlushSubnormalsAndTheRemainderKeepsThem) {
  // 2^-149 * 2^12 = 2^-137, well below the smallest normal float, 2^-126. Half of it is still
  // exact, so the remainder has a precise expected value.
  const float tiny = std::numeric_limits<float>::denorm_min() * 4096.0f;
  const std::vector<float> a(5, tiny), b(5, -0.0f), c(5, 0.5f);
  std::vector<float> sum(5), difference(5);
  addRowsF32(a.data(), b.data(), 5, sum.data());
  // The rows change roles here: b supplies the -0 that is subtracted from, and a the subnormal
  // factor.
  subtractProduct(b.data(), a.data(), c.data(), 5, difference.data());
  for (int i = 0; i < 5; ++i) {
    const bool grouped = i < 4;
    // The sign is checked separately because 0 and -0 compare equal. In a group, tiny becomes +0,
    // and +0 + -0 is +0.
    EXPECT_EQ(std::signbit(sum[i]), false) << i;
    EXPECT_EQ(sum[i], grouped ? 0.0f : tiny) << i;
    // -0 - tiny * 0.5: the product is subnormal, so the groups give -0 - 0 = -0.
    EXPECT_EQ(std::signbit(difference[i]), true) << i;
    // The remainder element keeps the product: -0 - tiny * 0.5 = -(tiny * 0.5).
    EXPECT_EQ(difference[i], grouped ? 0.0f : -(tiny * 0.5f)) << i;
  }
}

// One subnormal product in a long row of normal values: every group still gives the device's
// result, also in place (dst = a), where a first pass over the row would have overwritten a.
TEST(RowArith, SubtractProductFlushesOneSubnormalProductInPlaceAndNot) {
  // Ten groups of four and two more elements. Index 37 lies inside the group 36 to 39, not in the
  // remainder.
  const int n = 42;
  const float tiny = std::numeric_limits<float>::denorm_min() * 4096.0f;
  std::vector<float> a(n), b(n), c(n, 0.5f), expected(n);
  for (int i = 0; i < n; ++i) {
    // The values are small multiples of 1/8 throughout, so products and differences are exact and
    // the expected row carries no rounding of its own.
    a[i] = 1.0f + static_cast<float>(i);
    b[i] = 0.25f * static_cast<float>(i) - 3.0f;
    expected[i] = a[i] - b[i] * c[i];
  }
  // With a = -0 the outcome shows whether the product was flushed: a kept one would give a small
  // negative number.
  a[37] = -0.0f;
  b[37] = tiny;
  expected[37] = -0.0f;  // the group flushes tiny * 0.5 to 0: -0 - 0
  std::vector<float> out(n);
  subtractProduct(a.data(), b.data(), c.data(), n, out.data());
  std::vector<float> inPlace = a;
  subtractProduct(inPlace.data(), b.data(), c.data(), n, inPlace.data());
  for (int i = 0; i < n; ++i) {
    // Compares bytes, since an ordinary comparison would accept +0 where -0 is expected.
    EXPECT_EQ(0, std::memcmp(&out[i], &expected[i], sizeof(float))) << i;
    EXPECT_EQ(0, std::memcmp(&inPlace[i], &expected[i], sizeof(float))) << i;
  }
}

// The group path's modulo-2^16 difference must give the formula for every (a, b, w), and the
// blend must never leave [min(a, b), max(a, b)].
TEST(RowArith, LerpGroupPathIsExactForAllInputs) {
  std::vector<uint8_t> a(256), b(256), w(256), out(256);
  for (int i = 0; i < 256; ++i) {
    // b runs through its 256 values within one row, so a call covers them for a fixed a and w, and
    // the two loops below supply the other 65536 combinations.
    b[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  }
  for (int va = 0; va < 256; ++va) {
    std::fill(a.begin(), a.end(), static_cast<uint8_t>(va));
    for (int vw = 0; vw < 256; ++vw) {
      std::fill(w.begin(), w.end(), static_cast<uint8_t>(vw));
      lerpRowPerPixel(a.data(), b.data(), 256, w.data(), out.data());
      for (int vb = 0; vb < 256; ++vb) {
        const uint8_t r = out[static_cast<size_t>(vb)];
        const uint8_t expected =
            lerpModel(static_cast<uint8_t>(va), static_cast<uint8_t>(vb), static_cast<uint8_t>(vw));
        // The range test does not rely on the model, so it would also catch a blend outside its
        // inputs on which kernel and model agreed. The first bad triple ends the test.
        if (r != expected || r < std::min(va, vb) || r > std::max(va, vb)) {
          FAIL() << "a=" << va << " b=" << vb << " w=" << vw << " gave " << int{r};
        }
      }
    }
  }
}

}  // namespace
}  // namespace kvrn
