#include "enhance/pipeline/blended_curve_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/kernel_rows.h"
#include "enhance/pipeline/block_kernels.h"
#include "enhance/pipeline/block_tone_model.h"

namespace kvrn {
namespace {

struct Tables {
  std::vector<uint8_t> curve = std::vector<uint8_t>(256 * 64, 0xEE);
  std::vector<uint8_t> ratio = std::vector<uint8_t>(256 * 64, 0xEE);
  const uint8_t* curveRow(int w) const { return curve.data() + 64 * w; }
  const uint8_t* ratioRow(int w) const { return ratio.data() + 64 * w; }
};

Tables build(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  Tables t;
  buildBlendedCurveRows(a.data(), b.data(), t.curve.data(), t.ratio.data());
  return t;
}

std::vector<uint8_t> identity() {
  std::vector<uint8_t> c(256);
  for (int i = 0; i < 256; ++i) c[i] = static_cast<uint8_t>(i);
  return c;
}

// Every knot of every weight row, applied at every code, against the formulas; random curves
// (falling ones included, where slopes saturate and ratios bottom out) and smooth ones.
TEST(BlendedCurveRows, MatchModelAtEveryWeightAndCode) {
  std::mt19937 rng(5);
  std::vector<uint8_t> rising(256), steep(256);
  for (int i = 0; i < 256; ++i) {
    rising[i] = static_cast<uint8_t>(255.0 * std::sqrt(i / 255.0));
    steep[i] = static_cast<uint8_t>(i < 8 ? i * 32 : 255);  // a rise beyond one knot's reach
  }
  const std::vector<std::vector<uint8_t>> curves = {test::randomRow<uint8_t>(rng, 256),
                                                    test::randomRow<uint8_t>(rng, 256), rising,
                                                    steep, identity()};
  for (size_t ia = 0; ia < curves.size(); ++ia) {
    for (size_t ib = 0; ib < curves.size(); ++ib) {
      const uint8_t* a = curves[ia].data();
      const uint8_t* b = curves[ib].data();
      const Tables t = build(curves[ia], curves[ib]);
      std::vector<uint8_t> curveOnly(256 * 64, 0xEE);
      buildBlendedCurveRows(a, b, curveOnly.data());
      ASSERT_EQ(curveOnly, t.curve) << "the ratio rows change the curve rows";
      for (int w = 0; w < 256; ++w) {
        for (int code = 0; code < 256; ++code) {
          const uint8_t c = static_cast<uint8_t>(code);
          ASSERT_EQ(test::knotModel(t.curveRow(w), c), test::blendedCurveModel(a, b, w, c))
              << "curves " << ia << "," << ib << " w=" << w << " code " << code;
          ASSERT_EQ(test::knotModel(t.ratioRow(w), c), test::ratioCurveModel(a, b, w, c))
              << "ratio, curves " << ia << "," << ib << " w=" << w << " code " << code;
        }
      }
    }
  }
}

TEST(BlendedCurveRows, WorkedKnot) {
  std::vector<uint8_t> a = identity(), b = identity();
  a[32] = 100;
  a[39] = 120;
  b[32] = 60;
  b[39] = 70;
  const Tables t = build(a, b);
  const uint8_t* row = t.curveRow(128);
  EXPECT_EQ(row[4], 79);
  EXPECT_EQ(static_cast<int8_t>(row[32 + 4]), 17);  // from the end value 94
  EXPECT_EQ(test::knotModel(row, 37), 90);
  const uint8_t* ratio = t.ratioRow(128);
  EXPECT_EQ(ratio[4], 77);                            // 79 / 32.5 * 32
  EXPECT_EQ(static_cast<int8_t>(ratio[32 + 4]), -2);  // towards the end ratio 76
}

// Kept as designed: the weights add up to 255 under a shift by 8, so weight 0 gives
// (255 lift) >> 8 and 255 gives (255 contrast) >> 8, and identity curves come out one or two levels
// dark.
TEST(BlendedCurveRows, EndRowsAreTheCurvesScaledBy255Over256) {
  std::vector<uint8_t> a(256), b = identity();
  for (int i = 0; i < 256; ++i) a[i] = static_cast<uint8_t>(255 - i);
  const Tables t = build(a, b);
  for (int k = 0; k < 32; ++k) {
    EXPECT_EQ(t.curveRow(0)[k], (255 * b[8 * k]) >> 8) << k;
    EXPECT_EQ(t.curveRow(255)[k], (255 * a[8 * k]) >> 8) << k;
  }
  const Tables same = build(identity(), identity());
  for (int w : {0, 77, 255}) {
    for (int code = 8; code < 256; ++code) {
      // Knots of 8k - 1 rising by 7 over the knot: codes 8k..8k+4 lose one level, the rest two.
      const int darker = code - test::knotModel(same.curveRow(w), static_cast<uint8_t>(code));
      EXPECT_EQ(darker, code % 8 < 5 ? 1 : 2) << "w=" << w << " code " << code;
    }
  }
}

// A dark knot lifted by more than four times needs a ratio above 127, which a signed Q5 gain
// would read as negative and so invert the chroma: the ratios stop at 127.
TEST(BlendedCurveRows, RatiosStopAtTheLargestSignedGain) {
  std::vector<uint8_t> lift(256);
  for (int i = 0; i < 256; ++i) lift[i] = static_cast<uint8_t>(std::min(255, 40 + 8 * i));
  const Tables t = build(identity(), lift);
  const uint8_t* row = t.ratioRow(0);
  // Knot 1: 39 / 8.5 * 32 = 146.8 and 94 / 15.5 * 32 = 194: both limited.
  EXPECT_EQ(row[1], 127);
  EXPECT_EQ(static_cast<int8_t>(row[32 + 1]), 0);
  EXPECT_EQ(row[0], 127);  // knot 0 takes its end ratio, slope 0
  EXPECT_EQ(row[32], 0);
  for (int w = 0; w < 256; ++w) {
    for (int code = 0; code < 256; ++code) {
      const auto gain =
          static_cast<int8_t>(test::knotModel(t.ratioRow(w), static_cast<uint8_t>(code)));
      ASSERT_GE(gain, 0) << "w=" << w << " code " << code;
    }
  }
  // And the chroma of such a pixel keeps its side of 128.
  const std::vector<uint8_t> code(8, 12), index(1, 0);
  std::vector<uint8_t> gains(8), chroma(8, 140);
  applyCompactLutMulti(code.data(), 8, index.data(), t.ratio.data(), gains.data());
  applyChromaGainPerPair(chroma.data(), 8, reinterpret_cast<const int8_t*>(gains.data()),
                         chroma.data());
  EXPECT_EQ(chroma, std::vector<uint8_t>(8, 176));  // 128 + 12 * 127 / 32
}

}  // namespace
}  // namespace kvrn
