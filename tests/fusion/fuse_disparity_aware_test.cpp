#include "fusion/fuse_disparity_aware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "support/guarded_image.h"
#include "support/log_capture.h"

namespace kvrn {
namespace {

TEST(MakeSigmoidLut, RisesFromTwoThroughTheCentreToTwoHundredFiftyFour) {
  cv::Mat table;
  makeSigmoidLut(table, 128.0, 25.6);
  ASSERT_EQ(table.size(), cv::Size(256, 1));
  ASSERT_EQ(table.type(), CV_8UC1);
  EXPECT_EQ(table.at<uint8_t>(0, 0), 2);
  EXPECT_EQ(table.at<uint8_t>(0, 128), 128);
  EXPECT_EQ(table.at<uint8_t>(0, 255), 254);
  for (int i = 1; i < 256; ++i) EXPECT_LE(table.at<uint8_t>(0, i - 1), table.at<uint8_t>(0, i));
  // A steep curve saturates: 256 at the top end becomes 255.
  makeSigmoidLut(table, 100.0, 2.0);
  EXPECT_EQ(table.at<uint8_t>(0, 0), 0);
  EXPECT_EQ(table.at<uint8_t>(0, 100), 128);
  EXPECT_EQ(table.at<uint8_t>(0, 255), 255);
}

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

// The upsampling written from its formula: output row 4g + j weighs correction rows g and g + 1
// by (4 - j, j), output column 4i + p columns i and i + 1 by (4 - p, p), the sum of weights 16
// divided out with rounding; rows past the last reflect back, a missing right neighbour reflects,
// and columns past 4 x cols repeat the last one.
cv::Mat modelAddCorrection4x(const cv::Mat& mono, const cv::Mat& e) {
  const int rows = e.rows;
  const int n = e.cols + (mono.cols > 4 * e.cols ? 1 : 0);
  auto row = [&](int r) { return std::clamp(r, 0, rows - 1); };
  auto at = [&](int r, int i) { return static_cast<int>(e.at<int16_t>(r, std::min(i, e.cols - 1))); };
  cv::Mat out(mono.size(), CV_8UC1);
  for (int y = 0; y < mono.rows; ++y) {
    const int g = y / 4, j = y % 4;
    const int p = row(std::min(g, 2 * rows - g - 2)), q = row(std::min(g + 1, 2 * rows - g - 3));
    auto vertical = [&](int i) { return at(p, i) * (4 - j) + at(q, i) * j; };
    for (int x = 0; x < mono.cols; ++x) {
      const int xx = std::min(x, 4 * n - 1);
      const int i = xx / 4, k = xx % 4;
      const int next = i + 1 < n ? i + 1 : (n >= 2 ? n - 2 : 0);
      const int c = (vertical(i) * (4 - k) + vertical(next) * k + 8) >> 4;
      out.at<uint8_t>(y, x) =
          cv::saturate_cast<uint8_t>(mono.at<uint8_t>(y, x) + std::clamp(c, -32768, 32767));
    }
  }
  return out;
}

TEST(AddCorrection4x, MatchesTheFormulaAtAwkwardSizes) {
  struct Case {
    int correctionRows, correctionCols, monoRows, monoCols;
  };
  const Case cases[] = {
      {1, 1, 4, 4},     {1, 5, 4, 21},   {2, 3, 8, 12},   {3, 7, 12, 29},  {5, 9, 20, 38},
      {6, 17, 24, 68},  {6, 17, 23, 66}, {7, 33, 28, 133}, {4, 40, 16, 162}, {2, 2, 5, 8}};
  std::mt19937 rng(21);
  std::uniform_int_distribution<int> value(-300, 300);
  for (const Case& c : cases) {
    // The correction ends on an inaccessible page: rows past its last are never read.
    test::GuardedImage guarded(2 * static_cast<size_t>(c.correctionCols),
                               static_cast<size_t>(c.correctionRows),
                               2 * static_cast<size_t>(c.correctionCols));
    cv::Mat e(c.correctionRows, c.correctionCols, CV_16SC1, guarded.data());
    for (int y = 0; y < e.rows; ++y)
      for (int x = 0; x < e.cols; ++x) e.at<int16_t>(y, x) = static_cast<int16_t>(value(rng));
    cv::Mat mono(c.monoRows, c.monoCols, CV_8UC1);
    cv::randu(mono, 0, 256);
    cv::Mat out;
    addCorrection4x(mono, e, out);
    const cv::Mat expected = modelAddCorrection4x(mono, e);
    const std::string what = std::to_string(c.correctionRows) + "x" +
                             std::to_string(c.correctionCols) + " -> " + std::to_string(c.monoRows) +
                             "x" + std::to_string(c.monoCols);
    ASSERT_EQ(out.size(), mono.size()) << what;
    EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0) << what;
  }
}

// Correction row i lands on output row 4i exactly, and a plane one column wider than four times
// the correction takes the last correction value in that column.
TEST(AddCorrection4x, RowsAtFourTimesTheirIndexAndTheLastColumnRepeated) {
  cv::Mat e(3, 5, CV_16SC1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) e.at<int16_t>(y, x) = static_cast<int16_t>(10 * y + 3 * x - 20);
  const cv::Mat mono(12, 21, CV_8UC1, cv::Scalar(100));
  cv::Mat out;
  addCorrection4x(mono, e, out);
  for (int i = 0; i < 3; ++i) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(out.at<uint8_t>(4 * i, 4 * x), 100 + e.at<int16_t>(i, x));
    EXPECT_EQ(out.at<uint8_t>(4 * i, 20), 100 + e.at<int16_t>(i, 4));
  }
}

cv::Mat texture(std::mt19937& rng, cv::Size size, int lo, int hi) {
  cv::Mat m(size, CV_8UC1);
  std::uniform_int_distribution<int> d(lo, hi);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x) m.at<uint8_t>(y, x) = static_cast<uint8_t>(d(rng));
  cv::GaussianBlur(m, m, cv::Size(3, 3), 0);
  return m;
}

// The planes one Mode 2 call takes, with the host's output planes as large as the merged
// monochrome frame. Mr sits at `offset` in that frame; the working planes are Mr shrunk by s.
struct Mode2Scene {
  cv::Mat mono, mr, uvr, mw, yw, uvw;
  cv::Mat hostY, hostUV;
  int scale;

  Mode2Scene(cv::Size full, int s, cv::Point offset) : scale(s) {
    mono = cv::Mat(full.height + 2 * offset.y, full.width + 2 * offset.x, CV_8UC1,
                   cv::Scalar(0));
    mr = mono(cv::Rect(offset, full));
    uvr = cv::Mat(full / 2, CV_8UC2, cv::Scalar(128, 128));
    const cv::Size working(full.width / s, full.height / s);
    mw = cv::Mat(working, CV_8UC1, cv::Scalar(0));
    yw = mw.clone();
    uvw = cv::Mat(working, CV_8UC2, cv::Scalar(128, 128));
    hostY = cv::Mat(mono.size(), CV_8UC1, cv::Scalar(3));
    hostUV = cv::Mat(mono.size() / 2, CV_8UC2, cv::Scalar(3, 3));
  }

  // Working planes from the full-resolution ones, as the decision makes them.
  void shrink() { cv::resize(mr, mw, mw.size(), 0, 0, cv::INTER_AREA); }

  bool fuse(const std::vector<float>& candidates, cv::Mat& outY, cv::Mat& outUV) {
    outY = hostY;
    outUV = hostUV;
    return fuseDisparityAware(mr, uvr, mw, yw, uvw, scale, candidates, outY, outUV);
  }
};

cv::Rect windowOf(const cv::Mat& view) {
  cv::Size whole;
  cv::Point offset;
  view.locateROI(whole, offset);
  return {offset, view.size()};
}

// Flat working planes within the model's range: every feature coefficient is 0, the prediction
// is the colour level and the output is Mr plus the level difference, also over detail finer
// than the working scale. Too bright a scene, or levels too far apart, leave no sample: Mr.
TEST(FuseDisparityAware, FlatPlanesAddTheLevelDifferenceOrKeepMr) {
  struct Case {
    int scale, mono, colour, expectedShift;
  };
  const Case cases[] = {{1, 100, 130, 30}, {2, 100, 130, 30}, {4, 100, 60, -40},
                        {2, 150, 199, 49}, {4, 230, 240, 0},  {2, 50, 150, 0},
                        {1, 201, 180, 0}};
  for (const Case& c : cases) {
    test::LogCapture capture;
    Mode2Scene scene({320, 256}, c.scale, {4, 2});
    // A checkerboard whose box means at every scale are the mono level.
    for (int y = 0; y < scene.mr.rows; ++y)
      for (int x = 0; x < scene.mr.cols; ++x)
        scene.mr.at<uint8_t>(y, x) =
            static_cast<uint8_t>(c.mono + ((x + y) % 2 ? 10 : -10));
    if (c.scale == 1) scene.mr.setTo(c.mono);
    scene.shrink();
    scene.yw.setTo(c.colour);
    cv::Mat outY, outUV;
    ASSERT_TRUE(scene.fuse({0.0f}, outY, outUV));
    EXPECT_EQ(capture.texts("lx"), std::vector<std::string>{"Mode 2\n"});
    cv::Mat expected;
    cv::add(scene.mr, cv::Scalar(c.expectedShift), expected);
    EXPECT_EQ(cv::norm(outY, expected, cv::NORM_INF), 0)
        << "s=" << c.scale << " mono " << c.mono << " colour " << c.colour;
    EXPECT_EQ(cv::countNonZero(outUV.reshape(1) != 128), 0);
  }
}

// Only candidate 0 (or none): no margins, and the chroma is the warped chroma at weight 254/256.
TEST(FuseDisparityAware, CandidateZeroAloneKeepsTheWarpedChroma) {
  std::mt19937 rng(4);
  Mode2Scene scene({200, 160}, 2, {6, 4});
  texture(rng, scene.mr.size(), 20, 180).copyTo(scene.mr);
  scene.shrink();
  cv::add(scene.mw, cv::Scalar(12), scene.yw);
  // Chroma close to neutral, so that no luma here lies outside its gamut.
  cv::randu(scene.uvr, 108, 149);
  cv::resize(scene.uvr, scene.uvw, scene.uvw.size());
  for (const std::vector<float>& candidates : {std::vector<float>{0.0f}, std::vector<float>{}}) {
    test::LogCapture quiet;
    cv::Mat outY, outUV;
    ASSERT_TRUE(scene.fuse(candidates, outY, outUV));
    EXPECT_EQ(windowOf(outY), cv::Rect(6, 4, 200, 160));
    EXPECT_EQ(windowOf(outUV), cv::Rect(3, 2, 100, 80));
    EXPECT_LE(cv::norm(outUV, scene.uvr, cv::NORM_INF), 2) << candidates.size();
    // Colour luma 12 above the mono: so is the output, up to the working-scale rounding.
    cv::Mat difference;
    cv::subtract(outY, scene.mr, difference, cv::noArray(), CV_16S);
    EXPECT_NEAR(cv::mean(difference)[0], 12.0, 1.0);
  }
}

// The window loses the candidates' margins on the full-resolution plane, each rounded up to
// even: {0, -3, 2} cuts 2 working columns on the left and 3 on the right.
TEST(FuseDisparityAware, CandidateMarginsCutTheWindowToEvenColumns) {
  struct Case {
    int scale, width;
    std::vector<float> candidates;
    int left, right;
  };
  const Case cases[] = {
      {1, 160, {0, -3, 2}, 2, 4},    {2, 160, {0, -3, 2}, 4, 6},   {4, 160, {0, -3, 2}, 8, 12},
      {4, 162, {0, -3, 2}, 8, 12},   {2, 162, {0, -3, 2}, 4, 6},   {2, 162, {0, 5}, 10, 0},
      {1, 160, {0, 1, -1, 7}, 8, 2}, {4, 164, {0, 1}, 4, 0},       {1, 160, {0, -9}, 0, 10}};
  for (const Case& c : cases) {
    test::LogCapture quiet;
    std::mt19937 rng(8);
    Mode2Scene scene({c.width, 96}, c.scale, {10, 6});
    texture(rng, scene.mr.size(), 30, 170).copyTo(scene.mr);
    scene.shrink();
    scene.mw.copyTo(scene.yw);
    cv::Mat outY, outUV;
    ASSERT_TRUE(scene.fuse(c.candidates, outY, outUV));
    const cv::Rect window(10 + c.left, 6, c.width - c.left - c.right, 96);
    EXPECT_EQ(windowOf(outY), window) << "s=" << c.scale << " width " << c.width;
    EXPECT_EQ(windowOf(outUV), cv::Rect(window.x / 2, 3, window.width / 2, 48));
    // Outside the window the host's planes keep their bytes.
    cv::Mat outside = scene.hostY.clone();
    outside(window).setTo(3);
    EXPECT_EQ(cv::countNonZero(outside != 3), 0);
  }
}

// A colour view that is the mono view moved by a whole number of working pixels: that shift wins
// over the textured area, so the output luma follows the mono frame and the chroma, drawn from
// the moved colour view, lines up with it. Repeated calls give the same bytes.
TEST(FuseDisparityAware, RecoversAHorizontalShiftOfTheColourView) {
  struct Case {
    int shift;
    std::vector<float> candidates;
  };
  const Case cases[] = {{3, {0, 3, -2, 1}}, {-4, {0, 2, -4, 5}}, {0, {0, -3, 3}}};
  for (const Case& c : cases) {
    test::LogCapture quiet;
    std::mt19937 rng(12);
    Mode2Scene scene({320, 240}, 1, {0, 0});
    // Wider than the plane, so that every shifted view holds texture.
    const cv::Mat wide = texture(rng, {340, 240}, 10, 190);
    wide(cv::Rect(10, 0, 320, 240)).copyTo(scene.mr);
    scene.mr.copyTo(scene.mw);
    // Colour pixel x - shift shows what the mono frame has at x: candidate `shift` lines it up.
    const cv::Mat moved = wide(cv::Rect(10 + c.shift, 0, 320, 240));
    cv::add(moved, cv::Scalar(15), scene.yw);
    cv::Mat v = moved * 0.5 + 64;
    cv::Mat u = 255 - v;
    cv::merge(std::vector<cv::Mat>{v, u}, scene.uvw);
    cv::resize(scene.uvw, scene.uvr, scene.uvr.size(), 0, 0, cv::INTER_AREA);

    cv::Mat outY, outUV;
    ASSERT_TRUE(scene.fuse(c.candidates, outY, outUV));
    const cv::Rect window = windowOf(outY);
    const cv::Mat mono = scene.mr(window);
    cv::Mat difference;
    cv::subtract(outY, mono, difference, cv::noArray(), CV_16S);
    const cv::Rect inner(16, 16, window.width - 32, window.height - 32);
    EXPECT_NEAR(cv::mean(difference(inner))[0], 15.0, 1.5) << c.shift;

    // The chroma the mono frame's own positions would have.
    cv::Mat alignedV = scene.mr(window) * 0.5 + 64;
    cv::resize(alignedV, alignedV, outUV.size(), 0, 0, cv::INTER_AREA);
    cv::Mat outV;
    cv::extractChannel(outUV, outV, 0);
    const cv::Rect innerChroma(8, 8, outV.cols - 16, outV.rows - 16);
    cv::Mat error;
    cv::absdiff(outV(innerChroma), alignedV(innerChroma), error);
    double worst;
    cv::minMaxLoc(error, nullptr, &worst);
    EXPECT_LE(worst, 1.0) << c.shift;
    // The unshifted colour chroma would be visibly off.
    if (c.shift != 0) {
      cv::Mat unshifted;
      cv::extractChannel(scene.uvr(windowOf(outUV)), unshifted, 0);
      cv::absdiff(unshifted(innerChroma), alignedV(innerChroma), error);
      EXPECT_GT(cv::mean(error)[0], 5.0) << c.shift;
    }

    cv::Mat againY, againUV;
    scene.hostY.copyTo(againY);
    cv::Mat firstY = outY.clone(), firstUV = outUV.clone();
    ASSERT_TRUE(scene.fuse(c.candidates, againY, againUV));
    EXPECT_EQ(cv::norm(againY, firstY, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(againUV, firstUV, cv::NORM_INF), 0);
  }
}

// Host planes that cannot hold the window are left alone, luma and chroma both, and the call says
// the result is not there.
TEST(FuseDisparityAware, HostPlanesTooSmallStayUntouched) {
  test::LogCapture quiet;
  std::mt19937 rng(6);
  Mode2Scene scene({160, 120}, 2, {8, 8});
  texture(rng, scene.mr.size(), 30, 170).copyTo(scene.mr);
  scene.shrink();
  scene.mw.copyTo(scene.yw);
  // One row short of the window's last row.
  scene.hostY = cv::Mat(127, 176, CV_8UC1, cv::Scalar(3));
  scene.hostUV = cv::Mat(63, 88, CV_8UC2, cv::Scalar(3, 3));
  cv::Mat outY, outUV;
  EXPECT_FALSE(scene.fuse({0, 2}, outY, outUV));
  EXPECT_EQ(outY.size(), cv::Size(156, 120));
  EXPECT_EQ(cv::countNonZero(scene.hostY != 3), 0);
  EXPECT_EQ(cv::countNonZero(scene.hostUV.reshape(1) != 3), 0);
}

// Working planes too small for the correlation window, the colour model's subsample or the
// shifts still give a complete result of the window's size.
TEST(FuseDisparityAware, TinyPlanesGiveACompleteResult) {
  struct Case {
    cv::Size full;
    int scale;
    std::vector<float> candidates;
  };
  const Case cases[] = {{{8, 8}, 4, {0, 1}},     {{4, 4}, 4, {0}},      {{6, 2}, 2, {0, -1, 1}},
                        {{16, 4}, 1, {0, 5, -9}}, {{40, 8}, 4, {0, 16}}, {{2, 2}, 1, {0, 1}}};
  for (const Case& c : cases) {
    test::LogCapture quiet;
    std::mt19937 rng(10);
    Mode2Scene scene(c.full, c.scale, {2, 2});
    texture(rng, scene.mr.size(), 30, 170).copyTo(scene.mr);
    scene.shrink();
    scene.mw.copyTo(scene.yw);
    cv::Mat outY, outUV;
    ASSERT_TRUE(scene.fuse(c.candidates, outY, outUV)) << c.full;
    EXPECT_EQ(outY.cols % 2, 0) << c.full;
    EXPECT_EQ(outUV.size(), outY.size() / 2) << c.full;
    EXPECT_EQ(outY.rows, c.full.height) << c.full;
  }
}

}  // namespace
}  // namespace kvrn
