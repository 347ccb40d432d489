/*
 * Compares the row kernels blend3U8, blend5U8 and filter3TapU8 byte for byte with plain scalar
 * models. A table pairs a kernel with its model behind one signature, so a single test body can
 * feed both the same lengths, weights and random rows. The models split a row into groups of eight
 * and a remainder, because the two parts round differently when a sum comes close to 2^16. Bytes
 * past the row length take part in the comparison, and some cases let the output overwrite an
 * input row. A second test pins hand-computed values.
 */
#include "common/blend_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace kvrn {
namespace {

// 4099 is 512 groups of eight plus 3, so a long run of groups is still followed by a remainder.
constexpr int kLongRow = 4099;
constexpr int kGuard = 8;
constexpr uint8_t kSentinel = 0xCD;

// The weighted sum as the kernels define it: summed modulo 2^16, rounded by 128, shifted by 8;
// whole groups saturate the rounded value at 255, the remainder keeps the low byte of the
// 16-bit rounding.
uint8_t modelRound(int sum, bool grouped) {
  // The two roundings part once the wrapped sum reaches 65408: adding 128 gives 65536, which a
  // group saturates to 255 and the remainder wraps to 0.
  const int wrapped = sum & 0xFFFF;
  return grouped ? static_cast<uint8_t>(std::min(255, (wrapped + 128) >> 8))
                 : static_cast<uint8_t>(((wrapped + 128) & 0xFFFF) >> 8);
}

void modelBlend(const uint8_t* w, const uint8_t* const* rows, int count, int n, uint8_t* dst) {
  const int grouped = n / 8 * 8;
  for (int i = 0; i < n; ++i) {
    int sum = 0;
    for (int r = 0; r < count; ++r) sum += w[r] * rows[r][i];
    dst[i] = modelRound(sum, i < grouped);
  }
}

void modelFilter(const uint8_t* w, const uint8_t* src, int n, uint8_t* dst) {
  if (n < 2) return;
  // Groups start at 1 because output 0 has no left neighbour, and the last output stays out for
  // want of a right one. With n = 10 outputs 1 to 8 form a group; with n = 9 there is none.
  int groupedEnd = 1;
  while (groupedEnd + 8 <= n - 1) groupedEnd += 8;
  for (int x = 0; x < n; ++x) {
    const int left = src[x == 0 ? 1 : x - 1];
    const int right = src[x == n - 1 ? n - 2 : x + 1];
    dst[x] = modelRound(w[0] * left + w[1] * src[x] + w[2] * right, x >= 1 && x < groupedEnd);
  }
}

struct BlendCase {
  const char* name;
  int rows;   // input rows read
  int alias;  // input row that dst overwrites, -1 for none
  void (*kernel)(const uint8_t* w, const uint8_t* const* rows, int n, uint8_t* dst);
  void (*model)(const uint8_t* w, const uint8_t* const* rows, int n, uint8_t* dst);
};

void runBlend3(const uint8_t* w, const uint8_t* const* r, int n, uint8_t* dst) {
  blend3U8(w, r[0], r[1], r[2], n, dst);
}
void runBlend5(const uint8_t* w, const uint8_t* const* r, int n, uint8_t* dst) {
  blend5U8(w, r[0], r[1], r[2], r[3], r[4], n, dst);
}
void runFilter(const uint8_t* w, const uint8_t* const* r, int n, uint8_t* dst) {
  filter3TapU8(w, r[0], n, dst);
}
void blend3Model(const uint8_t* w, const uint8_t* const* r, int n, uint8_t* dst) {
  modelBlend(w, r, 3, n, dst);
}
void blend5Model(const uint8_t* w, const uint8_t* const* r, int n, uint8_t* dst) {
  modelBlend(w, r, 5, n, dst);
}
void filterModel(const uint8_t* w, const uint8_t* const* r, int n, uint8_t* dst) {
  modelFilter(w, r[0], n, dst);
}

const BlendCase kBlendCases[] = {
    {"blend3U8", 3, -1, runBlend3, blend3Model},
    {"blend3U8 over a", 3, 0, runBlend3, blend3Model},
    {"blend3U8 over c", 3, 2, runBlend3, blend3Model},
    {"blend5U8", 5, -1, runBlend5, blend5Model},
    {"blend5U8 over b", 5, 1, runBlend5, blend5Model},
    {"blend5U8 over e", 5, 4, runBlend5, blend5Model},
    {"filter3TapU8", 1, -1, runFilter, filterModel},
};

// The pipeline's weights, random ones summing to at most 256, and all-255 weights whose sums wrap.
std::vector<std::vector<uint8_t>> weightSets(std::mt19937& rng) {
  std::vector<std::vector<uint8_t>> sets = {{64, 128, 64, 0, 0}, {16, 64, 96, 64, 16},
                                            {255, 255, 255, 255, 255}};
  for (int s = 0; s < 3; ++s) {
    std::vector<uint8_t> w(5);
    int left = 256;
    for (auto& v : w) {
      // Drawing from 0 to min(left, 255) keeps the total at 256 or less, so even rows of 255 sum
      // to at most 65280 and do not wrap.
      v = static_cast<uint8_t>(rng() % (std::min(left, 255) + 1));
      left -= v;
    }
    sets.push_back(w);
  }
  return sets;
}

TEST(BlendKernels, MatchModelsOverEveryLengthInPlaceAndExtremes) {
  std::mt19937 rng(2108);
  std::vector<int> lengths;
  for (int n = 0; n <= 40; ++n) lengths.push_back(n);
  lengths.push_back(kLongRow);
  for (const BlendCase& c : kBlendCases) {
    SCOPED_TRACE(c.name);
    for (int n : lengths) {
      for (const auto& w : weightSets(rng)) {
        SCOPED_TRACE(testing::Message() << "n=" << n << " w0=" << +w[0] << " w1=" << +w[1]);
        std::vector<std::vector<uint8_t>> rows(c.rows, std::vector<uint8_t>(n + kGuard));
        for (auto& row : rows) {
          for (auto& v : row) {
            const uint32_t pick = rng() % 4;
            v = pick == 0 ? 0 : (pick == 1 ? 255 : static_cast<uint8_t>(rng()));
          }
        }
        std::vector<const uint8_t*> pointers;
        for (const auto& row : rows) pointers.push_back(row.data());
        std::vector<uint8_t> expected(n + kGuard, kSentinel);
        c.model(w.data(), pointers.data(), n, expected.data());
        std::vector<uint8_t> got(n + kGuard, kSentinel);
        if (c.alias >= 0) {
          // The output buffer starts as a copy of the aliased row and the kernel's pointer is
          // moved to it, so input and output share memory. The expected guard bytes must then be
          // that row's own, not the sentinel.
          got = rows[c.alias];
          std::copy(rows[c.alias].begin() + n, rows[c.alias].end(), expected.begin() + n);
          pointers[c.alias] = got.data();
        }
        c.kernel(w.data(), pointers.data(), n, got.data());
        ASSERT_EQ(got, expected);
      }
    }
  }
}

TEST(BlendKernels, PipelineWeightsOnFlatAndBrightRows) {
  // 64, 128, 64 keeps a flat row and reaches 255 on a 255 row without wrapping; the filter's ends
  // fold both outer taps onto the inner neighbour.
  const uint8_t w[3] = {64, 128, 64};
  std::vector<uint8_t> bright(19, 255), out(19);
  blend3U8(w, bright.data(), bright.data(), bright.data(), 19, out.data());
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 255; }));
  filter3TapU8(w, bright.data(), 19, out.data());
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 255; }));

  const uint8_t skewed[3] = {32, 160, 64};
  const uint8_t pair[2] = {10, 200};
  uint8_t ends[2];
  // With two pixels both outputs are row ends: (19200 + 1600 + 128) >> 8 = 81 and (960 + 32000 +
  // 128) >> 8 = 129. Unequal outer taps would expose a kernel that doubled one of them instead of
  // adding both.
  filter3TapU8(skewed, pair, 2, ends);
  EXPECT_EQ(ends[0], (96 * 200 + 160 * 10 + 128) >> 8);
  EXPECT_EQ(ends[1], (96 * 10 + 160 * 200 + 128) >> 8);
}

}  // namespace
}  // namespace kvrn
