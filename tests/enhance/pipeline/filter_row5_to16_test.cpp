#include "enhance/pipeline/filter_row5_to16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "common/kernel_rows.h"

namespace kvrn {
namespace {

// From the formula: reflection without repeating the edge, clamped for rows shorter than 4.
int reflected(int i, int n) {
  if (i < 0) i = -i;
  if (i >= n) i = 2 * n - 2 - i;
  return std::max(0, std::min(n - 1, i));
}

uint16_t model(const uint8_t* k, const std::vector<uint8_t>& v, int i) {
  const int n = static_cast<int>(v.size());
  int sum = 0;
  for (int t = 0; t < 5; ++t) sum += k[t] * v[reflected(i + t - 2, n)];
  return static_cast<uint16_t>(((sum & 0xFFFF) + 32) >> 6);
}

TEST(FilterRow5To16, MatchesTheFormulaAtEveryLength) {
  constexpr uint16_t kSentinel = 0xBEEF;
  constexpr int kGuard = 8;
  const uint8_t kernels[][5] = {
      {16, 64, 96, 64, 16},     // the pipeline's, summing to 256
      {0, 0, 255, 0, 0},        // identity, off by the rounding
      {255, 255, 255, 255, 255},  // sums past 16 bits: both paths wrap alike
      {1, 2, 3, 4, 5},          // asymmetric: catches a mirrored kernel
  };
  std::mt19937 rng(5);
  for (const auto& k : kernels) {
    for (int n : test::kernelLengths()) {
      const std::vector<uint8_t> src = test::randomRow<uint8_t>(rng, n);
      std::vector<uint16_t> dst(n + kGuard, kSentinel);
      filterRow5To16(k, src.data(), n, dst.data());
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(dst[i], model(k, src, i)) << "n " << n << " at " << i << " kernel " << int(k[4]);
      }
      for (int g = 0; g < kGuard; ++g) ASSERT_EQ(dst[n + g], kSentinel) << "n " << n;
    }
  }
}

}  // namespace
}  // namespace kvrn
