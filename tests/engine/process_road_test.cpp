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

TEST(ProcessRoad, PlanesTooSmallForTheFusedWindowAreLeftAlone) {
  // The fused window lies at its place in the larger mono frame, past planes of the colour size.
  DualCaptureOptions o;
  o.mono = {352, 272};
  o.padding = 4;
  const DualCapture capture(o);
  const test::ProcessOutput out = test::runCapture(capture, {});
  // Planes of the mono frame's size hold it.
  const test::ProcessOutput large = test::runCapture(capture, {}, o.mono);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.rect, cv::Rect(0, 0, 0, 0));
  EXPECT_EQ(cv::countNonZero(out.y), 0);
  EXPECT_TRUE(test::paddingIntact(out.y, o.padding));
  EXPECT_EQ(large.result, 1);
  EXPECT_EQ(large.rect & cv::Rect(cv::Point(0, 0), o.mono), large.rect);
}

}  // namespace
}  // namespace kvrn
