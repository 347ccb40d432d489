/*
 * Builds the engine object directly from OpenCV planes, without the exported calls, and checks its
 * logged settings, its dark-scene decision and what process writes. Some tests change the engine's
 * public members after construction to force one branch of process, which returns 1 when it
 * delivered a picture and 0 when it left planes and rectangle alone. The last test covers the
 * separate function that turns an output window into the reported rectangle.
 */
#include "engine/impl.h"

#include <gtest/gtest.h>

#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace kvrn {
namespace {

using Impl = VantorilProcess::Impl;

// The constructor's trailing numbers in the order it takes them. They are filled by position and
// are all floats, so a swapped pair would still compile.
struct Tunables {
  float focalRatio, enhanceStrength, residualNoiseScale, maxLowCorrelationPercent, offsetPercentile,
      offsetTolerance, minMatchScore;
};

// The values a host passes when it keeps every default.
constexpr Tunables kDefaultTunables{1.2f, 0.0f, 0.5f, -1.0f, 0.95f, 0.004f, 0.9f};

// Makes a burst of one frame: flat colour planes of the mono frame's size, with chroma at half of
// it in both directions, and rectangles covering the whole frame. The level of the mono frame
// decides the kind of engine: 128 is merged, 3 counts as a dark scene.
std::unique_ptr<Impl> makeEngine(const cv::Mat& mono, const Tunables& t = kDefaultTunables) {
  const cv::Mat colourY(mono.size(), CV_8UC1, cv::Scalar(90));
  const cv::Mat colourUV(mono.rows / 2, mono.cols / 2, CV_8UC2, cv::Scalar(120, 130));
  const cv::Rect whole(0, 0, mono.cols, mono.rows);
  return std::make_unique<Impl>(
      std::vector<cv::Mat>{mono}, std::vector<cv::Rect>{whole}, std::vector<cv::Mat>{colourY},
      std::vector<cv::Mat>{colourUV}, std::vector<cv::Rect>{whole}, std::vector<float>{1.0f},
      std::vector<bool>{true}, t.focalRatio, t.enhanceStrength, t.residualNoiseScale,
      t.maxLowCorrelationPercent, t.offsetPercentile, t.offsetTolerance, t.minMatchScore);
}

TEST(Impl, LogsTheDefaultSettings) {
  test::LogCapture capture;
  const auto engine = makeEngine(cv::Mat(48, 64, CV_8UC1, cv::Scalar(128)));
  // Compared as whole strings, so a changed default, field order or number format fails here.
  const std::vector<std::string> expected = {
      "set1: 0.000000,0,0.500000,-1.000000,2.900000,0.950000,0.004000,2.500000,0.900000,"
      "0.950000,7.000000\n",
      "set2: 12.000000,2.000000,0.009000,0.003000,25.000000,1,0.010000,1,1,1.300000\n",
      "set3: 0.500000,0.006000,6.000000,0.002000,6.000000,0.004000,8.000000\n",
  };
  EXPECT_EQ(capture.texts("lx"), expected);
  for (const test::LogLine& line : capture.lines()) EXPECT_EQ(line.priority, 6);
}

TEST(Impl, StoresTheOverridesAndTheMonoAspect) {
  test::LogCapture capture;
  // Each override differs from its default and from the other six, so a value stored in the wrong
  // setting is noticed.
  const auto engine = makeEngine(cv::Mat(30, 80, CV_8UC1, cv::Scalar(128)),
                                 {1.5f, 0.7f, 0.25f, 12.0f, 0.8f, 0.01f, 0.75f});
  const EngineSettings& s = engine->settings;
  EXPECT_EQ(s.enhanceStrength, 0.7f);
  EXPECT_EQ(s.residualNoiseScale, 0.25f);
  EXPECT_EQ(s.maxLowCorrelationPercent, 12.0f);
  EXPECT_EQ(s.offsetPercentile, 0.8f);
  EXPECT_EQ(s.offsetTolerance, 0.01f);
  EXPECT_EQ(s.minMatchScore, 0.75f);
  EXPECT_EQ(s.maxShiftPercent, EngineSettings().maxShiftPercent);  // not an override
  EXPECT_EQ(engine->focalRatio, 1.5f);
  // The ratio is taken in floating point; integer division of 80 by 30 would give 2.
  EXPECT_EQ(engine->monoAspect, 80.0 / 30.0);

  const std::vector<std::string> lines = capture.texts("lx");
  ASSERT_EQ(lines.size(), 3u);
  // An rfind from position 0 that returns 0 means the line starts with this text. The third number
  // stays 0.5 although residualNoiseScale is 0.25; that override shows up as the first number of
  // set3 instead.
  EXPECT_EQ(lines[0].rfind("set1: 0.700000,0,0.500000,12.000000,2.900000,0.800000,0.010000,", 0),
            0u)
      << lines[0];
  EXPECT_EQ(lines[2].rfind("set3: 0.250000,", 0), 0u) << lines[2];
}

TEST(Impl, DarkSceneIsNotMergedEvenWithEmptyColourFrames) {
  test::LogCapture quiet;
  const cv::Mat dark(48, 64, CV_8UC1, cv::Scalar(3));
  const cv::Rect whole(0, 0, 64, 48);
  // Only the mono frame has pixels, so the constructor has to settle on a dark scene without
  // needing any from the colour planes.
  const Impl engine({dark}, {whole}, {cv::Mat()}, {cv::Mat()}, {cv::Rect()}, {1.0f}, {true},
                    kDefaultTunables.focalRatio, kDefaultTunables.enhanceStrength,
                    kDefaultTunables.residualNoiseScale, kDefaultTunables.maxLowCorrelationPercent,
                    kDefaultTunables.offsetPercentile, kDefaultTunables.offsetTolerance,
                    kDefaultTunables.minMatchScore);
  EXPECT_TRUE(engine.mergedMono.empty());
  EXPECT_TRUE(engine.monoNoiseMap.empty());
}

TEST(Impl, WithoutMergedFramesProcessWritesNothing) {
  const auto engine = makeEngine(cv::Mat(48, 64, CV_8UC1, cv::Scalar(128)));
  engine->mergedMono.release();  // as when the merge produced nothing
  cv::Mat outY(48, 64, CV_8UC1, cv::Scalar(7));
  cv::Mat outUV(24, 32, CV_8UC2, cv::Scalar(7, 7));
  cv::Rect rect(1, 2, 3, 4);
  EXPECT_EQ(engine->process(outY, outUV, rect), 0);
  EXPECT_EQ(rect, cv::Rect(1, 2, 3, 4));
  EXPECT_EQ(cv::countNonZero(outY != 7), 0);
}

TEST(Impl, PassThroughCopiesColourFrameZeroIntoTheHostPlanes) {
  const auto engine = makeEngine(cv::Mat(48, 64, CV_8UC1, cv::Scalar(128)));
  // The engine comes from a bright frame; filling these two planes by hand is enough to make
  // process copy them instead of fusing.
  engine->passThroughY = cv::Mat(48, 64, CV_8UC1, cv::Scalar(31));
  engine->passThroughUV = cv::Mat(24, 32, CV_8UC2, cv::Scalar(41, 51));

  cv::Mat hostY(48, 64, CV_8UC1, cv::Scalar(0));
  cv::Mat hostUV(24, 32, CV_8UC2, cv::Scalar(0, 0));
  // These headers share the host's pixels. A copy that reallocated its target would leave the host
  // planes at 0 and move outY to another address, which the checks below would catch.
  cv::Mat outY = hostY, outUV = hostUV;
  cv::Rect rect;
  EXPECT_EQ(engine->process(outY, outUV, rect), 1);
  EXPECT_EQ(rect, cv::Rect(0, 0, 64, 48));
  EXPECT_EQ(outY.data, hostY.data);
  EXPECT_EQ(cv::countNonZero(hostY != 31), 0);
  EXPECT_EQ(cv::norm(hostUV, engine->passThroughUV, cv::NORM_INF), 0.0);
}

// A dark scene's frame reaches the host only through planes of its own size and type: others
// would get a copy made elsewhere, so nothing is reported and the host's planes stay as they were.
TEST(Impl, PassThroughIntoPlanesOfAnotherGeometryReportsNothing) {
  const auto engine = makeEngine(cv::Mat(48, 64, CV_8UC1, cv::Scalar(128)));
  engine->passThroughY = cv::Mat(48, 64, CV_8UC1, cv::Scalar(31));
  engine->passThroughUV = cv::Mat(24, 32, CV_8UC2, cv::Scalar(41, 51));
  // The last two cases are near misses: chroma only one pair too narrow, and luma of the right
  // size but with 16-bit pixels. Either one alone is enough for a refusal.
  const struct {
    const char* name;
    cv::Size luma, chroma;
    int lumaType;
  } cases[] = {
      {"smaller planes", {60, 40}, {30, 20}, CV_8UC1},
      {"larger planes", {128, 96}, {64, 48}, CV_8UC1},
      {"chroma one pair short", {64, 48}, {31, 24}, CV_8UC1},
      {"luma of another type", {64, 48}, {32, 24}, CV_16UC1},
  };
  for (const auto& c : cases) {
    cv::Mat hostY(c.luma, c.lumaType, cv::Scalar(0));
    cv::Mat hostUV(c.chroma, CV_8UC2, cv::Scalar(0, 0));
    cv::Mat outY = hostY, outUV = hostUV;
    // Starts with values no result would have, to show that a refused call does not touch the
    // rectangle.
    cv::Rect rect(1, 2, 3, 4);
    EXPECT_EQ(engine->process(outY, outUV, rect), 0) << c.name;
    EXPECT_EQ(rect, cv::Rect(1, 2, 3, 4)) << c.name;
    EXPECT_EQ(outY.data, hostY.data) << c.name;
    EXPECT_EQ(cv::countNonZero(hostY), 0) << c.name;
    // countNonZero takes a single channel, so the pairs are viewed as separate bytes.
    EXPECT_EQ(cv::countNonZero(hostUV.reshape(1)), 0) << c.name;
  }
}

// Headers without pixels (an empty Mat has a step of 0, on which OpenCV's locateROI asserts) get
// nothing from either kind of engine, and the call returns instead of aborting.
TEST(Impl, PlanesWithoutPixelsGetNothing) {
  std::vector<unsigned char> bytes(64 * 48, 7);
  const cv::Mat planeY(48, 64, CV_8UC1, bytes.data());
  const cv::Mat planeUV(24, 32, CV_8UC2, bytes.data());
  // The planes without columns or rows still carry a data pointer, and the former a step of 64 as
  // well, so neither a null check nor a step check would recognise them all.
  const struct {
    const char* name;
    cv::Mat y, uv;
  } planes[] = {
      {"both empty", cv::Mat(), cv::Mat()},
      {"luma empty", cv::Mat(), planeUV},
      {"chroma empty", planeY, cv::Mat()},
      {"no columns, a step of a row", cv::Mat(48, 0, CV_8UC1, bytes.data(), 64),
       cv::Mat(24, 0, CV_8UC2, bytes.data(), 64)},
      {"no rows", cv::Mat(0, 64, CV_8UC1, bytes.data()), cv::Mat(0, 32, CV_8UC2, bytes.data())},
  };
  // Level 3 takes the pass-through road and level 128 the fusion road; both have to turn these
  // planes away.
  for (const bool dark : {false, true}) {
    const auto engine = makeEngine(cv::Mat(48, 64, CV_8UC1, cv::Scalar(dark ? 3 : 128)));
    for (const auto& c : planes) {
      cv::Mat outY = c.y, outUV = c.uv;
      cv::Rect rect(1, 2, 3, 4);
      EXPECT_EQ(engine->process(outY, outUV, rect), 0) << c.name << (dark ? ", dark" : "");
      EXPECT_EQ(rect, cv::Rect(1, 2, 3, 4)) << c.name;
    }
  }
  // All the planes with a data pointer share this buffer, so one comparison at the end covers both
  // engines and every case.
  EXPECT_EQ(bytes, std::vector<unsigned char>(64 * 48, 7));
}

TEST(Impl, ResultRectangleIsTheWindowCroppedToTheMonoAspectAndEven) {
  // The pixels stay unset because only the window's place and size count.
  const cv::Mat plane(600, 1000, CV_8UC1);
  // An odd left or top edge moves up by one and an odd right or bottom edge moves down by one. In
  // the last case the window spans 11 to 211, which becomes 12 to 210, a width of 198. Even edges
  // keep the rectangle on whole pairs of the half-size chroma plane.
  const struct {
    cv::Rect window;
    double aspect;
    cv::Rect expected;
  } cases[] = {
      {{0, 0, 1000, 600}, 4.0 / 3.0, {100, 0, 800, 600}},
      {{3, 5, 801, 551}, 4.0 / 3.0, {36, 6, 734, 550}},  // (36, 5, 735, 551), then even
      {{11, 0, 200, 200}, 1.0, {12, 0, 198, 200}},
  };
  for (const auto& c : cases) {
    // The window is passed as a view into the plane, and the result is in the coordinates of the
    // whole plane, not of the view.
    EXPECT_EQ(resultRectangle(plane(c.window), c.aspect), c.expected) << c.window;
  }
  // A host plane that is itself a view: the rectangle is measured from the host plane's origin.
  EXPECT_EQ(resultRectangle(plane(cv::Rect(13, 5, 200, 200)), 1.0, {10, 4}),
            cv::Rect(4, 2, 198, 198));  // (3, 1, 200, 200), then even
}

}  // namespace
}  // namespace kvrn
