// Whole captures through the init, process and deinit exports, one per road through the fusion.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <ostream>
#include <string>

#include "support/dual_capture.h"
#include "support/log_capture.h"
#include "vantoril.h"

namespace kvrn {
namespace {

using test::DualCapture;
using test::DualCaptureOptions;

struct RoadCase {
  const char* name;
  DualCaptureOptions capture;
  test::Tuning tuning;
  const char* modeLine;  // nullptr: no fusion (pass-through)
};

void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

DualCaptureOptions options(void (*edit)(DualCaptureOptions&)) {
  DualCaptureOptions o;
  o.frames = 4;
  o.noise = 6.0;
  o.padding = 6;
  edit(o);
  return o;
}

test::Tuning mode1Allowed() {
  test::Tuning t;
  t.maxLowCorrelationPercent = 101.0f;
  return t;
}

class ProcessRoad : public ::testing::TestWithParam<RoadCase> {};

TEST_P(ProcessRoad, WritesAnEvenWindowInsideThePlanesAndNothingElse) {
  const RoadCase& c = GetParam();
  const DualCapture capture(c.capture);
  test::LogCapture log;
  VantorilProcess engine;
  test::initEngine(engine, capture, c.tuning);
  ASSERT_NE(engine.impl, nullptr);
  const test::ProcessOutput out = test::processEngine(engine, capture);
  const test::ProcessOutput again = test::processEngine(engine, capture);
  engine._n3CLqZqB74();

  ASSERT_EQ(out.result, 1);
  const cv::Rect plane(cv::Point(0, 0), c.capture.colour);
  EXPECT_EQ(out.rect & plane, out.rect) << out.rect;
  EXPECT_TRUE(test::paddingIntact(out.y, c.capture.padding));
  EXPECT_TRUE(test::paddingIntact(out.uv, c.capture.padding));
  // The engine's frames are only read: a second call gives the same bytes.
  EXPECT_EQ(again.rect, out.rect);
  EXPECT_EQ(cv::norm(out.y, again.y, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(out.uv, again.uv, cv::NORM_INF), 0.0);

  const std::vector<std::string> modes = log.texts("lx");
  if (c.modeLine == nullptr) {
    EXPECT_EQ(out.rect, plane);
    EXPECT_EQ(cv::norm(out.y, capture.colourY[0], cv::NORM_INF), 0.0);
    EXPECT_EQ(std::count(modes.begin(), modes.end(), "Mode 0\n"), 0);
    return;
  }
  EXPECT_EQ(std::count(modes.begin(), modes.end(), std::string(c.modeLine)), 2) << c.name;
  EXPECT_EQ(log.texts("vqcommon").size(), 2u);  // the pipeline's rate line, once per call
  EXPECT_EQ(out.rect.x % 2 + out.rect.y % 2 + out.rect.width % 2 + out.rect.height % 2, 0);
  EXPECT_GT(out.rect.area(), plane.area() / 3) << out.rect;
  // The rectangle keeps the mono frame's width-to-height ratio, to within the even cut.
  const double ratio = static_cast<double>(c.capture.mono.width) / c.capture.mono.height;
  EXPECT_NEAR(out.rect.width, out.rect.height * ratio, 2.0 + ratio) << out.rect;
}

INSTANTIATE_TEST_SUITE_P(
    Captures, ProcessRoad,
    ::testing::Values(
        RoadCase{"sharp mono, Mode 2", options([](DualCaptureOptions&) {}), {}, "Mode 2\n"},
        RoadCase{"soft mono, Mode 0", options([](DualCaptureOptions& o) { o.monoBlur = 3.0; }),
                 {}, "Mode 0\n"},
        RoadCase{"parallax, Mode 0", options([](DualCaptureOptions& o) { o.disparity = 6; }),
                 {}, "Mode 0\n"},
        RoadCase{"parallax, Mode 1", options([](DualCaptureOptions& o) { o.disparity = 6; }),
                 mode1Allowed(), "Mode 1\n"},
        RoadCase{"dark scene", options([](DualCaptureOptions& o) { o.brightness = 0.03; }), {},
                 nullptr},
        RoadCase{"single frame", options([](DualCaptureOptions& o) { o.frames = 1; }), {},
                 "Mode 2\n"},
        RoadCase{"colour frames larger than mono",
                 options([](DualCaptureOptions& o) { o.colour = {352, 264}; }), {}, "Mode 2\n"},
        RoadCase{"odd size", options([](DualCaptureOptions& o) {
                   o.colour = {321, 241};
                   o.mono = {321, 241};
                 }),
                 {}, "Mode 2\n"},
        RoadCase{"odd size, Mode 0", options([](DualCaptureOptions& o) {
                   o.colour = {321, 241};
                   o.mono = {321, 241};
                   o.monoBlur = 3.0;
                 }),
                 {}, "Mode 0\n"},
        // The mono frame covers a wider field than the colour crop it is fused with.
        RoadCase{"focal ratio 0.8", options([](DualCaptureOptions& o) { o.focalRatio = 0.8f; }),
                 {}, "Mode 2\n"},
        RoadCase{"enhancement on", options([](DualCaptureOptions&) {}),
                 [] {
                   test::Tuning t;
                   t.enhanceStrength = 0.6f;
                   return t;
                 }(),
                 "Mode 2\n"}),
    [](const ::testing::TestParamInfo<RoadCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// Root mean square difference of two planes over a rectangle.
double rms(const cv::Mat& a, const cv::Mat& b, const cv::Rect& r) {
  return cv::norm(a(r), b(r), cv::NORM_L2) / std::sqrt(static_cast<double>(r.area()));
}

TEST(ProcessRoad, FusedNoisyBurstIsCloserToTheSceneThanColourFrameZero) {
  DualCaptureOptions o;
  o.frames = 6;
  o.noise = 6.0;
  const DualCapture capture(o);
  const test::ProcessOutput out = test::runCapture(capture, {});
  ASSERT_EQ(out.result, 1);
  // Both sensors see the same field here, so the window's place is the same in both.
  const double fused = rms(out.y, capture.cleanMono, out.rect);
  const double frame0 = rms(capture.colourY[0], capture.cleanY, out.rect);
  EXPECT_LT(fused, 0.8 * frame0) << fused << " vs " << frame0;
}

// Process into planes of the colour frames' size, every pixel set to fill first.
test::ProcessOutput processInto(VantorilProcess& engine, const DualCapture& capture, uint8_t fill) {
  return test::processEngine(engine, capture, cv::Size(), cv::Scalar(fill),
                             cv::Scalar(fill, fill));
}

// A mono sensor with a wider field than the colour sensor: the fused window lies at its place in
// the larger mono frame, past the colour-sized planes, and is moved into them. A window larger
// than the planes (the mono crop enlarged by the focal ratio) gives the colour-only result.
TEST(ProcessRoad, MonoFramesLargerThanTheColourFramesGetACompletePicture) {
  const struct {
    cv::Size mono;
    float focalRatio;
    std::vector<std::string> modes;
  } cases[] = {
      {{880, 660}, 1.0f, {"Mode 2\n"}},
      {{1200, 900}, 1.0f, {"Mode 2\n"}},
      {{1000, 750}, 1.2f, {"Mode 2\n", "Mode 0\n"}},
  };
  for (const auto& c : cases) {
    DualCaptureOptions o;
    o.colour = {800, 600};
    o.mono = c.mono;
    o.focalRatio = c.focalRatio;
    o.frames = 2;
    o.noise = 4.0;
    o.padding = 12;
    const DualCapture capture(o);
    const std::string what = std::to_string(c.mono.width) + "x" + std::to_string(c.mono.height) +
                             " at ratio " + std::to_string(c.focalRatio);
    test::LogCapture log;
    VantorilProcess engine;
    test::initEngine(engine, capture, {});
    ASSERT_NE(engine.impl, nullptr) << what;
    const test::ProcessOutput low = processInto(engine, capture, 0);
    std::vector<std::string> modes;
    for (const std::string& line : log.texts("lx")) {
      if (line.rfind("Mode ", 0) == 0) modes.push_back(line);
    }
    const test::ProcessOutput high = processInto(engine, capture, 255);
    engine._n3CLqZqB74();

    ASSERT_EQ(low.result, 1) << what;
    EXPECT_EQ(modes, c.modes) << what;
    const cv::Rect plane(cv::Point(0, 0), o.colour);
    EXPECT_EQ(low.rect & plane, low.rect) << what << ": " << low.rect;
    EXPECT_GT(low.rect.area(), plane.area() / 2) << what << ": " << low.rect;
    EXPECT_EQ(low.rect.x % 2 + low.rect.y % 2 + low.rect.width % 2 + low.rect.height % 2, 0);
    EXPECT_EQ(high.rect, low.rect) << what;
    // Every pixel under the rectangle was written: the same bytes over either sentinel.
    const cv::Rect chroma(low.rect.x / 2, low.rect.y / 2, low.rect.width / 2,
                          low.rect.height / 2);
    EXPECT_EQ(cv::norm(low.y(low.rect), high.y(low.rect), cv::NORM_INF), 0.0) << what;
    EXPECT_EQ(cv::norm(low.uv(chroma), high.uv(chroma), cv::NORM_INF), 0.0) << what;
    EXPECT_TRUE(test::paddingIntact(low.y, o.padding)) << what;
    EXPECT_TRUE(test::paddingIntact(low.uv, o.padding)) << what;
  }
}

}  // namespace
}  // namespace kvrn
