/*
 * Checks the row kernels that turn byte differences into filter weights against plain integer
 * models computed one element at a time. A difference first becomes a 16-bit distance split into
 * two byte rows; the low byte is then looked up in a compact table and the high byte becomes a
 * rounding shift. distanceModel covers the first step and weightModel builds on it for the whole
 * chain. Generators have fixed seeds, so a failing row comes back on each run.
 */
#include "enhance/edge_filter/edge_weight_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/kernel_rows.h"
#include "common/lut_kernels.h"
#include "enhance/edge_filter/edge_aware_filter.h"

namespace kvrn {
namespace {

using test::kernelLengths;
using test::randomRow;

int distanceModel(uint8_t d, int e, int f, const int16_t* guide, size_t i) {
  // The sum is formed in int, so it can pass 65535 before it is capped.
  int dist = std::min(e + f * d, 65535);
  // The guide acts as a fraction of 32768. The distance is capped at 32767 first, which keeps the
  // product inside int: 32640 * 32767 is about 1.07e9. The division equals a rounding shift only
  // while the guide is not negative.
  if (guide != nullptr) dist = (guide[i] * std::min(dist, 32767) + 16384) / 32768;
  return dist;
}

TEST(EdgeWeightKernels, DistanceSplitsIntoLowAndHighBytes) {
  std::mt19937 rng(21);
  // e = 65535 saturates whatever the difference is, and e = f = 0 gives distance 0 throughout, so
  // both ends of the range are met beside ordinary sums.
  const struct {
    uint16_t e;
    uint8_t f;
    bool guided;
  } settings[] = {{598, 255, false}, {598, 255, true}, {0, 0, false}, {65535, 255, false},
                  {65535, 255, true}, {522, 17, true}, {3, 1, false}};
  for (const auto& s : settings) {
    for (int n : kernelLengths()) {
      const std::string what = "e=" + std::to_string(s.e) + " f=" + std::to_string(s.f) +
                               (s.guided ? " guided" : "") + " n=" + std::to_string(n);
      const std::vector<uint8_t> d = randomRow<uint8_t>(rng, n);
      std::vector<int16_t> guide = randomRow<int16_t>(rng, n);
      // Maps random bits to the multiples of 128 from 0 to 32640. The unsigned cast comes first
      // because a negative value would leave a negative remainder.
      for (int16_t& g : guide) g = static_cast<int16_t>((static_cast<uint16_t>(g) % 256) * 128);
      const int16_t* guidePtr = s.guided ? guide.data() : nullptr;
      std::vector<uint8_t> low(static_cast<size_t>(n)), high(static_cast<size_t>(n));
      edgeDistanceRow(d.data(), n, s.e, s.f, guidePtr, low.data(), high.data());
      for (size_t i = 0; i < d.size(); ++i) {
        const int expected = distanceModel(d[i], s.e, s.f, guidePtr, i);
        ASSERT_EQ(low[i] + 256 * high[i], expected) << what << " at " << i;
      }
    }
  }
}

TEST(EdgeWeightKernels, DistanceWorkedValues) {
  const struct {
    uint16_t e;
    uint8_t f;
    uint8_t d;
    int16_t guide;  // Q7; -1 for none
    int distance;
  } cases[] = {
      {598, 255, 255, -1, 65535},      // e + f d saturates
      {1000, 0, 0, 128 * 128, 500},    // a guide of 128 halves the distance
      {598, 255, 255, 255 * 128, 32639},  // the guide's largest result
      {598, 255, 0, 0, 0},             // a guide of 0 removes every edge
      {0, 0, 0, -1, 0},
  };
  // The same values must come out of a row of one element and a row of eight.
  for (int n : {1, 8}) {
    for (const auto& c : cases) {
      std::vector<uint8_t> d(static_cast<size_t>(n), c.d), low(d.size()), high(d.size());
      std::vector<int16_t> guide(d.size(), c.guide);
      // A null guide pointer selects the unguided distance; the -1 in the table never reaches the
      // kernel.
      edgeDistanceRow(d.data(), n, c.e, c.f, c.guide < 0 ? nullptr : guide.data(), low.data(),
                      high.data());
      EXPECT_EQ(low[0] + 256 * high[0], c.distance) << c.e << " " << int{c.f} << " n=" << n;
    }
  }
}

// A weight from the formulas of its three steps: D, the knot arithmetic on D mod 256, the
// rounding shift by min(D >> 8, 10).
int weightModel(uint8_t d, int e, int f, const int16_t* guide, size_t i, const uint8_t* values,
                const int8_t* slopes) {
  const int dist = distanceModel(d, e, f, guide, i);
  // The top five bits of the low byte pick one of 32 knots and the low three bits are the position
  // between knots.
  const int code = dist & 0xFF, k = code >> 3;
  // A slope is the change over eight codes. With value 200, slope -16 and position 3: (1600 - 48 +
  // 4) >> 3 = 194. The clamp matters where a steep slope leaves the byte range.
  const int v = std::min(255, std::max(0, (values[k] * 8 + slopes[k] * (code & 7) + 4) >> 3));
  const int s = std::min(dist >> 8, 10);
  // A shift of 0 is split off because its rounding term would shift by -1. At 10 any byte already
  // gives 0, (255 + 512) >> 10, so capping there loses nothing.
  return s == 0 ? v : (v + (1 << (s - 1))) >> s;
}

TEST(EdgeWeightKernels, WeightRowIsItsThreeSteps) {
  std::mt19937 rng(24);
  // The filter's own exponential table, and one with falling and saturated knots that the
  // clamps and the signed slopes must carry.
  uint8_t exponential[256];
  expWeightTable(exponential);
  uint8_t rough[256];
  for (uint8_t& b : rough) b = static_cast<uint8_t>(rng());
  const uint8_t* tables[] = {exponential, rough};
  const struct {
    uint16_t e;
    uint8_t f;
    bool guided;
  } settings[] = {{598, 255, false}, {598, 255, true}, {0, 0, false},  {65535, 255, true},
                  {522, 17, true},   {40, 3, false},   {40, 3, true}};
  for (const uint8_t* table : tables) {
    uint8_t values[32];
    int8_t slopes[32];
    compactLut256(table, values, slopes);
    for (const auto& s : settings) {
      for (int n : kernelLengths()) {
        const std::vector<uint8_t> d = randomRow<uint8_t>(rng, n);
        std::vector<int16_t> guide = randomRow<int16_t>(rng, n);
        for (int16_t& g : guide) g = static_cast<int16_t>((static_cast<uint16_t>(g) % 256) * 128);
        const int16_t* guidePtr = s.guided ? guide.data() : nullptr;
        // The kernel replaces differences by weights in place, so it gets a copy and d stays
        // intact for the model. low and high are its work rows for the split distance.
        std::vector<uint8_t> w(d), low(d.size()), high(d.size());
        edgeWeightRow(w.data(), n, s.e, s.f, guidePtr, values, slopes, low.data(), high.data());
        for (size_t i = 0; i < d.size(); ++i) {
          ASSERT_EQ(w[i], weightModel(d[i], s.e, s.f, guidePtr, i, values, slopes))
              << "e=" << s.e << " f=" << int{s.f} << (s.guided ? " guided" : "") << " n=" << n
              << " at " << i;
        }
      }
    }
  }
}

TEST(EdgeWeightKernels, ShiftRoundsAndStopsAtTen) {
  std::mt19937 rng(22);
  for (int n : kernelLengths()) {
    const std::vector<uint8_t> v = randomRow<uint8_t>(rng, n);
    // Shift counts cover the whole byte range, so counts far above 10 must behave as 10.
    const std::vector<uint8_t> high = randomRow<uint8_t>(rng, n);
    std::vector<uint8_t> w(v);
    shiftWeights(w.data(), high.data(), n, w.data());  // in place
    for (size_t i = 0; i < v.size(); ++i) {
      const int s = std::min<int>(high[i], 10);
      const int expected = s == 0 ? v[i] : (v[i] + (1 << (s - 1))) >> s;
      ASSERT_EQ(w[i], expected) << "n=" << n << " v=" << int{v[i]} << " s=" << s;
    }
  }
}

TEST(EdgeWeightKernels, SquaringHalvesTheSigma) {
  std::mt19937 rng(23);
  for (int n : kernelLengths()) {
    const std::vector<uint8_t> w = randomRow<uint8_t>(rng, n);
    // A weight is 256 * 2^(-D/256), so w * w / 256 doubles D, which is the same as halving sigma.
    std::vector<uint8_t> out(w);
    squareWeights(out.data(), n);
    for (size_t i = 0; i < w.size(); ++i) ASSERT_EQ(out[i], (w[i] * w[i] + 128) >> 8) << n;
  }
  for (int n : {3, 16}) {
    std::vector<uint8_t> w(static_cast<size_t>(n), 255);
    // Each round squares the previous result: 255 gives 65153 >> 8 = 254, then 64644 >> 8 = 252,
    // then 63632 >> 8 = 248. Full weight therefore decays slowly instead of staying at 255.
    for (int expected : {254, 252, 248}) {
      squareWeights(w.data(), n);
      EXPECT_EQ(w[0], expected) << "n=" << n;
      EXPECT_EQ(w[static_cast<size_t>(n - 1)], expected) << "n=" << n;
    }
  }
}

}  // namespace
}  // namespace kvrn
