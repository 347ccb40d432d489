#include "fusion/fuse_mono_colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <ostream>

#include "common/offset_in_parent.h"
#include "fusion/match_field_of_view.h"
#include "support/dual_capture.h"
#include "support/log_capture.h"
#include "support/synthetic_scene.h"

namespace kvrn {
namespace {

TEST(FuseMonoColour, WorkingScaleHalvesTheLongSideAtMostTwice) {
  const std::pair<int, int> cases[] = {{1600, 1}, {1601, 2}, {3000, 2}, {3200, 2},
                                       {3300, 4}, {7000, 4}, {64, 1}};
  for (const auto& [columns, scale] : cases) {
    EXPECT_EQ(detail::workingScale({columns, 900}), scale) << columns;
    EXPECT_EQ(detail::workingScale({900, columns}), scale) << columns;
  }
}

TEST(FuseMonoColour, MonoFrameMustBeNineTenthsAsSharp) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double mono, colour;
    bool sharp;
  } cases[] = {
      {900.0, 1000.0, true},  // exactly 0.9 is not below the float 0.9 (0.89999998)
      {899.99997, 1000.0, false},
      {2500.0, 1000.0, true},
      {0.0, 1000.0, false},
      {5.0, 0.0, false},  // 5 / 0 would pass as infinitely sharper
      {0.0, 0.0, false},  // 0 / 0
      {nan, 1000.0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::sharpEnough(c.mono, c.colour), c.sharp) << c.mono << " / " << c.colour;
  }
}

TEST(FuseMonoColour, FusedAreaIsEvenWithAHeightOfWholeFours) {
  // The identity leaves one column and row less than the crop: 1003 rows give 1002, cut to 1000.
  const cv::Rect area = detail::fusedArea({801, 1003}, cv::Mat::eye(3, 3, CV_64F));
  EXPECT_EQ(area, cv::Rect(0, 0, 800, 1000));
  const cv::Mat shift = (cv::Mat_<double>(3, 3) << 1, 0, 3.5, 0, 1, -5.25, 0, 0, 1);
  const cv::Rect shifted = detail::fusedArea({640, 480}, shift);
  EXPECT_EQ(shifted.x % 2 + shifted.y % 2 + shifted.width % 2, 0) << shifted;
  EXPECT_EQ(shifted.height % 4, 0) << shifted;
  EXPECT_EQ(shifted & cv::Rect(0, 0, 640, 480), shifted);
}

struct Road {
  const char* name;
  test::DualCaptureOptions capture;
  float maxLowCorrelationPercent;
  float focalRatio;  // as the engine was given it
  int mode;
  cv::Size host;  // the host's luma plane; empty: the colour frame's size
  bool inHostPlanes;
};

void PrintTo(const Road& road, std::ostream* os) { *os << road.name; }

class FuseMonoColourRoad : public ::testing::TestWithParam<Road> {};

TEST_P(FuseMonoColourRoad, TakesItsModeAndFillsItsWindow) {
  const Road& road = GetParam();
  const test::DualCapture capture(road.capture);
  EngineSettings settings;
  settings.maxLowCorrelationPercent = road.maxLowCorrelationPercent;
  const cv::Size host = road.host.empty() ? capture.cleanY.size() : road.host;
  const cv::Mat hostY(host, CV_8UC1, cv::Scalar(3));
  const cv::Mat hostUV(host / 2, CV_8UC2, cv::Scalar(3, 3));
  cv::Mat outY = hostY, outUV = hostUV;
  test::LogCapture log;
  const FusionResult result = fuseMonoColour(capture.cleanMono, capture.cleanY, capture.cleanUV,
                                             outY, outUV, road.focalRatio, settings);
  EXPECT_EQ(result.mode, road.mode);
  EXPECT_EQ(result.inHostPlanes, road.inHostPlanes);
  EXPECT_EQ(log.texts("lx"), std::vector<std::string>{"Mode " + std::to_string(road.mode) + "\n"});
  if (!road.inHostPlanes) {
    // The result went to planes of the engine's own; the host's are as they were.
    EXPECT_NE(outY.datastart, hostY.datastart);
    EXPECT_EQ(cv::countNonZero(hostY != 3), 0);
    return;
  }

  cv::Size whole;
  cv::Point offset;
  outY.locateROI(whole, offset);
  EXPECT_EQ(whole, hostY.size());
  EXPECT_EQ(offset.x % 2 + offset.y % 2 + outY.cols % 2 + outY.rows % 2, 0)
      << cv::Rect(offset, outY.size());
  EXPECT_EQ(outUV.size(), outY.size() / 2);
  if (road.mode == 0) {
    EXPECT_EQ(cv::Rect(offset, outY.size()), cv::Rect(cv::Point(0, 0), hostY.size()));
    EXPECT_EQ(cv::norm(outY, capture.cleanY, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(outUV, capture.cleanUV, cv::NORM_INF), 0.0);
  } else {
    // A fused window follows the mono frame's detail at its place there.
    const cv::Mat mono = capture.cleanMono(cv::Rect(result.origin, outY.size()));
    EXPECT_LT(cv::norm(outY, mono, cv::NORM_L1) / outY.total(), 20.0);
    EXPECT_GT(outY.total(), hostY.total() / 2);
  }
}

test::DualCaptureOptions captureWith(double monoBlur, int disparity,
                                     cv::Size mono = {320, 240}) {
  test::DualCaptureOptions o;
  o.monoBlur = monoBlur;
  o.disparity = disparity;
  o.mono = mono;
  return o;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Roads, FuseMonoColourRoad,
    ::testing::Values(
        Road{"same view", captureWith(0, 0), -1.0f, 1.0f, 2, {}, true},
        Road{"larger mono frame", captureWith(0, 0, {352, 272}), -1.0f, 1.0f, 2, {352, 272},
             true},
        // The fused window lies at its place in the mono frame, past planes of the colour size,
        // and is moved into them.
        Road{"larger mono frame, colour-sized planes", captureWith(0, 0, {352, 272}), -1.0f,
             1.0f, 2, {}, true},
        Road{"larger mono frame, parallax, Mode 1 allowed, colour-sized planes",
             captureWith(0, 6, {336, 256}), 101.0f, 1.0f, 1, {}, true},
        // Planes smaller than the colour frame hold no result at all.
        Road{"planes smaller than the colour frame", captureWith(3.0, 0), -1.0f, 1.0f, 0,
             {316, 240}, false},
        Road{"soft mono", captureWith(3.0, 0), -1.0f, 1.0f, 0, {}, true},
        Road{"parallax", captureWith(0, 6), -1.0f, 1.0f, 0, {}, true},
        Road{"parallax, Mode 1 allowed", captureWith(0, 6), 101.0f, 1.0f, 1, {}, true},
        Road{"ratio below the band", captureWith(0, 0), -1.0f, 0.2f, 0, {}, true},
        Road{"ratio not a number", captureWith(0, 0), -1.0f, kNaN, 0, {}, true}),
    [](const ::testing::TestParamInfo<Road>& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

struct Placed {
  FusionResult result;
  cv::Mat hostY, hostUV;
  cv::Rect window;  // the luma window's place in hostY
  cv::Mat y, uv;    // the window's bytes
};

Placed fuseInto(const test::DualCapture& capture, cv::Size host, float focalRatio,
                std::vector<std::string>* modes = nullptr) {
  Placed p;
  p.hostY = cv::Mat(host, CV_8UC1, cv::Scalar(3));
  p.hostUV = cv::Mat(host / 2, CV_8UC2, cv::Scalar(3, 3));
  cv::Mat outY = p.hostY, outUV = p.hostUV;
  test::LogCapture log;
  p.result = fuseMonoColour(capture.cleanMono, capture.cleanY, capture.cleanUV, outY, outUV,
                            focalRatio, EngineSettings());
  if (modes != nullptr) *modes = log.texts("lx");
  p.window = cv::Rect(offsetInParent(outY), outY.size());
  p.y = outY.clone();
  p.uv = outUV.clone();
  return p;
}

// Planes of the mono frame's size hold the fused window at its place; planes of the colour
// frame's size get the same bytes, moved up and left just enough to an even place, and nothing
// outside the window changes.
TEST(FuseMonoColour, FusedWindowPastThePlanesIsMovedIntoThem) {
  for (const cv::Size mono : {cv::Size(352, 272), cv::Size(480, 360)}) {
    const test::DualCapture capture(captureWith(0, 0, mono));
    const Placed atPlace = fuseInto(capture, mono, 1.0f);
    const Placed moved = fuseInto(capture, capture.cleanY.size(), 1.0f);
    ASSERT_EQ(atPlace.result.mode, 2) << mono;
    ASSERT_EQ(moved.result.mode, 2) << mono;
    EXPECT_TRUE(moved.result.inHostPlanes);
    EXPECT_EQ(atPlace.window.tl(), atPlace.result.origin) << mono;
    EXPECT_EQ(moved.result.origin, atPlace.result.origin) << mono;
    const cv::Size host = capture.cleanY.size();
    const cv::Point expected(
        std::min(atPlace.window.x, (host.width - atPlace.window.width) & ~1),
        std::min(atPlace.window.y, (host.height - atPlace.window.height) & ~1));
    EXPECT_EQ(moved.window, cv::Rect(expected, atPlace.window.size())) << mono;
    EXPECT_NE(moved.window.tl(), atPlace.window.tl()) << mono;
    EXPECT_EQ(cv::norm(moved.y, atPlace.y, cv::NORM_INF), 0.0) << mono;
    EXPECT_EQ(cv::norm(moved.uv, atPlace.uv, cv::NORM_INF), 0.0) << mono;
    cv::Mat outside = moved.hostY.clone();
    outside(moved.window).setTo(3);
    EXPECT_EQ(cv::countNonZero(outside != 3), 0) << mono;
    cv::Mat outsideUV = moved.hostUV.clone();
    outsideUV(cv::Rect(moved.window.tl() / 2, moved.window.size() / 2)).setTo(cv::Scalar(3, 3));
    EXPECT_EQ(cv::countNonZero(outsideUV.reshape(1) != 3), 0) << mono;
  }
}

// A mono crop enlarged by the focal ratio gives a fused window larger than colour-sized planes:
// the colour-only result takes its place there.
TEST(FuseMonoColour, FusedWindowLargerThanThePlanesGivesTheColourOnlyResult) {
  test::DualCaptureOptions o = captureWith(0, 0, {400, 300});
  o.focalRatio = 1.1f;
  const test::DualCapture capture(o);
  std::vector<std::string> modes;
  const Placed placed = fuseInto(capture, capture.cleanY.size(), o.focalRatio, &modes);
  EXPECT_EQ(modes, (std::vector<std::string>{"Mode 2\n", "Mode 0\n"}));
  EXPECT_EQ(placed.result.mode, 0);
  EXPECT_TRUE(placed.result.inHostPlanes);
  EXPECT_EQ(placed.result.origin, cv::Point(0, 0));
  EXPECT_EQ(placed.window, cv::Rect(cv::Point(0, 0), capture.cleanY.size()));
  EXPECT_EQ(cv::norm(placed.y, capture.cleanY, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(placed.uv, capture.cleanUV, cv::NORM_INF), 0.0);
}

TEST(FuseMonoColour, FramesTooSmallOrFlatTakeTheColourOnlyResult) {
  const cv::Mat flatUV(120, 160, CV_8UC2, cv::Scalar(128, 128));
  const cv::Mat tinyUV(8, 8, CV_8UC2, cv::Scalar(128, 128));
  const cv::Mat smallUV(24, 32, CV_8UC2, cv::Scalar(128, 128));
  // Textured frames reach the registration with crops of a few pixels (the ratios at the band's
  // ends, a mono frame far smaller or larger than the colour frame): none of it may end in an
  // OpenCV assertion, and no valid area there is large enough to fuse.
  const cv::Mat small = test::texturedScene({64, 48}, 7);
  const struct {
    const char* name;
    cv::Mat mono, y, uv;
    float ratio;
  } cases[] = {
      {"flat", cv::Mat(240, 320, CV_8UC1, cv::Scalar(90)), cv::Mat(240, 320, CV_8UC1, cv::Scalar(90)),
       flatUV, 1.0f},
      {"tiny", cv::Mat(16, 16, CV_8UC1, cv::Scalar(90)), cv::Mat(16, 16, CV_8UC1, cv::Scalar(90)),
       tinyUV, 1.0f},
      {"textured, smallest ratio", small, small, smallUV, kMinFocalRatio},
      {"textured, largest ratio", small, small, smallUV, kMaxFocalRatio},
      {"textured, tiny mono", test::texturedScene({10, 8}, 3), small, smallUV, 1.0f},
      {"textured, large mono", test::texturedScene({300, 200}, 5), small, smallUV, 1.0f},
  };
  for (const auto& c : cases) {
    cv::Mat outY(c.y.size(), CV_8UC1, cv::Scalar(0)), outUV(c.uv.size(), CV_8UC2);
    test::LogCapture log;
    EXPECT_EQ(fuseMonoColour(c.mono, c.y, c.uv, outY, outUV, c.ratio, EngineSettings()).mode, 0)
        << c.name;
    EXPECT_EQ(cv::norm(outY, c.y, cv::NORM_INF), 0.0) << c.name;
    EXPECT_EQ(cv::norm(outUV, c.uv, cv::NORM_INF), 0.0) << c.name;
  }
}

}  // namespace
}  // namespace kvrn
