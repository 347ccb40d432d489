#include "fusion/predict_correction_row.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

namespace kvrn {
namespace {

TEST(GamutSoftLimit, PullsLumaAboveTheChromaGamutBack) {
  struct Case {
    uint8_t luma, v, u, expected;
  };
  const Case cases[] = {
      {250, 255, 128, 81},   // limit 76.8952: 173 over, pulled back by 169
      {76, 255, 128, 76},    // at the limit: unchanged
      {78, 255, 128, 78},    // one over: kept, the pull starts further out
      {81, 255, 128, 80},    // four over: pulled back by 1
      {255, 128, 128, 255},  // neutral chroma: the whole range is inside
      {200, 128, 255, 34},   // limit 255 - 1.7727 x 127 = 29.87: 170 over, ends 4 above
      {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gamutSoftLimit(c.luma, c.v, c.u), c.expected)
        << int(c.luma) << " " << int(c.v) << " " << int(c.u);
  }
}

// The model written from its formula, one pixel at a time.
int16_t modelCorrection(uint8_t mono, uint8_t v, uint8_t u, const std::array<double, 10>& k) {
  const double a = mono, dv = v, du = u;
  double p = dv * k[1] + a * k[0];
  p = p + du * k[2];
  p = p + (a * k[3]) * a;
  p = p + (a * k[4]) * dv;
  p = p + (a * k[5]) * du;
  p = p + (dv * k[6]) * dv;
  p = p + (dv * k[7]) * du;
  p = p + (du * k[8]) * du;
  p = p + k[9];
  const uint8_t luma = gamutSoftLimit(cv::saturate_cast<uint8_t>(std::rint(p)), v, u);
  return static_cast<int16_t>(luma - mono);
}

// Every length up to 40 and a long row, over the whole byte range, with coefficients of a real
// fit, ones whose sums leave the byte range on both sides or ties to round, and ones far beyond
// int, where the rounding's saturation decides.
TEST(PredictCorrectionRow, MatchesTheFormulaAtEveryLength) {
  const double big = 1e12;
  const std::array<double, 10> coefficients[] = {
      {0.62, 0.41, -0.33, 0.0011, -0.0007, 0.0004, 0.0009, -0.0012, 0.0006, -21.7},
      {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
      {0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.5},  // ties to even
      {3.0, -2.5, 1.5, 0.02, -0.03, 0.01, 0.02, -0.01, 0.03, -300.0},
      {big, big, big, big, big, big, big, big, big, big},
      {-big, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, -big},
  };
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<int> lengths;
  for (int n = 0; n <= 40; ++n) lengths.push_back(n);
  lengths.push_back(1003);
  constexpr int kGuard = 4;
  constexpr int16_t kUntouched = 0x7A5A;
  for (const auto& k : coefficients) {
    for (int n : lengths) {
      std::vector<uint8_t> mono(static_cast<size_t>(n)), chroma(2 * static_cast<size_t>(n));
      for (uint8_t& b : mono) b = static_cast<uint8_t>(byte(rng));
      for (uint8_t& b : chroma) b = static_cast<uint8_t>(byte(rng));
      std::vector<int16_t> out(static_cast<size_t>(n + kGuard), kUntouched);
      predictCorrectionRow(mono.data(), chroma.data(), n, k, out.data());
      for (int x = 0; x < n; ++x) {
        ASSERT_EQ(out[static_cast<size_t>(x)],
                  modelCorrection(mono[static_cast<size_t>(x)], chroma[2 * static_cast<size_t>(x)],
                                  chroma[2 * static_cast<size_t>(x) + 1], k))
            << "n " << n << " x " << x << " k0 " << k[0];
      }
      for (int g = 0; g < kGuard; ++g) ASSERT_EQ(out[static_cast<size_t>(n + g)], kUntouched);
    }
  }
}

}  // namespace
}  // namespace kvrn
