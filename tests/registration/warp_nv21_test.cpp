#include "registration/warp_nv21.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "support/guarded_image.h"

namespace kvrn {
namespace {

cv::Mat patternImage(int rows, int cols, int type, uint64_t seed) {
  cv::Mat m(rows, cols, type);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

cv::Mat homography(float h0, float h1, float h2, float h3, float h4, float h5, float h6, float h7,
                   float h8 = 1.0f) {
  return (cv::Mat_<float>(3, 3) << h0, h1, h2, h3, h4, h5, h6, h7, h8);
}

float laneZero(float32x4_t v) {
  float lanes[4];
  vst1q_f32(lanes, v);
  return lanes[0];
}

// Scalar model of one row, written from the warp's definition: per-column X, Y, W; the reciprocal
// chain (estimate and three steps for columns 0..3, one step per lane for each later group of
// four, division for the columns after the last whole group).
struct Sample {
  float sx, sy;
};

std::vector<Sample> modelPositions(const float* h, int outWidth, unsigned y) {
  const float fy = static_cast<float>(y);
  const float c0 = h[1] * fy + h[2], c1 = h[4] * fy + h[5], c2 = h[7] * fy + h[8];
  std::vector<Sample> s(outWidth);
  float r[4] = {0, 0, 0, 0};
  const int grouped = outWidth / 4 * 4;
  for (int x = 0; x < outWidth; ++x) {
    const float xf = static_cast<float>(x);
    const float bx = h[0] * xf, by = h[3] * xf, bw = h[6] * xf;
    const float X = c0 + bx, Y = c1 + by, W = c2 + bw;
    float rr;
    if (x >= grouped) {
      rr = 1.0f / W;
    } else if (x < 4) {
      rr = laneZero(vrecpeq_f32(vdupq_n_f32(W)));
      for (int k = 0; k < 3; ++k) {
        const float p = W * rr;
        rr = rr * (2.0f - p);
      }
      r[x % 4] = rr;
    } else {
      const float p = W * r[x % 4];
      rr = r[x % 4] * (2.0f - p);
      r[x % 4] = rr;
    }
    s[x] = {X * rr, Y * rr};
  }
  return s;
}

std::vector<uint8_t> modelLumaRow(const cv::Mat& src, const float* h, int outWidth, unsigned y) {
  std::vector<uint8_t> out(outWidth);
  const std::vector<Sample> pos = modelPositions(h, outWidth, y);
  for (int x = 0; x < outWidth; ++x) {
    const double sx = pos[x].sx, sy = pos[x].sy;
    // Truncated positions at or past the last column or row, negative ones and NaN are outside.
    if (!(std::trunc(sx) >= 0 && std::trunc(sx) < src.cols - 1 && std::trunc(sy) >= 0 &&
          std::trunc(sy) < src.rows - 1)) {
      out[x] = 0;
      continue;
    }
    const int fx = sx <= 0 ? 0 : static_cast<int>(static_cast<float>(sx) * 256.0f) % 256;
    const int fy = sy <= 0 ? 0 : static_cast<int>(static_cast<float>(sy) * 256.0f) % 256;
    const int w00 = (255 - fx) * (255 - fy) / 256, w01 = fx * (255 - fy) / 256;
    const int w10 = (255 - fx) * fy / 256, w11 = fx * fy / 256;
    const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
    const int sum = src.at<uint8_t>(iy, ix) * w00 + src.at<uint8_t>(iy, ix + 1) * w01 +
                    src.at<uint8_t>(iy + 1, ix) * w10 + src.at<uint8_t>(iy + 1, ix + 1) * w11;
    out[x] = static_cast<uint8_t>(sum / 256);
  }
  return out;
}

std::vector<uint8_t> modelChromaRow(const cv::Mat& src, const float* h, int outPairs, unsigned y,
                                    uint8_t fill) {
  std::vector<uint8_t> out(2 * outPairs);
  const std::vector<Sample> pos = modelPositions(h, outPairs, y);
  for (int x = 0; x < outPairs; ++x) {
    const double px = std::trunc(pos[x].sx + 0.5f), py = std::trunc(pos[x].sy + 0.5f);
    if (px < 0 || py < 0 || px >= src.cols || py >= src.rows) {
      out[2 * x] = out[2 * x + 1] = fill;
      continue;
    }
    const cv::Vec2b v = src.at<cv::Vec2b>(static_cast<int>(py), static_cast<int>(px));
    out[2 * x] = v[0];
    out[2 * x + 1] = v[1];
  }
  return out;
}

std::vector<uint8_t> kernelLumaRow(const cv::Mat& src, const float* h, int outWidth, unsigned y) {
  std::vector<uint8_t> out(outWidth + 1, 0xEE);
  warpLumaRow(src.data, src.cols, src.rows, static_cast<int>(src.step[0]), h, outWidth, y,
              out.data());
  EXPECT_EQ(out[outWidth], 0xEE) << "wrote past the row";
  out.pop_back();
  return out;
}

std::vector<uint8_t> kernelChromaRow(const cv::Mat& src, const float* h, int outPairs,
                                     unsigned y) {
  std::vector<uint8_t> out(2 * outPairs + 1, 0xEE);
  warpChromaRow(src.data, src.cols, src.rows, static_cast<int>(src.step[0]), h, outPairs, y,
                out.data(), 128);
  EXPECT_EQ(out[2 * outPairs], 0xEE) << "wrote past the row";
  out.pop_back();
  return out;
}

TEST(WarpNv21Kernels, RowsMatchScalarModelForEveryWidth) {
  const cv::Mat luma = patternImage(60, 1010, CV_8UC1, 1);
  const cv::Mat chroma = patternImage(30, 505, CV_8UC2, 2);
  // Rotation, scale, perspective and sub-pixel shift: W varies along the row so the one-step
  // groups and the division tail matter.
  const cv::Mat hs[] = {
      homography(0.99f, 0.02f, 3.3f, -0.015f, 1.01f, -2.7f, 2e-5f, -1.5e-5f),
      homography(1.0f, 0.0f, 0.37f, 0.0f, 1.0f, 0.81f, 0.0f, 0.0f),
      homography(0.5f, 0.1f, -20.0f, 0.05f, 1.7f, 5.0f, 4e-4f, 1e-4f, 0.9f),
      // Entries far below 2^-60 take the rows off the fast float path.
      homography(1.0f, 1e-25f, 2.5f, -3e-22f, 1.0f, 1.25f, 1e-24f, 0.0f),
  };
  std::vector<int> widths = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1002};
  for (const cv::Mat& hm : hs) {
    const float* h = hm.ptr<float>();
    const cv::Mat ch = chromaHomography(hm);
    for (int width : widths) {
      for (unsigned y : {0u, 13u, 59u, 200u}) {
        EXPECT_EQ(kernelLumaRow(luma, h, width, y), modelLumaRow(luma, h, width, y))
            << "width " << width << " row " << y;
        EXPECT_EQ(kernelChromaRow(chroma, ch.ptr<float>(), width, y),
                  modelChromaRow(chroma, ch.ptr<float>(), width, y, 128))
            << "width " << width << " row " << y;
      }
    }
  }
}

#if !(defined(__ARM_NEON) || defined(__ARM_NEON__))
// The x86 gathers against the NEON layer's over random sources and homographies: near-identity
// ones that keep most lanes inside, wild ones whose rows leave and re-enter the source, every width
// up to 40 and a long one, and a source with padding past its last column.
TEST(WarpNv21Kernels, X86GathersMatchNeonLayer) {
  cv::RNG rng(21);
  const cv::Mat paddedLuma = patternImage(41, 123, CV_8UC1, 22);
  const cv::Mat paddedChroma = patternImage(21, 67, CV_8UC2, 23);
  const cv::Mat lumaSources[] = {paddedLuma(cv::Rect(0, 0, 117, 41)),
                                 patternImage(2, 2, CV_8UC1, 24)};
  const cv::Mat chromaSources[] = {paddedChroma(cv::Rect(0, 0, 61, 21)),
                                   patternImage(1, 1, CV_8UC2, 25)};
  std::vector<int> widths;
  for (int w = 0; w <= 40; ++w) {
    widths.push_back(w);
  }
  widths.push_back(1003);
  // Positions the conversions treat apart: exactly -1 and -0.5 at column 0, W = 0 at column 0
  // (0 · infinity: NaN positions), positions far past 2^23, a row that only falls below zero, and
  // entries far below 2^-60 that take the rows off the fast float path.
  std::vector<cv::Mat> hs = {
      homography(1, 0, -1, 0, 1, -1, 0, 0),
      homography(1, 0, -0.5f, 0, 1, -0.5f, 0, 0),
      homography(0, 0, 0, 0, 0, 0, 1, 0, 0),
      homography(3e6f, 0, 5, 0, 1, 2, 0, 0),
      homography(-1, 0, 3, 0, -1, 0, 0, 0),
      homography(1.0f, 1e-25f, 2.5f, -3e-22f, 1.0f, 1.25f, 1e-24f, 0.0f),
  };
  for (int trial = 0; trial < 40; ++trial) {
    const float spread = trial % 2 ? 0.02f : 0.6f;
    const auto near = [&](float centre, float range) {
      return centre + rng.uniform(-range, range);
    };
    hs.push_back(homography(near(1, spread), near(0, spread), near(0, 40), near(0, spread),
                            near(1, spread), near(0, 30), near(0, spread * 0.01f),
                            near(0, spread * 0.01f), near(1, spread * 0.1f)));
  }
  for (size_t trial = 0; trial < hs.size(); ++trial) {
    const cv::Mat& hm = hs[trial];
    const cv::Mat ch = chromaHomography(hm);
    for (int source = 0; source < 2; ++source) {
      const cv::Mat& luma = lumaSources[source];
      const cv::Mat& chroma = chromaSources[source];
      for (int width : widths) {
        const unsigned y = static_cast<unsigned>(rng.uniform(0, 60));
        std::vector<uint8_t> ours(width + 1, 0xEE), neon(width + 1, 0xEE);
        warpLumaRow(luma.data, luma.cols, luma.rows, static_cast<int>(luma.step[0]),
                    hm.ptr<float>(), width, y, ours.data());
        warpLumaRowNeonLayer(luma.data, luma.cols, luma.rows, static_cast<int>(luma.step[0]),
                             hm.ptr<float>(), width, y, neon.data());
        ASSERT_EQ(ours, neon) << "trial " << trial << " source " << source << " width " << width;
        std::vector<uint8_t> oursPairs(2 * width + 1, 0xEE), neonPairs(2 * width + 1, 0xEE);
        warpChromaRow(chroma.data, chroma.cols, chroma.rows, static_cast<int>(chroma.step[0]),
                      ch.ptr<float>(), width, y / 2, oursPairs.data(), 128);
        warpChromaRowNeonLayer(chroma.data, chroma.cols, chroma.rows,
                               static_cast<int>(chroma.step[0]), ch.ptr<float>(), width, y / 2,
                               neonPairs.data(), 128);
        ASSERT_EQ(oursPairs, neonPairs)
            << "trial " << trial << " source " << source << " width " << width;
      }
    }
  }
}

// Sources that end right before an inaccessible page: the x86 gathers' wide loads near the last
// column and the last row must stay inside them, and still match the NEON layer.
TEST(WarpNv21Kernels, X86GathersReadOnlyTheSource) {
  std::mt19937 rng(26);
  test::GuardedImage luma(61, 9, 61), chroma(2 * 31, 5, 2 * 31);
  for (size_t i = 0; i < 9 * 61; ++i) luma.data()[i] = static_cast<uint8_t>(rng());
  for (size_t i = 0; i < 5 * 62; ++i) chroma.data()[i] = static_cast<uint8_t>(rng());
  // Shifts of every whole part mod 4, so that groups start at every column relative to the end.
  for (const float shift : {0.25f, 1.5f, 2.5f, 3.75f, -2.5f}) {
    const cv::Mat hm = homography(1, 0, shift, 0, 1, shift, 0, 0);
    const cv::Mat ch = chromaHomography(hm);
    for (int width = 0; width <= 70; ++width) {
      for (unsigned y = 0; y < 10; ++y) {
        std::vector<uint8_t> ours(width), neon(width);
        warpLumaRow(luma.data(), 61, 9, 61, hm.ptr<float>(), width, y, ours.data());
        warpLumaRowNeonLayer(luma.data(), 61, 9, 61, hm.ptr<float>(), width, y, neon.data());
        ASSERT_EQ(ours, neon) << "shift " << shift << " width " << width << " row " << y;
        std::vector<uint8_t> oursPairs(2 * width), neonPairs(2 * width);
        warpChromaRow(chroma.data(), 31, 5, 62, ch.ptr<float>(), width, y / 2, oursPairs.data(),
                      128);
        warpChromaRowNeonLayer(chroma.data(), 31, 5, 62, ch.ptr<float>(), width, y / 2,
                               neonPairs.data(), 128);
        ASSERT_EQ(oursPairs, neonPairs) << "shift " << shift << " width " << width << " row " << y;
      }
    }
  }
}
#endif

TEST(WarpNv21Kernels, HalfPixelShiftUsesComplementWeights) {
  // fx = 128: w00 = 127*255/256 = 126, w01 = 128*255/256 = 127, so 200 becomes 197.
  const cv::Mat flat(8, 16, CV_8UC1, cv::Scalar(200));
  const cv::Mat hm = homography(1, 0, 0.5f, 0, 1, 0, 0, 0);
  for (int width : {3, 12}) {  // single-column path and groups
    const std::vector<uint8_t> row = kernelLumaRow(flat, hm.ptr<float>(), width, 2);
    for (int x = 0; x < width; ++x) {
      EXPECT_EQ(row[x], 197) << width << " " << x;
    }
  }
  // The last column reaches past the last source column and is 0.
  EXPECT_EQ(kernelLumaRow(flat, hm.ptr<float>(), 16, 2)[15], 0);
}

TEST(WarpNv21Kernels, SourceBoundaries) {
  struct Case {
    float shift;  // source position of output column 0
    bool lumaInside;
    bool chromaInside;  // chroma position is half the luma one
  };
  const Case cases[] = {
      {-0.3f, true, true},    // ix = 0, fx = 0
      {-1.2f, false, true},   // luma outside; chroma -0.6 rounds to pair 0
      {-2.8f, false, true},   // chroma -1.4 rounds to pair 0
      {-3.2f, false, false},  // chroma -1.6 rounds to -1
  };
  const cv::Mat luma(6, 8, CV_8UC1, cv::Scalar(100));
  cv::Mat chroma(3, 4, CV_8UC2, cv::Scalar(10, 20));
  for (const Case& c : cases) {
    const cv::Mat hm = homography(1, 0, c.shift, 0, 1, 0, 0, 0);
    const cv::Mat ch = chromaHomography(hm);
    for (int width : {1, 4}) {
      EXPECT_EQ(kernelLumaRow(luma, hm.ptr<float>(), width, 1)[0], c.lumaInside ? 99 : 0)
          << c.shift << " width " << width;
      const std::vector<uint8_t> pairRow = kernelChromaRow(chroma, ch.ptr<float>(), width, 1);
      EXPECT_EQ(pairRow[0], c.chromaInside ? 10 : 128) << c.shift << " width " << width;
      EXPECT_EQ(pairRow[1], c.chromaInside ? 20 : 128) << c.shift << " width " << width;
    }
  }
}

TEST(WarpNv21Kernels, DegenerateSourcesReadNothing) {
  const cv::Mat hm = homography(1, 0, 0, 0, 1, 0, 0, 0);
  const uint8_t one[2] = {200, 200};
  for (int width : {1, 6}) {
    std::vector<uint8_t> out(width, 0xEE), pairs(2 * width, 0xEE);
    // A single source column has no pixel with a right neighbour; a missing plane has none.
    warpLumaRow(one, 1, 2, 1, hm.ptr<float>(), width, 0, out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(width, 0));
    warpLumaRow(nullptr, 0, 0, 0, hm.ptr<float>(), width, 0, out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(width, 0));
    warpChromaRow(nullptr, 0, 0, 0, hm.ptr<float>(), width, 0, pairs.data(), 128);
    EXPECT_EQ(pairs, std::vector<uint8_t>(2 * width, 128));
  }
}

TEST(WarpNv21, ChromaHomographyConjugatesByHalfScale) {
  const cv::Mat hm = homography(1.1f, 0.2f, 8.0f, -0.1f, 0.9f, -6.0f, 0.001f, -0.002f, 1.0f);
  const cv::Mat ch = chromaHomography(hm);
  const cv::Mat expected = homography(1.1f, 0.2f, 4.0f, -0.1f, 0.9f, -3.0f, 0.002f, -0.004f, 1.0f);
  EXPECT_EQ(cv::norm(ch, expected, cv::NORM_INF), 0.0);
  EXPECT_EQ(hm.at<float>(0, 2), 8.0f) << "the input is left alone";
}

TEST(WarpNv21, IdentityScalesLumaAndCopiesChroma) {
  const cv::Mat luma = patternImage(24, 38, CV_8UC1, 3);
  const cv::Mat chroma = patternImage(12, 19, CV_8UC2, 4);
  cv::Mat outLuma, outChroma;
  warpNv21(luma, chroma, outLuma, outChroma, cv::Mat::eye(3, 3, CV_32F), cv::Size());
  ASSERT_EQ(outLuma.size(), luma.size());
  ASSERT_EQ(outChroma.size(), chroma.size());
  for (int y = 0; y < luma.rows; ++y) {
    for (int x = 0; x < luma.cols; ++x) {
      const int expected =
          (x == luma.cols - 1 || y == luma.rows - 1) ? 0 : luma.at<uint8_t>(y, x) * 254 / 256;
      ASSERT_EQ(outLuma.at<uint8_t>(y, x), expected) << x << "," << y;
    }
  }
  EXPECT_EQ(cv::norm(outChroma, chroma, cv::NORM_INF), 0.0);
}

TEST(WarpNv21, FrameMatchesRowModel) {
  const cv::Mat luma = patternImage(40, 62, CV_8UC1, 5);
  const cv::Mat chroma = patternImage(20, 31, CV_8UC2, 6);
  const cv::Mat hm = homography(0.98f, 0.03f, 1.7f, -0.02f, 1.02f, -0.6f, 3e-4f, -2e-4f);
  const cv::Mat ch = chromaHomography(hm);
  cv::Mat outLuma, outChroma;
  // A different output size than the source: only the given size is written.
  const cv::Size outSize(54, 36);
  warpNv21(luma, chroma, outLuma, outChroma, hm, outSize);
  ASSERT_EQ(outLuma.size(), outSize);
  ASSERT_EQ(outChroma.size(), cv::Size(27, 18));
  for (int y = 0; y < outSize.height; ++y) {
    const std::vector<uint8_t> model = modelLumaRow(luma, hm.ptr<float>(), outSize.width, y);
    ASSERT_EQ(std::vector<uint8_t>(outLuma.ptr(y), outLuma.ptr(y) + outSize.width), model) << y;
  }
  for (int y = 0; y < 18; ++y) {
    const std::vector<uint8_t> model = modelChromaRow(chroma, ch.ptr<float>(), 27, y, 128);
    ASSERT_EQ(std::vector<uint8_t>(outChroma.ptr(y), outChroma.ptr(y) + 54), model) << y;
  }
}

TEST(WarpNv21, OddHeightWritesLastLumaRow) {
  const cv::Mat luma(7, 12, CV_8UC1, cv::Scalar(100));
  const cv::Mat chroma(3, 6, CV_8UC2, cv::Scalar(1, 2));
  cv::Mat outLuma(7, 12, CV_8UC1, cv::Scalar(0xEE));
  cv::Mat outChroma(3, 6, CV_8UC2, cv::Scalar(0xEE, 0xEE));
  // Shifted up by one row so that row 6 reads inside the source.
  warpNv21(luma, chroma, outLuma, outChroma, homography(1, 0, 0, 0, 1, -1, 0, 0), cv::Size());
  EXPECT_EQ(outLuma.at<uint8_t>(6, 3), 99);
  EXPECT_EQ(outLuma.at<uint8_t>(0, 3), 0);
  EXPECT_EQ(outChroma.at<cv::Vec2b>(2, 3), cv::Vec2b(1, 2));
}

TEST(WarpNv21, WithoutChromaOnlyLumaIsWritten) {
  const cv::Mat luma = patternImage(10, 10, CV_8UC1, 7);
  cv::Mat outLuma, outChroma;
  warpNv21(luma, cv::noArray(), outLuma, outChroma, cv::Mat::eye(3, 3, CV_32F), cv::Size());
  EXPECT_EQ(outLuma.size(), luma.size());
  EXPECT_TRUE(outChroma.empty());
  // A chroma source without a chroma destination: luma still warped.
  const cv::Mat chroma = patternImage(5, 5, CV_8UC2, 8);
  cv::Mat outLuma2;
  warpNv21(luma, chroma, outLuma2, cv::noArray(), cv::Mat::eye(3, 3, CV_32F), cv::Size());
  EXPECT_EQ(cv::norm(outLuma, outLuma2, cv::NORM_INF), 0.0);
}

TEST(WarpNv21, InPlaceGivesSameBytesAsSeparateOutput) {
  const cv::Mat luma = patternImage(32, 48, CV_8UC1, 9);
  const cv::Mat chroma = patternImage(16, 24, CV_8UC2, 10);
  const cv::Mat hm = homography(1.01f, 0.01f, -2.3f, -0.01f, 0.99f, 1.6f, 0, 0);
  cv::Mat expectedLuma, expectedChroma;
  warpNv21(luma, chroma, expectedLuma, expectedChroma, hm, cv::Size());
  cv::Mat inLuma = luma.clone(), inChroma = chroma.clone();
  warpNv21(inLuma, inChroma, inLuma, inChroma, hm, cv::Size());
  EXPECT_EQ(cv::norm(inLuma, expectedLuma, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(inChroma, expectedChroma, cv::NORM_INF), 0.0);
}

TEST(WarpNv21, BadArgumentsLeaveOutputsAlone) {
  const cv::Mat luma = patternImage(8, 8, CV_8UC1, 11);
  const cv::Mat badInputs[][2] = {
      {luma, cv::Mat::eye(2, 3, CV_32F)},              // not 3x3
      {luma, cv::Mat::eye(3, 3, CV_8U)},               // not float
      {cv::Mat(8, 8, CV_8UC3), cv::Mat::eye(3, 3, CV_32F)},  // not a luma plane
  };
  for (const auto& in : badInputs) {
    cv::Mat out(8, 8, CV_8UC1, cv::Scalar(0xEE));
    warpNv21(in[0], cv::noArray(), out, cv::noArray(), in[1], cv::Size());
    EXPECT_EQ(cv::countNonZero(out != 0xEE), 0);
  }
}

}  // namespace
}  // namespace kvrn

namespace kvrn {
namespace {

uint64_t fnv1a(const cv::Mat& m) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < m.rows; ++y) {
    const uint8_t* p = m.ptr<uint8_t>(y);
    for (size_t i = 0; i < m.cols * m.elemSize(); ++i) {
      h = (h ^ p[i]) * 1099511628211ull;
    }
  }
  return h;
}

// The x86 build must sample exactly where the ARM build does: these digests were taken on one and
// hold on both.
TEST(WarpNv21, SameBytesOnEveryBuild) {
  const cv::Mat luma = patternImage(97, 203, CV_8UC1, 12);
  const cv::Mat chroma = patternImage(48, 101, CV_8UC2, 13);
  const cv::Mat hm = homography(0.97f, 0.031f, 4.7f, -0.022f, 1.013f, -3.1f, 3.3e-4f, -2.1e-4f,
                                1.02f);
  cv::Mat outLuma, outChroma;
  warpNv21(luma, chroma, outLuma, outChroma, hm, cv::Size(198, 95));
  EXPECT_EQ(fnv1a(outLuma), 17899803084082511616ull);
  EXPECT_EQ(fnv1a(outChroma), 12343580850365527962ull);
}

}  // namespace
}  // namespace kvrn
