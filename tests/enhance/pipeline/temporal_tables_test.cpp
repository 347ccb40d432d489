#include "enhance/pipeline/temporal_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvrn {
namespace {

int entry(const cv::Mat& table, int i) { return table.at<uint8_t>(0, i); }

TEST(DifferenceTable, FallsFromTheFloorToZero) {
  const cv::Mat t = differenceTable(EnhanceSettings{});
  ASSERT_EQ(t.type(), CV_8UC1);
  ASSERT_EQ(t.total(), 256u);
  EXPECT_EQ(entry(t, 0), 205);  // 256 (1 - 0.2)
  EXPECT_EQ(entry(t, 255), 0);
  // At the centre, 4 x 3 quarter levels, the logistic is 0.5; it is 0.1 at 0 and rebased from it.
  EXPECT_NEAR(entry(t, 12), 256 * (1 - (0.2 + 0.8 * (0.5 - 0.1) / (1 - 0.1))), 1);
  for (int i = 1; i < 256; ++i) ASSERT_LE(entry(t, i), entry(t, i - 1)) << i;
}

// A zero level of 0.5 flattens the logistic completely, and levels outside 0..1 leave it
// undefined: each gives the flat limit, a straight fall, instead of NaNs cast to bytes.
TEST(DifferenceTable, DegenerateZeroLevelsFallStraight) {
  for (float zeroLevel : {0.5f, 0.0f, 1.0f, -0.3f, 1.5f}) {
    EnhanceSettings s;
    s.diffZeroLevel = zeroLevel;
    const cv::Mat t = differenceTable(s);
    for (int i = 0; i < 256; ++i) {
      const double expected = 256.0 * (1.0 - (0.2 + 0.8 * i / 255.0));
      ASSERT_NEAR(entry(t, i), expected, 0.5001) << "zero level " << zeroLevel << " at " << i;
    }
  }
}

TEST(WeightMapTable, GainAndOffsetShapeTheLogistic) {
  struct Case {
    float gain, offset;
  };
  for (const Case& c : {Case{0.0f, 0.0f}, Case{1.0f, 0.0f}, Case{0.5f, 0.25f}}) {
    EnhanceSettings s;
    s.weightGain = c.gain;
    s.weightOffset = c.offset;
    const cv::Mat t = weightMapTable(s);
    for (int i = 0; i < 256; ++i) {
      const double logistic = 1.0 / (1.0 + std::exp(-((i + 0.5) / 256.0 - 0.375) / 0.25));
      const double expected = std::min(255.0, 256.0 * (1.0 - (c.gain * logistic + c.offset)));
      ASSERT_NEAR(entry(t, i), expected, 0.5001) << c.gain << " " << c.offset << " at " << i;
    }
  }
}

}  // namespace
}  // namespace kvrn
