#include "fusion/burst/merge_row_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace kvrn {
namespace {

std::vector<int> lengths() {
  std::vector<int> n;
  for (int i = 0; i <= 40; ++i) n.push_back(i);
  n.push_back(4099);
  return n;
}

std::vector<uint8_t> randomBytes(std::mt19937& rng, int n, int hi) {
  std::uniform_int_distribution<int> d(0, hi);
  std::vector<uint8_t> v(static_cast<size_t>(n));
  for (auto& x : v) x = static_cast<uint8_t>(d(rng));
  // The extremes the merge can see.
  if (n > 0) v[0] = static_cast<uint8_t>(hi);
  if (n > 2) v[n / 2] = 0;
  return v;
}

TEST(MergeRowKernels, MatchScalarModelsAtEveryLength) {
  std::mt19937 rng(7);
  for (int k : {2, 4}) {
    for (int n : lengths()) {
      SCOPED_TRACE(testing::Message() << "k " << k << " n " << n);
      const int weightCount = (n + k - 1) / k;
      const auto pixels = randomBytes(rng, n, 255);
      const auto weights = randomBytes(rng, weightCount, 3);
      std::vector<int16_t> acc(static_cast<size_t>(n));
      std::uniform_int_distribution<int> start(0, 7650 - 765);
      for (auto& a : acc) a = static_cast<int16_t>(start(rng));
      std::vector<int16_t> expected = acc;
      for (int i = 0; i < n; ++i)
        expected[i] = static_cast<int16_t>(expected[i] + pixels[i] * weights[i / k]);
      accumulateWeightedRow(pixels.data(), weights.data(), n, acc.data(), k);
      EXPECT_EQ(acc, expected);

      std::vector<int16_t> reciprocals(static_cast<size_t>(weightCount));
      int16_t table[32];
      fillWeightSumReciprocals(table);
      for (auto& r : reciprocals) r = table[std::uniform_int_distribution<int>(0, 31)(rng)];
      if (weightCount > 0) reciprocals[0] = 32767;
      std::vector<uint8_t> out(static_cast<size_t>(n)), model(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) {
        int v = (acc[i] * reciprocals[i / k] + 0x4000) >> 15;
        v = v > 32767 ? 32767 : v;
        model[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
      normalizeWeightedRow(acc.data(), n, reciprocals.data(), out.data(), k);
      EXPECT_EQ(out, model);

      // Any 16-bit values, the product of the two most negative ones saturating.
      std::uniform_int_distribution<int> any(-32768, 32767);
      for (auto& a : acc) a = static_cast<int16_t>(rng() % 5 == 0 ? -32768 : any(rng));
      for (auto& r : reciprocals) r = static_cast<int16_t>(rng() % 3 == 0 ? -32768 : any(rng));
      for (int i = 0; i < n; ++i) {
        int64_t v = (int64_t{acc[i]} * reciprocals[i / k] + 0x4000) >> 15;
        v = v > 32767 ? 32767 : v;
        model[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
      normalizeWeightedRow(acc.data(), n, reciprocals.data(), out.data(), k);
      EXPECT_EQ(out, model);
    }
  }
}

TEST(MergeRowKernels, FrameWeightsAndSharesMatchScalarModels) {
  std::mt19937 rng(11);
  int16_t table[32];
  fillWeightSumReciprocals(table);
  for (int n : lengths()) {
    SCOPED_TRACE(n);
    const auto ghost = randomBytes(rng, n, 255);
    std::vector<uint8_t> sum = randomBytes(rng, n, 27);
    std::vector<uint8_t> expectedSum = sum, weights(static_cast<size_t>(n)),
                         expected(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      expected[i] = static_cast<uint8_t>(3 - (ghost[i] >> 6));
      expectedSum[i] = static_cast<uint8_t>(expectedSum[i] + expected[i]);
    }
    accumulateFrameWeights(ghost.data(), n, weights.data(), sum.data());
    EXPECT_EQ(weights, expected);
    EXPECT_EQ(sum, expectedSum);

    std::vector<int16_t> reciprocals(static_cast<size_t>(n)), share(static_cast<size_t>(n)),
        shareModel(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      reciprocals[i] = table[std::uniform_int_distribution<int>(0, 31)(rng)];
      const unsigned product = (weights[i] * static_cast<uint16_t>(reciprocals[i])) & 0xFFFFu;
      shareModel[i] = static_cast<int16_t>(product > 32767 ? 32767 : product);
    }
    weightShareRow(weights.data(), reciprocals.data(), n, share.data());
    EXPECT_EQ(share, shareModel);
  }
}

TEST(MergeRowKernels, ReciprocalTableIsRoundedQ15) {
  int16_t table[32];
  fillWeightSumReciprocals(table);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[1], 32767);
  EXPECT_EQ(table[2], 16384);
  EXPECT_EQ(table[3], 10923);
  EXPECT_EQ(table[9], 3641);
  EXPECT_EQ(table[30], 1092);
  EXPECT_EQ(table[31], 1057);
}

}  // namespace
}  // namespace kvrn
