#include "fusion/fuse_and_post_process.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/offset_in_parent.h"
#include "support/dual_capture.h"
#include "support/log_capture.h"

namespace kvrn {
namespace {

TEST(FuseAndPostProcess, GuideCutIsTheWindowAtQuarterScaleInsideTheMap) {
  const cv::Mat map(60, 80, CV_8UC1, cv::Scalar(9));
  struct Case {
    cv::Point offset;
    cv::Size window;
    cv::Rect cut;
  };
  const Case cases[] = {
      {{0, 0}, {320, 240}, {0, 0, 80, 60}},
      // Offsets truncate, sizes round up.
      {{6, 10}, {302, 222}, {1, 2, 76, 56}},
      {{3, 3}, {1, 1}, {0, 0, 1, 1}},
      // A window reaching past the map's last column keeps the cut inside the map.
      {{8, 0}, {316, 240}, {2, 0, 78, 60}},
  };
  for (const Case& c : cases) {
    const cv::Mat cut = detail::guideCut(map, c.offset, c.window);
    EXPECT_EQ(cv::Rect(offsetInParent(cut), cut.size()), c.cut) << c.offset << " " << c.window;
  }
  EXPECT_TRUE(detail::guideCut(cv::Mat(), {4, 4}, {100, 100}).empty());
}

// The merged products of a small capture, and the post chain run on them into a host plane.
struct Merged {
  test::DualCapture capture;
  cv::Mat monoMap, colourMap;
  float monoNoise = 0.5f, colourNoise = 0.5f;

  explicit Merged(double monoBlur) : capture(options(monoBlur)) {
    monoMap = cv::Mat(capture.cleanMono.size() / 4, CV_8UC1, cv::Scalar(200));
    colourMap = cv::Mat(capture.cleanY.size() / 4, CV_8UC1, cv::Scalar(200));
  }
  static test::DualCaptureOptions options(double monoBlur) {
    test::DualCaptureOptions o;
    o.monoBlur = monoBlur;
    o.noise = 4.0;
    o.frames = 1;
    return o;
  }

  // The window's bytes (luma then chroma) and its place in a host plane that sits at hostAt in
  // a larger buffer.
  struct Result {
    int value;
    cv::Rect window;
    cv::Mat y, uv;
  };
  Result run(const EngineSettings& settings, cv::Point hostAt = {0, 0}) const {
    const cv::Size size = capture.cleanY.size();
    cv::Mat bufferY(size.height + hostAt.y + 4, size.width + hostAt.x + 4, CV_8UC1,
                    cv::Scalar(0));
    cv::Mat bufferUV(bufferY.rows / 2, bufferY.cols / 2, CV_8UC2, cv::Scalar(128, 128));
    cv::Mat outY = bufferY(cv::Rect(hostAt, size));
    cv::Mat outUV = bufferUV(cv::Rect(hostAt / 2, size / 2));
    test::LogCapture quiet;
    Result r;
    r.value = fuseAndPostProcess(capture.cleanMono, capture.cleanY, capture.cleanUV, outY, outUV,
                                 monoMap, colourMap, monoNoise, colourNoise, settings, 1.0f);
    r.window = cv::Rect(offsetInParent(outY) - hostAt, outY.size());
    r.y = outY.clone();
    r.uv = outUV.clone();
    return r;
  }
};

bool sameBytes(const Merged::Result& a, const Merged::Result& b) {
  return a.window == b.window && cv::norm(a.y, b.y, cv::NORM_INF) == 0.0 &&
         cv::norm(a.uv, b.uv, cv::NORM_INF) == 0.0;
}

TEST(FuseAndPostProcess, EachStageRunsFromItsThresholdOn) {
  struct Case {
    const char* name;
    std::function<void(EngineSettings&, Merged&)> edit;
    bool changesResult;
  };
  const Case cases[] = {
      {"strength 0.0099 only copies", [](EngineSettings& s, Merged&) { s.enhanceStrength = 0.0099f; },
       false},
      {"strength 0.01 enhances", [](EngineSettings& s, Merged&) { s.enhanceStrength = 0.01f; },
       true},
      {"sharpening 0.005 is off",
       [](EngineSettings& s, Merged&) {
         s.sharpenEnabled = true;
         s.sharpenAmount = 0.005f;
       },
       false},
      {"sharpening on",
       [](EngineSettings& s, Merged&) {
         s.sharpenEnabled = true;
         s.sharpenAmount = 0.3f;
       },
       true},
      {"sharpening switched off", [](EngineSettings& s, Merged&) { s.sharpenAmount = 0.5f; }, false},
      {"residual noise 0.0099 skips the filter",
       [](EngineSettings&, Merged& m) { m.monoNoise = 0.0099f; }, true},
  };
  Merged merged(0.0);
  const Merged::Result base = merged.run(EngineSettings());
  ASSERT_EQ(base.value, 1);
  for (const Case& c : cases) {
    Merged edited(0.0);
    EngineSettings settings;
    c.edit(settings, edited);
    EXPECT_EQ(!sameBytes(edited.run(settings), base), c.changesResult) << c.name;
  }
  // Residual noise of exactly 0.01f still filters: it differs from no filtering at all.
  Merged at(0.0), below(0.0);
  at.monoNoise = 0.01f;
  below.monoNoise = 0.0099f;
  EXPECT_FALSE(sameBytes(at.run(EngineSettings()), below.run(EngineSettings())));
}

TEST(FuseAndPostProcess, TheResultsOwnNoiseMapGuidesTheFilter) {
  // A fused result (sharp mono) reads only the mono map and noise; a colour-only one (soft mono)
  // only the colour ones.
  for (const bool fused : {true, false}) {
    Merged merged(fused ? 0.0 : 3.0);
    const Merged::Result base = merged.run(EngineSettings());
    Merged ownMap(fused ? 0.0 : 3.0), otherMap(fused ? 0.0 : 3.0);
    (fused ? ownMap.monoMap : ownMap.colourMap).setTo(40);
    (fused ? otherMap.colourMap : otherMap.monoMap).setTo(40);
    EXPECT_FALSE(sameBytes(ownMap.run(EngineSettings()), base)) << fused;
    EXPECT_TRUE(sameBytes(otherMap.run(EngineSettings()), base)) << fused;
  }
}

TEST(FuseAndPostProcess, HostPlaneInsideALargerBufferGetsTheSameWindow) {
  // The guide is cut at the window's place in the merged frame, not in the host's buffer.
  Merged merged(0.0);
  merged.monoMap.colRange(0, merged.monoMap.cols / 2).setTo(30);
  const Merged::Result plain = merged.run(EngineSettings());
  const Merged::Result inset = merged.run(EngineSettings(), {10, 6});
  EXPECT_TRUE(sameBytes(plain, inset)) << plain.window << " " << inset.window;
}

TEST(FuseAndPostProcess, WindowMovedIntoThePlanesKeepsItsGuide) {
  // A mono frame larger than the colour frame: in colour-sized planes the window sits elsewhere
  // than at its place in the mono frame, but the filter still reads the map at that place, so the
  // bytes are those of planes large enough to hold the window where it belongs.
  test::DualCaptureOptions o;
  o.mono = {352, 272};
  o.noise = 4.0;
  o.frames = 1;
  const test::DualCapture capture(o);
  cv::Mat monoMap(capture.cleanMono.size() / 4, CV_8UC1, cv::Scalar(200));
  monoMap.colRange(0, monoMap.cols / 2).setTo(30);
  const cv::Mat colourMap(capture.cleanY.size() / 4, CV_8UC1, cv::Scalar(200));
  struct Run {
    int value;
    cv::Point at;
    cv::Mat y, uv;
  };
  auto run = [&](cv::Size host) {
    cv::Mat outY(host, CV_8UC1, cv::Scalar(0)), outUV(host / 2, CV_8UC2, cv::Scalar(128, 128));
    test::LogCapture quiet;
    Run r;
    r.value = fuseAndPostProcess(capture.cleanMono, capture.cleanY, capture.cleanUV, outY, outUV,
                                 monoMap, colourMap, 0.5f, 0.5f, EngineSettings(), 1.0f);
    r.at = offsetInParent(outY);
    r.y = outY.clone();
    r.uv = outUV.clone();
    return r;
  };
  const Run atPlace = run(o.mono);
  const Run moved = run(o.colour);
  ASSERT_EQ(atPlace.value, 1);
  ASSERT_EQ(moved.value, 1);
  EXPECT_NE(moved.at, atPlace.at);
  ASSERT_EQ(moved.y.size(), atPlace.y.size());
  EXPECT_EQ(cv::norm(moved.y, atPlace.y, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(moved.uv, atPlace.uv, cv::NORM_INF), 0.0);
}

TEST(FuseAndPostProcess, TwoCallsGiveTheSameBytes) {
  Merged merged(0.0);
  EngineSettings settings;
  settings.enhanceStrength = 0.5f;
  settings.sharpenEnabled = true;
  EXPECT_TRUE(sameBytes(merged.run(settings), merged.run(settings)));
}

}  // namespace
}  // namespace kvrn
