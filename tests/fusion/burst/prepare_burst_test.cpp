/*
 * Runs the whole burst preparation on synthetic frames whose noise-free scene is known, so the
 * error of a merge can be measured directly. The fixture builds the clean planes once,
 * noisyBurst() adds seeded noise to them, and a test may then alter rectangles, sharpness or
 * pixels before prepare() makes the call and gathers the outputs. The tests cover the gain from
 * averaging, repeatability, moving objects, cropping, the fallback to frame 0 and the limit on the
 * number of frames.
 */
#include "fusion/burst/prepare_burst.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace kvrn {
namespace {

// A smooth, mid-bright scene: the kind of area where the burst merge is expected to average.
cv::Mat scene(int rows, int cols, int channels) {
  cv::Mat s(rows, cols, CV_MAKETYPE(CV_8U, channels));
  for (int y = 0; y < rows; ++y) {
    uint8_t* p = s.ptr<uint8_t>(y);
    for (int x = 0; x < cols * channels; ++x) {
      // Values stay within 115 to 185, more than eleven sigma of the noise of 6 used below from
      // either end of the byte range, so clipping does not bias the error.
      const double v = 150.0 + 35.0 * std::sin(x / 41.0 + channels) * std::cos(y / 29.0);
      p[x] = static_cast<uint8_t>(std::lround(v));
    }
  }
  return s;
}

// The generator is taken by reference so that each call continues its sequence. A copy would give
// all frames the same noise, which averaging cannot reduce.
cv::Mat noisy(const cv::Mat& clean, std::mt19937& rng, double sigma) {
  cv::Mat noise(clean.size(), CV_MAKETYPE(CV_32F, clean.channels()));
  std::normal_distribution<float> d(0.0f, static_cast<float>(sigma));
  for (int y = 0; y < noise.rows; ++y) {
    float* p = noise.ptr<float>(y);
    for (int x = 0; x < noise.cols * noise.channels(); ++x) p[x] = d(rng);
  }
  cv::Mat wide;
  clean.convertTo(wide, noise.type());
  cv::Mat out;
  // The sum is formed in float and rounded once, so negative noise survives until the saturating
  // conversion to bytes.
  cv::Mat(wide + noise).convertTo(out, clean.type());
  return out;
}

double errorStd(const cv::Mat& image, const cv::Mat& clean) {
  cv::Mat a, b;
  image.convertTo(a, CV_32F);
  clean.convertTo(b, CV_32F);
  cv::Scalar mean, stddev;
  // One channel after the reshape, so stddev[0] covers U and V together. The mean is taken out, so
  // a constant offset does not count as error.
  cv::meanStdDev(cv::Mat(a - b).reshape(1), mean, stddev);
  return stddev[0];
}

// Parallel lists: index f means the same frame in each of them, and add() keeps them equally long.
// The matrices are headers that share their pixels, so copying a Burst does not copy images.
struct Burst {
  std::vector<cv::Mat> mono, y, uv;
  std::vector<cv::Rect> monoRects, colourRects;
  std::vector<float> sharpness;
  std::vector<bool> usable;

  void add(const cv::Mat& m, const cv::Mat& luma, const cv::Mat& chroma, float sharp = 10.0f) {
    mono.push_back(m);
    y.push_back(luma);
    uv.push_back(chroma);
    monoRects.emplace_back(0, 0, m.cols, m.rows);
    colourRects.emplace_back(0, 0, luma.cols, luma.rows);
    sharpness.push_back(sharp);
    usable.push_back(true);
  }
};

struct Merged {
  cv::Mat mono, y, uv, monoMap, colourMap;
  // A value that no test expects, so a noise output left unwritten shows up.
  float monoNoise = -7.0f, colourNoise = -7.0f;
};

Merged prepare(const Burst& b, const EngineSettings& settings = {}) {
  Merged m;
  // EXPECT and not ASSERT, because the ASSERT macros need a function returning void.
  EXPECT_TRUE(prepareBurst(b.mono, b.monoRects, b.y, b.uv, b.colourRects, b.sharpness, b.usable,
                           m.mono, m.y, m.uv, m.monoMap, m.colourMap, m.monoNoise, m.colourNoise,
                           settings));
  return m;
}

bool same(const cv::Mat& a, const cv::Mat& b) {
  // Size and type come first, as cv::norm throws on matrices that do not match.
  return a.size() == b.size() && a.type() == b.type() &&
         (a.empty() || cv::norm(a.reshape(1), b.reshape(1), cv::NORM_INF) == 0);
}

// Large enough (quarter resolution 256 x 192) for the ghost blurs to smooth the frame noise.
constexpr int kRows = 768, kCols = 1024;

class PrepareBurstTest : public testing::Test {
 protected:
  // Runs once for the suite. The clean planes are shared by its tests, which must not write to
  // them.
  static void SetUpTestSuite() {
    cleanMono = scene(kRows, kCols, 1);
    cleanY = scene(kRows, kCols, 1);
    cleanUV = scene(kRows / 2, kCols / 2, 2);
  }
  Burst noisyBurst(int frames, unsigned seed) {
    std::mt19937 rng(seed);
    Burst b;
    for (int f = 0; f < frames; ++f) {
      b.add(noisy(cleanMono, rng, 6.0), noisy(cleanY, rng, 6.0), noisy(cleanUV, rng, 6.0));
    }
    return b;
  }
  static cv::Mat cleanMono, cleanY, cleanUV;
};
cv::Mat PrepareBurstTest::cleanMono, PrepareBurstTest::cleanY, PrepareBurstTest::cleanUV;

TEST_F(PrepareBurstTest, AveragingReducesNoise) {
  const Burst b = noisyBurst(4, 21);
  const Merged m = prepare(b);
  ASSERT_EQ(m.mono.size(), cv::Size(kCols, kRows));
  ASSERT_EQ(m.uv.size(), cv::Size(kCols / 2, kRows / 2));
  // Four equal frames halve the noise, from 6 to about 3; 0.6 leaves room for rounding and for
  // pixels where a frame got less weight.
  EXPECT_LE(errorStd(m.mono, cleanMono), 0.6 * errorStd(b.mono[0], cleanMono));
  EXPECT_LE(errorStd(m.y, cleanY), 0.6 * errorStd(b.y[0], cleanY));
  EXPECT_LE(errorStd(m.uv, cleanUV), 0.6 * errorStd(b.uv[0], cleanUV));
  EXPECT_EQ(m.monoMap.size(), cv::Size(kCols / 4, kRows / 4));
  EXPECT_EQ(m.colourMap.size(), cv::Size(kCols / 4, kRows / 4));
  // Four frames taking equal part almost everywhere.
  EXPECT_GT(cv::mean(m.monoMap)[0], 240.0);
}

TEST_F(PrepareBurstTest, RepeatedRunsAreIdentical) {
  const Burst b = noisyBurst(5, 22);
  const Merged first = prepare(b);
  for (int run = 0; run < 3; ++run) {
    const Merged again = prepare(b);
    EXPECT_TRUE(same(first.mono, again.mono));
    EXPECT_TRUE(same(first.y, again.y));
    EXPECT_TRUE(same(first.uv, again.uv));
    EXPECT_TRUE(same(first.monoMap, again.monoMap));
    EXPECT_TRUE(same(first.colourMap, again.colourMap));
    EXPECT_EQ(first.monoNoise, again.monoNoise);
    EXPECT_EQ(first.colourNoise, again.colourNoise);
  }
}

TEST_F(PrepareBurstTest, MovingObjectIsLeftOut) {
  Burst b = noisyBurst(4, 23);
  const cv::Rect object(400, 300, 120, 120);
  b.mono[2] = b.mono[2].clone();
  b.mono[2](object).setTo(250);
  b.y[2] = b.y[2].clone();
  b.y[2](object).setTo(250);
  const Merged m = prepare(b);
  // Averaged in, the object would lift the area by about (250 - 150) / 4 = 25 levels.
  cv::Mat monoDiff, yDiff;
  cv::absdiff(m.mono(object), cleanMono(object), monoDiff);
  cv::absdiff(m.y(object), cleanY(object), yDiff);
  // Three averaged frames leave a mean absolute error near 0.8 x 6 / sqrt(3) = 2.8, frame 0 alone
  // about 4.8. The limit therefore also fails if the other still frames are dropped along with the
  // object.
  EXPECT_LT(cv::mean(monoDiff)[0], 4.0);
  EXPECT_LT(cv::mean(yDiff)[0], 4.0);
  cv::Mat monoMax;
  // Bounds the worst pixel, since a few leftover object pixels would hardly move the mean.
  EXPECT_LT(cv::norm(m.mono(object), cleanMono(object), cv::NORM_INF), 30.0);
}

TEST_F(PrepareBurstTest, CropsToTheCommonEvenArea) {
  Burst b = noisyBurst(2, 24);
  // The overlap with frame 0 starts at (3, 1). The start moves up to even numbers, (4, 2), so that
  // the half-size chroma can be cropped at whole samples.
  b.monoRects[1] = cv::Rect(3, 1, kCols, kRows);
  // The overlap is 1017 columns wide and starts at row 5: the width drops to 1016 and the start
  // moves to row 6, which is row 3 of the chroma.
  b.colourRects[1] = cv::Rect(0, 5, kCols - 7, kRows);
  const Merged m = prepare(b);
  EXPECT_EQ(m.mono.size(), cv::Size(kCols - 4, kRows - 2));  // (4, 2, cols - 4, rows - 2)
  EXPECT_EQ(m.y.size(), cv::Size(kCols - 8, kRows - 6));     // (0, 6, cols - 8, rows - 6)
  EXPECT_EQ(m.uv.size(), cv::Size(kCols / 2 - 4, kRows / 2 - 3));
  // The merge of frames cropped at (0, 6): row 0 of the result lies on row 6 of the frames.
  cv::Mat diff;
  cv::absdiff(m.y.row(0), cleanY.row(6).colRange(0, kCols - 8), diff);
  EXPECT_LT(cv::mean(diff)[0], 6.0);
}

TEST_F(PrepareBurstTest, SingleFramePaths) {
  const Burst full = noisyBurst(3, 25);
  EngineSettings settings;
  settings.residualNoiseScale = 0.75f;
  struct Case {
    const char* what;
    Burst burst;
  };
  Burst onlyFrame0 = full;
  onlyFrame0.usable = {true, false, false};
  Burst soleSharp = full;
  soleSharp.sharpness = {10.0f, 5.0f, 2.0f};
  Burst oneFrame;
  oneFrame.add(full.mono[0], full.y[0], full.uv[0]);
  Burst apart = full;  // frames that share no area: frame 0 alone, whole
  // Each of the two overlaps frame 0, but no area is common to all three. Just the mono rectangles
  // change here, and just the colour ones in the next case, yet both outputs must fall back to
  // frame 0.
  apart.monoRects[1] = cv::Rect(0, 0, 100, 100);
  apart.monoRects[2] = cv::Rect(500, 500, 100, 100);
  Burst sliver = full;  // a shared strip too thin for the ghost blurs
  sliver.colourRects[1] = cv::Rect(0, 0, kCols, 40);
  Burst tiny = full;
  tiny.monoRects[1] = cv::Rect(kCols - 6, kRows - 6, 6, 6);
  for (const Case& c : {Case{"only frame 0 usable", onlyFrame0}, Case{"one sharp frame", soleSharp},
                        Case{"one frame", oneFrame}, Case{"no shared area", apart},
                        Case{"thin shared area", sliver}, Case{"tiny shared area", tiny}}) {
    SCOPED_TRACE(c.what);
    const Merged m = prepare(c.burst, settings);
    EXPECT_TRUE(same(m.mono, full.mono[0]));
    EXPECT_TRUE(same(m.y, full.y[0]));
    EXPECT_TRUE(same(m.uv, full.uv[0]));
    EXPECT_NE(m.mono.data, full.mono[0].data);  // copies, not views of the host's frames
    EXPECT_TRUE(m.monoMap.empty());
    EXPECT_TRUE(m.colourMap.empty());
    EXPECT_EQ(m.monoNoise, 0.75f);
    EXPECT_EQ(m.colourNoise, 0.75f);
  }
}

TEST_F(PrepareBurstTest, MergesAtMostTenFrames) {
  Burst b;
  // The sharpness varies by 0.11 at most, so no frame drops out as blurred and the limit of ten
  // alone decides.
  for (int f = 0; f < 12; ++f) b.add(cleanMono, cleanY, cleanUV, 10.0f + 0.01f * f);
  const Merged m = prepare(b);
  // All ten weights equal everywhere: 254 for ten frames (the table would be overrun by twelve).
  EXPECT_EQ(cv::countNonZero(m.monoMap != 254), 0);
  EXPECT_EQ(cv::countNonZero(m.colourMap != 254), 0);
  EXPECT_TRUE(same(m.mono, cleanMono));
  // Identical frames leave no noise to filter.
  EXPECT_EQ(m.monoNoise, 0.0f);
  EXPECT_EQ(m.colourNoise, 0.0f);
}

TEST(PrepareBurst, EmptyBurstLeavesNothing) {
  // Starts non-empty, so the check below proves that the output is released. An empty burst counts
  // as success.
  cv::Mat mono(2, 2, CV_8UC1), y, uv, monoMap, colourMap;
  float monoNoise = 1.0f, colourNoise = 1.0f;
  EXPECT_TRUE(prepareBurst({}, {}, {}, {}, {}, {}, {}, mono, y, uv, monoMap, colourMap, monoNoise,
                           colourNoise, EngineSettings{}));
  EXPECT_TRUE(mono.empty());
}

}  // namespace
}  // namespace kvrn
