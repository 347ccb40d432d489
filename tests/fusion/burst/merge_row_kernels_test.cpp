/*
 * Checks the row kernels of the burst merge against plain scalar loops that restate their integer
 * arithmetic, and expects results equal to the last bit. In the order of a merge, ghost bytes
 * become weights 0 to 3, the weights add up to sums, a table turns sums into Q15 reciprocals, and
 * these bring the weighted pixel sums back to bytes. One weight serves k neighbouring pixels, 2 or
 * 4. The random rows come from fixed seeds, so a failure repeats on the next run.
 */
#include "fusion/burst/merge_row_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace kvrn {
namespace {

// Lengths 0 to 40 leave each possible remainder after groups of 8, 16 or 32 elements, the empty
// row among them. 4099 is 4096 + 3, a long row that still ends in a remainder.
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
  // From n = 3 on, n / 2 is at least 1, so the zero cannot overwrite the largest value at index 0.
  if (n > 2) v[n / 2] = 0;
  return v;
}

TEST(MergeRowKernels, MatchScalarModelsAtEveryLength) {
  std::mt19937 rng(7);
  for (int k : {2, 4}) {
    for (int n : lengths()) {
      SCOPED_TRACE(testing::Message() << "k " << k << " n " << n);
      // Rounded up, as an incomplete last group still needs its weight: n = 5 and k = 4 give 2.
      const int weightCount = (n + k - 1) / k;
      const auto pixels = randomBytes(rng, n, 255);
      const auto weights = randomBytes(rng, weightCount, 3);
      std::vector<int16_t> acc(static_cast<size_t>(n));
      // One product adds at most 255 x 3 = 765, so the sums end at 7650 or less, the total of ten
      // such frames, and fit 16 bits.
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
        // 0x4000 is one half in Q15, so the shift rounds: 765 x 10923 + 16384 = 8372479, and >> 15
        // gives 255, the mean of 255 at weight 3.
        int v = (acc[i] * reciprocals[i / k] + 0x4000) >> 15;
        v = v > 32767 ? 32767 : v;
        model[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
      normalizeWeightedRow(acc.data(), n, reciprocals.data(), out.data(), k);
      EXPECT_EQ(out, model);

      // Any 16-bit values, the product of the two most negative ones saturating.
      std::uniform_int_distribution<int> any(-32768, 32767);
      // Both factors are -32768 in about one element of fifteen. The product 2^30 shifts down to
      // 32768, one more than 16 bits hold: capped it ends as 255, wrapped to -32768 it would end
      // as 0.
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

// The merged row from the formula: every frame's products summed, then the Q15 normalisation.
TEST(MergeRowKernels, MergedRowMatchesScalarModel) {
  std::mt19937 rng(13);
  int16_t table[32];
  fillWeightSumReciprocals(table);
  for (int k : {2, 4}) {
    for (int frames : {1, 2, 6, 10}) {
      for (int n : lengths()) {
        SCOPED_TRACE(testing::Message() << "k " << k << " frames " << frames << " n " << n);
        const int weightCount = (n + k - 1) / k;
        std::vector<std::vector<uint8_t>> pixels, weights;
        std::vector<const uint8_t*> pixelRows, weightRows;
        for (int f = 0; f < frames; ++f) {
          pixels.push_back(randomBytes(rng, n, 255));
          weights.push_back(randomBytes(rng, weightCount, 3));
          // Brightest pixels at the largest weight in every frame: the largest sum, 7650.
          if (n > 1) pixels[f][1] = 255;
          // With k at least 2 this weight also covers pixel 1, so ten frames reach 10 x 255 x 3 =
          // 7650 there.
          if (weightCount > 0) weights[f][0] = 3;
        }
        // The row pointers are taken once all rows are filled; the vectors must not be resized
        // before the merge has read them.
        for (int f = 0; f < frames; ++f) {
          pixelRows.push_back(pixels[f].data());
          weightRows.push_back(weights[f].data());
        }
        std::vector<int16_t> reciprocals(static_cast<size_t>(weightCount));
        for (auto& r : reciprocals) r = table[std::uniform_int_distribution<int>(0, 31)(rng)];
        if (weightCount > 0) reciprocals[0] = 32767;
        std::vector<uint8_t> model(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
          int sum = 0;
          for (int f = 0; f < frames; ++f) sum += pixels[f][i] * weights[f][i / k];
          // The largest product, 7650 x 32767, is about 2.5 x 10^8, so int holds it.
          const int v = std::min((sum * reciprocals[i / k] + 0x4000) >> 15, 32767);
          model[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
        // Guard bytes past the row stay as they were.
        std::vector<uint8_t> out(static_cast<size_t>(n) + 16, 0xA5);
        std::vector<int16_t> acc(static_cast<size_t>(n));
        mergeWeightedRow(pixelRows.data(), weightRows.data(), frames, n, reciprocals.data(),
                         acc.data(), out.data(), k);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), model);
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + n, out.end()), std::vector<uint8_t>(16, 0xA5));
      }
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
    // 27 is the sum after nine frames of weight 3. One more frame gives at most 30, still an index
    // of the 32-entry table.
    std::vector<uint8_t> sum = randomBytes(rng, n, 27);
    std::vector<uint8_t> expectedSum = sum, weights(static_cast<size_t>(n)),
                         expected(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      // The top two bits of the ghost value choose the weight: 0 to 63 gives 3, 64 to 127 gives 2,
      // 128 to 191 gives 1, and from 192 the frame is left out.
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
      // The product keeps its low 16 bits before the cap: 2 x 32767 = 65534 is capped to 32767,
      // but 3 x 32767 = 98301 wraps to 32765. Weights and reciprocals are drawn independently
      // here, so such pairs do occur.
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
  // Entry s is 32768 / s, rounded: 32768 / 3 = 10922.67 gives 10923. Entry 0 is 0, so a pixel
  // without any weight becomes 0 instead of dividing by zero, and entry 1 is capped because 32768
  // does not fit int16_t.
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
