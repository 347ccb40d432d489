#include "fusion/fuse_disparity_aware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "fusion/predict_correction_row.h"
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

// The colour model written from its formula: ten features of the 1/16 nearest subsample in
// floats, mean and covariance of the samples that pass the filter in double, the ridge on the
// nine features, then the prediction per pixel in bytes through the gamut limit (tested above).
cv::Mat modelPredictedLuma(const cv::Mat& mono, const cv::Mat& luma, const cv::Mat& chroma) {
  const cv::Size sub(mono.cols / 16, mono.rows / 16);
  cv::Mat planes[4];
  cv::Mat vu[2];
  cv::split(chroma, vu);
  const cv::Mat sources[4] = {mono, vu[0], vu[1], luma};
  for (int c = 0; c < 4; ++c) cv::resize(sources[c], planes[c], sub, 0, 0, cv::INTER_NEAREST);
  std::vector<std::array<double, 10>> samples;
  for (int y = 0; y < sub.height; ++y)
    for (int x = 0; x < sub.width; ++x) {
      float f[4];
      for (int c = 0; c < 4; ++c) f[c] = planes[c].at<uint8_t>(y, x) * (1.0f / 255);
      const float a = f[0], v = f[1], u = f[2], l = f[3];
      if (l > 200.0f / 256 || a > 200.0f / 256 || std::abs(l - a) >= 50.0f / 256) continue;
      samples.push_back({a, v, u, a * a, a * v, a * u, v * v, v * u, u * u, l});
    }
  double mean[10] = {};
  for (const auto& f : samples)
    for (int j = 0; j < 10; ++j) mean[j] += f[j] / samples.size();
  cv::Mat normal(9, 9, CV_64FC1, cv::Scalar(0)), target(9, 1, CV_64FC1, cv::Scalar(0));
  for (const auto& f : samples)
    for (int j = 0; j < 9; ++j) {
      for (int k = 0; k < 9; ++k)
        normal.at<double>(j, k) += (f[j] - mean[j]) * (f[k] - mean[k]) / samples.size();
      target.at<double>(j) += (f[j] - mean[j]) * (f[9] - mean[9]) / samples.size();
    }
  for (int j = 0; j < 9; ++j) normal.at<double>(j, j) += 0.001;
  cv::Mat beta;
  cv::solve(normal, target, beta);
  double intercept = mean[9];
  for (int j = 0; j < 9; ++j) intercept -= beta.at<double>(j) * mean[j];
  cv::Mat out(mono.size(), CV_8UC1);
  for (int y = 0; y < mono.rows; ++y)
    for (int x = 0; x < mono.cols; ++x) {
      const cv::Vec2b vu = chroma.at<cv::Vec2b>(y, x);
      const double f[3] = {double(mono.at<uint8_t>(y, x)), double(vu[0]), double(vu[1])};
      const double products[6] = {f[0] * f[0], f[0] * f[1], f[0] * f[2],
                                  f[1] * f[1], f[1] * f[2], f[2] * f[2]};
      double value = 255 * intercept;
      for (int j = 0; j < 3; ++j) value += beta.at<double>(j) * f[j];
      for (int j = 0; j < 6; ++j) value += beta.at<double>(3 + j) / 255 * products[j];
      out.at<uint8_t>(y, x) = gamutSoftLimit(cv::saturate_cast<uint8_t>(value), vu[0], vu[1]);
    }
  return out;
}

// At scale 1 with only candidate 0 the output luma is the prediction itself (Mr = Mw): a colour
// luma that depends on the mono luma and on both chroma channels, squares included.
TEST(FuseDisparityAware, OutputLumaFollowsTheFittedColourModel) {
  std::mt19937 rng(14);
  Mode2Scene scene({320, 256}, 1, {0, 0});
  texture(rng, scene.mr.size(), 30, 190).copyTo(scene.mr);
  // Strips whose samples the filter must leave out, each for one reason: the colour luma far
  // from the mono luma, the colour luma too bright, the mono luma too bright.
  const cv::Range far(0, 32), brightColour(32, 48), brightMono(48, 64);
  texture(rng, {16, 256}, 175, 185).copyTo(scene.mr.colRange(brightColour));
  texture(rng, {16, 256}, 210, 220).copyTo(scene.mr.colRange(brightMono));
  scene.mr.copyTo(scene.mw);
  const cv::Mat v = texture(rng, scene.mw.size(), 112, 144);
  const cv::Mat u = texture(rng, scene.mw.size(), 112, 144);
  cv::merge(std::vector<cv::Mat>{v, u}, scene.uvw);
  cv::resize(scene.uvw, scene.uvr, scene.uvr.size(), 0, 0, cv::INTER_AREA);
  for (int y = 0; y < scene.yw.rows; ++y)
    for (int x = 0; x < scene.yw.cols; ++x) {
      const double a = scene.mw.at<uint8_t>(y, x), dv = v.at<uint8_t>(y, x) - 128.0,
                   du = u.at<uint8_t>(y, x) - 128.0;
      scene.yw.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(
          0.6 * a + 0.001 * a * a + 0.6 * dv - 0.4 * du + 0.01 * dv * du + 45);
    }
  cv::add(scene.mw.colRange(far), cv::Scalar(70), scene.yw.colRange(far));
  cv::add(scene.mw.colRange(brightColour), cv::Scalar(35), scene.yw.colRange(brightColour));
  cv::subtract(scene.mw.colRange(brightMono), cv::Scalar(35), scene.yw.colRange(brightMono));
  test::LogCapture quiet;
  cv::Mat outY, outUV;
  ASSERT_TRUE(scene.fuse({0.0f}, outY, outUV));
  const cv::Mat expected = modelPredictedLuma(scene.mw, scene.yw, scene.uvw);
  cv::Mat error;
  cv::absdiff(outY, expected, error);
  double worst;
  cv::minMaxLoc(error, nullptr, &worst);
  EXPECT_LE(worst, 1.0);
  // Off by one only where the two roundings straddle a half.
  EXPECT_LT(cv::countNonZero(error), static_cast<int>(error.total() / 100));
  // And it predicts the colour luma far better than the mono luma does (the ridge keeps it from
  // being exact: the chroma's spread is small against it).
  const cv::Range fitted(64, scene.mw.cols);
  cv::Mat monoError;
  cv::absdiff(outY.colRange(fitted), scene.yw.colRange(fitted), error);
  cv::absdiff(scene.mw.colRange(fitted), scene.yw.colRange(fitted), monoError);
  EXPECT_LT(cv::mean(error)[0], cv::mean(monoError)[0] / 4);
}

// A 66 x 64 working plane cut by margins of 16 on both sides leaves 34 x 64 columns and rows, a
// subsample of 2 x 4: eight samples. The ridge keeps a fit on so few defined, and it carries the
// colour luma's level at the sampled rows (110, against the mono's 100) into the output.
TEST(FuseDisparityAware, FewModelSamplesStillFitTheColourModel) {
  std::mt19937 rng(31);
  Mode2Scene scene({66, 64}, 1, {0, 0});
  texture(rng, scene.mr.size(), 92, 108).copyTo(scene.mr);
  scene.mr.copyTo(scene.mw);
  // Colour planes the same along each row, so every shift of them is the same plane and the
  // merge hands them on unchanged.
  for (int y = 0; y < scene.yw.rows; ++y) {
    scene.yw.row(y).setTo(110 + y % 8);
    scene.uvw.row(y).setTo(cv::Scalar(124 + y % 4, 130));
  }
  test::LogCapture quiet;
  cv::Mat outY, outUV;
  ASSERT_TRUE(scene.fuse({0.0f, 16.0f, -16.0f}, outY, outUV));
  const cv::Range kept(16, 50);
  ASSERT_EQ(windowOf(outY), cv::Rect(16, 0, 34, 64));
  const cv::Mat expected = modelPredictedLuma(scene.mw.colRange(kept), scene.yw.colRange(kept),
                                              scene.uvw.colRange(kept));
  EXPECT_LE(cv::norm(outY, expected, cv::NORM_INF), 1.0);
  cv::Mat correction;
  cv::subtract(outY, scene.mr.colRange(kept), correction, cv::noArray(), CV_16S);
  EXPECT_NEAR(cv::mean(correction)[0], 10.0, 1.5);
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

// A scene without horizontal structure looks the same under every shift, so n candidates share
// the weight evenly: candidate 0 keeps 256 / n (255 at most), which the sigmoid turns into the
// warped chroma's weight: 254, 128, 40 and 5 of 256 for n = 1, 2, 3 and 10.
TEST(FuseDisparityAware, CandidateZeroShareSetsTheChromaBlend) {
  struct Case {
    std::vector<float> candidates;
    int weight;
  };
  const Case cases[] = {{{0}, 254},
                        {{0, 2}, 128},
                        {{0, -3, 1}, 40},
                        {{0, 1, -1, 2, -2, 3, -3, 4, -4, 5}, 5}};
  const cv::Vec2b merged(140, 110), warped(100, 160);
  for (const Case& c : cases) {
    test::LogCapture quiet;
    std::mt19937 rng(16);
    Mode2Scene scene({192, 128}, 2, {4, 2});
    const cv::Mat stripes = texture(rng, {1, scene.mr.rows}, 30, 170);
    cv::repeat(stripes, 1, scene.mr.cols, scene.mr);
    scene.shrink();
    scene.mw.copyTo(scene.yw);
    scene.uvw.setTo(merged);
    scene.uvr.setTo(warped);
    cv::Mat outY, outUV;
    ASSERT_TRUE(scene.fuse(c.candidates, outY, outUV));
    cv::Vec2b expected;
    for (int k = 0; k < 2; ++k) {
      const int towards = (warped[k] - merged[k]) * c.weight + 128;
      expected[k] = static_cast<uint8_t>(merged[k] + static_cast<int>(std::floor(towards / 256.0)));
    }
    cv::Mat wrong;
    cv::compare(outUV.reshape(1), cv::Mat(outUV.size(), CV_8UC2, expected).reshape(1), wrong,
                cv::CMP_NE);
    EXPECT_EQ(cv::countNonZero(wrong), 0) << c.candidates.size() << " candidates";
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
