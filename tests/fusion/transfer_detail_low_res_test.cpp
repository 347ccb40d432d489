#include "fusion/transfer_detail_low_res.h"

#include <gtest/gtest.h>

#include <random>

#include <opencv2/imgproc.hpp>

#include "fusion/make_colour_pass_through.h"
#include "support/log_capture.h"

namespace kvrn {
namespace {

cv::Mat noise(std::mt19937& rng, cv::Size size, int type) {
  cv::Mat m(size, type);
  uint8_t* bytes = m.ptr();
  for (size_t i = 0; i < m.total() * m.elemSize(); ++i) bytes[i] = static_cast<uint8_t>(rng());
  return m;
}

// One bright block that the shrink turns into a single pixel shows the box: 255 spread over
// k x k pixels.
TEST(DownscaleAndBlur, ShrinkAndBoxFollowTheLongSide) {
  struct Case {
    cv::Size size;
    int block;  // source pixels per shrunken pixel
    cv::Size shrunk;
    int box;
  };
  const Case cases[] = {{{4000, 3000}, 128, {31, 23}, 7},
                        {{40, 30}, 1, {40, 30}, 9},
                        {{3000, 4000}, 128, {23, 31}, 7},
                        {{100, 40}, 2, {50, 20}, 11},
                        {{51, 51}, 2, {26, 26}, 5}};
  for (const Case& c : cases) {
    cv::Mat src = cv::Mat::zeros(c.size, CV_8UC1);
    const int cx = 10 * c.block, cy = 8 * c.block;
    src(cv::Rect(cx, cy, c.block, c.block)).setTo(255);
    cv::Mat dst;
    downscaleAndBlur(src, dst);
    ASSERT_EQ(dst.size(), c.shrunk) << c.size;
    EXPECT_EQ(cv::countNonZero(dst), c.box * c.box) << c.size;
    EXPECT_EQ(dst.at<uint8_t>(8, 10), cvRound(255.0 / (c.box * c.box))) << c.size;
  }
}

// Planes thinner than the shrink factor keep one pixel on the thin side instead of reaching
// OpenCV's size assertion.
TEST(DownscaleAndBlur, ThinAndEmptyPlanes) {
  struct Case {
    cv::Size size, shrunk;
  };
  const Case cases[] = {{{4000, 1}, {31, 1}}, {{1, 4000}, {1, 31}}, {{2000, 60}, {31, 1}},
                        {{1, 1}, {1, 1}},     {{3, 2}, {3, 2}}};
  for (const Case& c : cases) {
    cv::Mat src(c.size, CV_8UC1, cv::Scalar(77));
    cv::Mat dst;
    downscaleAndBlur(src, dst);
    ASSERT_EQ(dst.size(), c.shrunk) << c.size;
    EXPECT_EQ(cv::countNonZero(dst != 77), 0) << c.size;
  }
  cv::Mat dst(3, 3, CV_8UC1);
  downscaleAndBlur(cv::Mat(), dst);
  EXPECT_TRUE(dst.empty());
}

TEST(TransferDetailLowRes, KeepsDetailOfAAndLowFrequenciesOfB) {
  std::mt19937 rng(1);
  const cv::Mat a = noise(rng, {300, 200}, CV_8UC1);
  cv::Mat out;
  transferDetailLowRes(a, a, out);
  EXPECT_EQ(cv::norm(out, a, cv::NORM_INF), 0);

  // Flat planes take B's level.
  const cv::Mat flatA(200, 300, CV_8UC1, cv::Scalar(100));
  cv::Mat flatB(200, 300, CV_8UC1, cv::Scalar(130));
  transferDetailLowRes(flatA, flatB, out);
  EXPECT_EQ(cv::countNonZero(out != 130), 0);
  const cv::Mat dark(200, 300, CV_8UC1, cv::Scalar(20));
  const cv::Mat white(200, 300, CV_8UC1, cv::Scalar(255));
  const cv::Mat nearWhite(200, 300, CV_8UC1, cv::Scalar(250));
  transferDetailLowRes(nearWhite, white, out);
  EXPECT_EQ(cv::countNonZero(out != 255), 0);
  transferDetailLowRes(white, dark, out);
  EXPECT_EQ(cv::countNonZero(out != 20), 0);
}

struct Mode1Planes {
  cv::Mat mono;  // the merged monochrome frame
  cv::Mat mr, yr, uvr;
};

Mode1Planes mode1Planes(std::mt19937& rng, cv::Rect window) {
  Mode1Planes p;
  p.mono = noise(rng, {240, 180}, CV_8UC1);
  p.mr = p.mono(window);
  p.yr = noise(rng, window.size(), CV_8UC1);
  p.uvr = noise(rng, window.size() / 2, CV_8UC2);
  return p;
}

TEST(FuseLowResDetail, WeightsChooseBetweenDetailAndColourLuma) {
  std::mt19937 rng(2);
  const cv::Rect window(20, 14, 160, 120);
  const Mode1Planes p = mode1Planes(rng, window);
  cv::Mat detail;
  transferDetailLowRes(p.mr, p.yr, detail);
  struct Case {
    uint8_t weight;
    int tolerance;  // against the detail (0) or against the colour luma (255)
  };
  for (const Case c : {Case{0, 0}, Case{255, 1}}) {
    test::LogCapture capture;
    cv::Mat hostY(p.mono.size(), CV_8UC1, cv::Scalar(0));
    cv::Mat hostUV(p.mono.size() / 2, CV_8UC2, cv::Scalar(0, 0));
    cv::Mat outY = hostY, outUV = hostUV;
    // The weights come at the correlation maps' size, coarser than the plane.
    const cv::Mat weights(30, 40, CV_8UC1, cv::Scalar(c.weight));
    ASSERT_TRUE(fuseLowResDetail(p.mr, p.yr, p.uvr, weights, outY, outUV));
    EXPECT_EQ(capture.texts("lx"), std::vector<std::string>{"Mode 1\n"});
    ASSERT_EQ(outY.data, hostY.ptr(window.y, window.x));
    const cv::Mat& expected = c.weight == 0 ? detail : p.yr;
    EXPECT_LE(cv::norm(hostY(window), expected, cv::NORM_INF), c.tolerance) << int(c.weight);
    const cv::Rect chroma(window.x / 2, window.y / 2, window.width / 2, window.height / 2);
    EXPECT_EQ(cv::norm(hostUV(chroma), p.uvr, cv::NORM_INF), 0);
    // Nothing outside the window.
    cv::Mat outside = hostY.clone();
    outside(window).setTo(0);
    EXPECT_EQ(cv::countNonZero(outside), 0);
  }
}

// Host planes that cannot hold the window stay untouched: the result goes to fresh planes and the
// call says so.
TEST(FuseLowResDetail, HostPlanesTooSmallStayUntouched) {
  std::mt19937 rng(3);
  const cv::Rect window(20, 14, 160, 120);
  const Mode1Planes p = mode1Planes(rng, window);
  test::LogCapture quiet;
  cv::Mat hostY(130, 180, CV_8UC1, cv::Scalar(5));
  cv::Mat hostUV(65, 90, CV_8UC2, cv::Scalar(5, 5));
  cv::Mat outY = hostY, outUV = hostUV;
  EXPECT_FALSE(fuseLowResDetail(p.mr, p.yr, p.uvr, cv::Mat(8, 8, CV_8UC1, cv::Scalar(255)), outY,
                                outUV));
  EXPECT_EQ(outY.size(), window.size());
  EXPECT_LE(cv::norm(outY, p.yr, cv::NORM_INF), 1);
  EXPECT_EQ(cv::countNonZero(hostY != 5), 0);
  EXPECT_EQ(cv::countNonZero(hostUV.reshape(1) != 5), 0);
}

// Planes far smaller than the shrink and the blur still give a complete blend of their size.
TEST(FuseLowResDetail, TinyPlanesGiveACompleteResult) {
  const cv::Size sizes[] = {{2, 2}, {64, 2}, {2, 64}, {4000, 2}, {6, 4}};
  std::mt19937 rng(4);
  for (const cv::Size size : sizes) {
    test::LogCapture quiet;
    const cv::Mat mono = noise(rng, size + cv::Size(4, 2), CV_8UC1);
    const cv::Mat mr = mono(cv::Rect(cv::Point(2, 0), size));
    const cv::Mat yr = noise(rng, size, CV_8UC1);
    const cv::Mat uvr = noise(rng, size / 2, CV_8UC2);
    cv::Mat hostY(mono.size(), CV_8UC1, cv::Scalar(0)), hostUV(mono.size() / 2, CV_8UC2);
    cv::Mat outY = hostY, outUV = hostUV;
    ASSERT_TRUE(fuseLowResDetail(mr, yr, uvr, cv::Mat(1, 1, CV_8UC1, cv::Scalar(255)), outY,
                                 outUV));
    EXPECT_LE(cv::norm(outY, yr, cv::NORM_INF), 1) << size;
    EXPECT_EQ(cv::norm(outUV, uvr, cv::NORM_INF), 0) << size;
  }
}

}  // namespace
}  // namespace kvrn
