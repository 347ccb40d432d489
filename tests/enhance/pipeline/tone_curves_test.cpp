#include "enhance/pipeline/tone_curves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kvrn {
namespace {

struct Entry {
  int code;
  int value;
};

struct CurveCase {
  const char* name;
  float strength;
  const std::array<uint8_t, 256> ToneCurves::*curve;
  std::vector<Entry> entries;
};

EnhanceSettings withStrength(float strength) {
  EnhanceSettings s;
  s.strength = strength;
  return s;
}

TEST(ToneCurves, EngineSettingsGiveTheWorkedEntries) {
  const CurveCase cases[] = {
      {"contrast 1.0", 1.0f, &ToneCurves::contrast, {{64, 50}, {128, 110}, {192, 179}, {255, 255}}},
      {"ramp 1.0", 1.0f, &ToneCurves::ramp, {{0, 0}, {64, 112}, {128, 192}, {255, 255}}},
      {"lift 1.0", 1.0f, &ToneCurves::lift, {{0, 0}, {1, 5}, {64, 134}, {128, 194}}},
      {"contrast 0.5", 0.5f, &ToneCurves::contrast, {{64, 57}, {128, 119}, {255, 255}}},
      {"lift 0.5", 0.5f, &ToneCurves::lift, {{64, 99}, {128, 161}, {255, 255}}},
  };
  for (const CurveCase& c : cases) {
    const ToneCurves curves = computeToneCurves(withStrength(c.strength));
    for (const Entry& e : c.entries) {
      EXPECT_EQ((curves.*c.curve)[e.code], e.value) << c.name << " at " << e.code;
    }
  }
}

TEST(ToneCurves, ShapesHoldAcrossForms) {
  struct Form {
    const char* name;
    bool closed;
    bool video;
  };
  for (const Form& f : {Form{"closed", true, false}, Form{"closed video", true, true},
                        Form{"accumulated/plain", false, false}}) {
    for (float strength : {0.25f, 1.0f}) {
      EnhanceSettings s = withStrength(strength);
      s.closedFormCurves = f.closed;
      s.videoRangeInput = f.video;
      const ToneCurves c = computeToneCurves(s);
      SCOPED_TRACE(testing::Message() << f.name << " strength " << strength);
      EXPECT_EQ(c.contrast[255], 255);
      EXPECT_EQ(c.lift[255], 255);
      EXPECT_EQ(c.lift[0], 0);
      EXPECT_EQ(c.ramp[0], 0);
      EXPECT_EQ(c.ramp[255], 255);
      for (int i = 1; i < 256; ++i) {
        ASSERT_GE(c.contrast[i], c.contrast[i - 1]) << i;
        ASSERT_GE(c.lift[i], c.lift[i - 1]) << i;
        ASSERT_GE(c.ramp[i], c.ramp[i - 1]) << i;
        // Shadows lifted, never darkened (video range darkens its footroom on purpose).
        if (!f.video) {
          ASSERT_GE(c.lift[i], i) << i;
        }
        ASSERT_EQ(c.chromaGain[i], 32) << i;  // exponent 0: a gain of 1.0 everywhere
      }
    }
  }
}

// The ramp weighs a block by its base value: nothing at or below its start, all from its end on.
// Entry 0 (black) carries no weight even for a start below 0, where every other entry has some.
TEST(ToneCurves, RampRunsFromItsStartToItsEndAndBlackStaysUnweighted) {
  for (float start : {-0.25f, 0.0f, 0.3f}) {
    EnhanceSettings s = withStrength(1.0f);
    s.rampStart = start;
    const ToneCurves c = computeToneCurves(s);
    SCOPED_TRACE(testing::Message() << "start " << start);
    EXPECT_EQ(c.ramp[0], 0);
    for (int i = 1; i < 256; ++i) {
      const float x = static_cast<float>(i) / 256.0f;
      if (x <= start) {
        ASSERT_EQ(c.ramp[i], 0) << i;
      } else if (x >= s.rampEnd) {
        ASSERT_EQ(c.ramp[i], 255) << i;
      } else {
        ASSERT_GT(c.ramp[i], 0) << i;
      }
    }
  }
}

TEST(ToneCurves, AccumulatedContrastRisesOnlyAboveTheKnee) {
  EnhanceSettings s = withStrength(1.0f);
  s.closedFormCurves = false;
  const ToneCurves c = computeToneCurves(s);
  // Below the knee the curve is the identity scaled to end at 256: acc = i + 1 over 256 + the
  // extra rise above the knee (0.3 per code per code past 200).
  double total = 256.0;
  for (int i = 201; i < 256; ++i) total += (i - 200) * 0.3;
  for (int i : {0, 50, 100, 200}) EXPECT_NEAR(c.contrast[i], 256.0 * (i + 1) / total, 0.5) << i;
  EXPECT_GT(c.contrast[255] - c.contrast[230], 255 - 230);
}

TEST(ToneCurves, VideoRangeMapsFootroomToBlack) {
  EnhanceSettings s = withStrength(1.0f);
  s.videoRangeInput = true;
  const ToneCurves c = computeToneCurves(s);
  for (int i = 1; i < 16; ++i) {
    EXPECT_EQ(c.ramp[i], 0) << i;
    EXPECT_EQ(c.lift[i], 0) << i;
    EXPECT_EQ(c.contrast[i], c.contrast[0]) << i;
  }
}

// The gain is the tone curve's output over its input: with video-range input the codes below 16
// have input 0, which must give a defined gain on every build instead of a division by zero.
TEST(ToneCurves, ChromaGainFollowsTheCurveAndStaysDefinedOnFootroom) {
  EnhanceSettings s = withStrength(1.0f);
  s.gainExponent = 1.0f;
  const ToneCurves plain = computeToneCurves(s);
  // Lifted shadows: a gain above 1.0; the top end: about 1.0.
  EXPECT_GT(plain.chromaGain[20], 40);
  EXPECT_NEAR(plain.chromaGain[255], 32, 1);
  s.videoRangeInput = true;
  const ToneCurves video = computeToneCurves(s);
  // At full strength the footroom maps to black, and black carries no colour.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(video.chromaGain[i], 0) << i;
  // At half strength the footroom keeps half its level over an input of half a code: a gain that
  // grows with the code and saturates, the same on every build.
  s.strength = 0.5f;
  const ToneCurves half = computeToneCurves(s);
  EXPECT_EQ(half.chromaGain[0], half.chromaGain[1]);
  EXPECT_EQ(half.chromaGain[1], 32);
  EXPECT_EQ(half.chromaGain[2], 64);
  EXPECT_EQ(half.chromaGain[15], 255);
}

TEST(ToneCurves, ZeroStrengthKeepsTheIdentity) {
  const ToneCurves c = computeToneCurves(withStrength(0.0f));
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(c.lift[i], i);
    // h = 0: the contrast curve is 256 (i + 0.5) / 255.5 rounded.
    ASSERT_NEAR(c.contrast[i], std::min(255.0, 256.0 * (i + 0.5) / 255.5), 0.5001) << i;
  }
}

}  // namespace
}  // namespace kvrn
