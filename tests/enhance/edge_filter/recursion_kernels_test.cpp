/*
 * Checks the recursion kernels against scalar models written with plain integer arithmetic. The
 * models build on each other: one rounded step, the rounded squaring of a weight, and repeated
 * squaring. The tests use them for a single step, for a row drawn towards its neighbour row, and
 * for two rows of eight interleaved lanes filtered forwards and then backwards in place. Seeded
 * generators make each run repeat the same data.
 */
#include "enhance/edge_filter/recursion_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/kernel_rows.h"

namespace kvrn {
namespace {

using test::kernelLengths;
using test::randomRow;

// The step from the formula: floor((w d + 128) / 256).
int stepModel(int w, int d) {
  // Integer division truncates towards zero, so a negative p needs its own branch to get the
  // floor: w = 1, d = -129 gives p = -1 and -((1 + 255) / 256) = -1, where p / 256 would give 0.
  const int p = w * d + 128;
  return p >= 0 ? p / 256 : -((-p + 255) / 256);
}

// Convex blends of Q7 pixels stay in 0..32640; the recursion is only defined there.
std::vector<int16_t> q7Row(std::mt19937& rng, size_t n) {
  std::vector<int16_t> row(n);
  std::uniform_int_distribution<int> value(0, 32640);
  for (size_t i = 0; i < n; ++i) {
    row[i] = static_cast<int16_t>(i % 7 == 0 ? 32640 * (i % 2) : value(rng));  // extremes too
  }
  return row;
}

TEST(RecursionKernels, StepRoundsHalvesUpAndFloorsTheRest) {
  const struct {
    uint8_t w;
    int16_t d;
    int16_t step;
  } cases[] = {{128, 1, 1}, {128, -1, 0}, {255, -1, -1}, {255, 1, 1}, {0, 32640, 0},
               {255, 32640, 32513}, {255, -32640, -32512}, {1, -128, 0}, {1, -129, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(recursionStep(c.w, c.d), c.step) << int{c.w} << " " << c.d;
    EXPECT_EQ(recursionStep(c.w, c.d), stepModel(c.w, c.d));
    // The vector path against the same step.
    std::vector<int16_t> x(8, 0), neighbour(8, c.d);
    std::vector<uint8_t> w(8, c.w);
    // With x at 0 the difference to the neighbour is d itself, so the new x is the bare step.
    recurseTowards(x.data(), neighbour.data(), w.data(), 8);
    EXPECT_EQ(x[0], c.step) << "vector " << int{c.w} << " " << c.d;
  }
}

// Rounded Q8 square, which stays in a byte: 255 gives 65153 / 256 = 254, and weights up to 11 give
// 0.
int squareModel(int w) { return (w * w + 128) / 256; }

int poweredModel(int w, int squarings) {
  // Rounding after every squaring is part of the result, so one higher power would not match it:
  // 255 goes 254, 252, 248 and is down to 4 after ten, while 254 ends at 0.
  for (int k = 0; k < squarings; ++k) w = squareModel(w);
  return w;
}

// The counts with loops of their own and two that count at run time.
constexpr int kSquarings[] = {0, 1, 2, 3, 10};

// With squarings the step uses the weight squared that many times; the weights stay as they are.
TEST(RecursionKernels, TowardsANeighbourRow) {
  std::mt19937 rng(31);
  for (const int squarings : kSquarings) {
    for (int n : kernelLengths()) {
      const std::vector<int16_t> neighbour = q7Row(rng, static_cast<size_t>(n));
      const std::vector<int16_t> x = q7Row(rng, static_cast<size_t>(n));
      const std::vector<uint8_t> w = randomRow<uint8_t>(rng, n);
      std::vector<int16_t> out(x);
      recurseTowards(out.data(), neighbour.data(), w.data(), n, squarings);
      for (size_t i = 0; i < x.size(); ++i) {
        const int used = poweredModel(w[i], squarings);
        ASSERT_EQ(out[i], x[i] + stepModel(used, neighbour[i] - x[i]))
            << "squarings=" << squarings << " n=" << n << " " << i;
      }
    }
  }
}

TEST(RecursionKernels, LaneRowPairRunsBothDirectionsPerLane) {
  std::mt19937 rng(32);
  for (const int squarings : kSquarings) {
    for (int elements : kernelLengths()) {
      if (elements > 600) elements = 600;
      const size_t values = 8 * static_cast<size_t>(elements);
      // A weight sits between two neighbouring elements, so there is one fewer than elements; the
      // test for 0 keeps -1 from turning into a huge size_t.
      const size_t weights = elements > 0 ? 8 * static_cast<size_t>(elements - 1) : 0;
      std::vector<int16_t> rows[2] = {q7Row(rng, values), q7Row(rng, values)};
      std::vector<uint8_t> w[2] = {randomRow<uint8_t>(rng, static_cast<int>(weights)),
                                   randomRow<uint8_t>(rng, static_cast<int>(weights))};
      std::vector<int16_t> expected[2] = {rows[0], rows[1]};
      for (auto& wr : w) wr.resize(weights + 8, 0xEE);  // the last element's weight is never used
      std::vector<uint8_t> used[2] = {w[0], w[1]};
      for (auto& u : used) {
        for (size_t i = 0; i < weights; ++i) {
          u[i] = static_cast<uint8_t>(poweredModel(u[i], squarings));
        }
      }
      // Copied after the padding is added, so the final comparison covers the 0xEE bytes as well.
      const std::vector<uint8_t> given[2] = {w[0], w[1]};
      for (int r = 0; r < 2; ++r) {
        std::vector<int16_t>& x = expected[r];
        for (int lane = 0; lane < 8; ++lane) {
          auto at = [&](int j) -> int16_t& { return x[static_cast<size_t>(8 * j + lane)]; };
          auto weight = [&](int j) { return used[r][static_cast<size_t>(8 * j + lane)]; };
          // Each element uses the already updated one before it, so the order matters. With values
          // 0 and 256 and weight 128, this pass turns 256 into 128.
          for (int j = 1; j < elements; ++j)
            at(j) = static_cast<int16_t>(at(j) + stepModel(weight(j - 1), at(j - 1) - at(j)));
          // Starts from the forward result and reuses the weight between j and j + 1: the 0 of
          // that example moves halfway to 128 and becomes 64. With fewer than two elements neither
          // loop runs.
          for (int j = elements - 2; j >= 0; --j)
            at(j) = static_cast<int16_t>(at(j) + stepModel(weight(j), at(j + 1) - at(j)));
        }
      }
      recurseLaneRowPair(rows[0].data(), w[0].data(), rows[1].data(), w[1].data(), elements,
                         squarings);
      for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(
            test::firstDifference(rows[r].data(), expected[r].data(), static_cast<int>(values)), -1)
            << "squarings=" << squarings << " elements=" << elements << " row " << r;
        EXPECT_TRUE(w[r] == given[r]) << "squarings=" << squarings << " elements=" << elements;
      }
    }
  }
}

}  // namespace
}  // namespace kvrn
