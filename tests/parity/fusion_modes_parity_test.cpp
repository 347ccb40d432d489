// Digests of the fusion modes' outputs on fixed generated inputs (see parity_case.h).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "fusion/compute_local_correlation.h"
#include "fusion/fuse_disparity_aware.h"
#include "fusion/predict_correction_row.h"
#include "fusion/transfer_detail_low_res.h"
#include "parity/parity_case.h"
#include "support/digest.h"
#include "support/log_capture.h"

namespace kvrn {
namespace {

using test::Digest;
using test::ParityDigest;
using test::addImage;
using test::PortableRandom;

// Noise smoothed over 3 x 3 in integers, so that the input is the same bytes everywhere; shifted
// views of it are windows of one wider plane.
cv::Mat smoothNoise(PortableRandom& random, int rows, int cols, int lo, int span) {
  cv::Mat raw(rows + 2, cols + 2, CV_32SC1);
  for (int y = 0; y < raw.rows; ++y)
    for (int x = 0; x < raw.cols; ++x) raw.at<int>(y, x) = lo + static_cast<int>(random.below(span));
  cv::Mat m(rows, cols, CV_8UC1);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      int sum = 0;
      for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q) sum += raw.at<int>(y + p, x + q);
      m.at<uint8_t>(y, x) = static_cast<uint8_t>(sum / 9);
    }
  return m;
}


void correlationMaps(Digest& d) {
  PortableRandom random(91);
  const cv::Mat a = smoothNoise(random, 77, 131, 0, 256);
  const cv::Mat noise = smoothNoise(random, 77, 131, 0, 256);
  cv::Mat b = a / 2 + noise / 2;
  // Levels 0 to 3 with windows 5, 7 and 9.
  for (int n : {5, 7, 12, 20, 36, 50}) {
    cv::Mat out;
    computeLocalCorrelation(a, b, out, n, 2.2f);
    addImage(d, out);
  }
  cv::Mat cost;
  computeCorrelationCost(a, b, cost, 50.0, 5.0f);
  addImage(d, cost);
}

// Every candidate's cost in one pooled call, at the levels the rows stream through (1 and 2).
void correlationCosts(Digest& d) {
  PortableRandom random(94);
  const cv::Mat a = smoothNoise(random, 77, 131, 0, 256);
  const cv::Mat wide = smoothNoise(random, 77, 137, 0, 256);
  const std::vector<cv::Mat> shifted = {wide(cv::Rect(3, 0, 131, 77)),
                                        wide(cv::Rect(0, 0, 131, 77)),
                                        wide(cv::Rect(6, 0, 131, 77))};
  for (double divisor : {10.0, 5.0}) {
    std::vector<cv::Mat> costs;
    computeCorrelationCosts(a, shifted, costs, divisor, 5.0f);
    for (const cv::Mat& cost : costs) addImage(d, cost);
  }
}

// The colour model's prediction row: groups of four and a remainder, bytes over their whole
// range, a fitted-looking model and one whose sums leave the byte range.
void colourModelRows(Digest& d) {
  constexpr int kLength = 45;
  const std::vector<uint8_t> mono = test::randomBytes(95, kLength);
  const std::vector<uint8_t> chroma = test::randomBytes(96, 2 * kLength);
  const std::array<double, 10> models[] = {
      {0.62, 0.41, -0.33, 0.0011, -0.0007, 0.0004, 0.0009, -0.0012, 0.0006, -21.7},
      {3.0, -2.5, 1.5, 0.02, -0.03, 0.01, 0.02, -0.01, 0.03, -300.0}};
  for (const std::array<double, 10>& k : models) {
    std::vector<int16_t> out(kLength);
    predictCorrectionRow(mono.data(), chroma.data(), kLength, k, out.data());
    d.add(out);
  }
}

void lowResDetail(Digest& d) {
  test::LogCapture quiet;
  PortableRandom random(92);
  const cv::Mat mono = smoothNoise(random, 130, 174, 20, 200);
  const cv::Mat mr = mono(cv::Rect(4, 2, 164, 124));
  const cv::Mat yr = smoothNoise(random, 124, 164, 40, 180);
  const cv::Mat uvr = smoothNoise(random, 62, 164, 100, 56).reshape(2);
  const cv::Mat weights = smoothNoise(random, 31, 41, 0, 256);
  cv::Mat hostY(mono.size(), CV_8UC1, cv::Scalar(0)), hostUV(mono.size() / 2, CV_8UC2);
  cv::Mat outY = hostY, outUV = hostUV;
  fuseLowResDetail(mr, yr, uvr, weights, outY, outUV);
  addImage(d, outY);
  addImage(d, outUV);
}

// A colour view moved by 2 working pixels against the mono view, at scales 1 and 4.
void disparityAware(Digest& d) {
  test::LogCapture quiet;
  for (int scale : {1, 4}) {
    PortableRandom random(93 + static_cast<uint64_t>(scale));
    const int cols = 200, rows = 152;
    const cv::Mat wide = smoothNoise(random, rows, cols + 8, 20, 170);
    const cv::Mat mw = wide(cv::Rect(4, 0, cols, rows));
    cv::Mat yw = wide(cv::Rect(6, 0, cols, rows)) + 12;
    const cv::Mat v = smoothNoise(random, rows, cols, 110, 40);
    const cv::Mat u = smoothNoise(random, rows, cols, 100, 50);
    cv::Mat uvw;
    cv::merge(std::vector<cv::Mat>{v, u}, uvw);
    const cv::Mat mono = smoothNoise(random, rows * scale + 4, cols * scale + 6, 20, 170);
    const cv::Mat mr = mono(cv::Rect(2, 2, cols * scale + 2, rows * scale));
    const cv::Mat uvr = smoothNoise(random, rows * scale / 2, cols * scale + 2, 100, 56).reshape(2);
    cv::Mat hostY(mono.size(), CV_8UC1, cv::Scalar(0)), hostUV(mono.size() / 2, CV_8UC2);
    cv::Mat outY = hostY, outUV = hostUV;
    fuseDisparityAware(mr, uvr, mw, yw, uvw, scale, {0.0f, 2.0f, -1.0f, 3.0f}, outY, outUV);
    addImage(d, outY);
    addImage(d, outUV);
  }
}

const test::ParityCase kFusionModeCases[] = {
    {"CorrelationMaps", correlationMaps, 0x1ffa923349b153cfull},
    {"LowResDetail", lowResDetail, 0x4c0f512728b6ae78ull},
    {"DisparityAware", disparityAware, 0xc4df0621cad8a04eull},
    {"CorrelationCosts", correlationCosts, 0x079224492587d5e7ull},
    {"ColourModelRows", colourModelRows, 0x4be3b9eb04944c99ull},
};

INSTANTIATE_TEST_SUITE_P(FusionModes, ParityDigest, ::testing::ValuesIn(kFusionModeCases),
                         test::parityCaseName);

}  // namespace
}  // namespace kvrn
