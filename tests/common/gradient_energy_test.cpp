#include "common/gradient_energy.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace kvrn {
namespace {

// Vertical stripes: columns alternate 0 and 1, so every horizontal difference is 1.
cv::Mat stripes(int rows, int cols) {
  cv::Mat image(rows, cols, CV_8UC1);
  for (int c = 0; c < cols; ++c) image.col(c).setTo(c % 2);
  return image;
}

TEST(GradientEnergy, MatchesTheStripFormula) {
  // Two strips (rows 0 and 160), each 319 x 15 differences of 1, scaled by 160 / 15 / 320 / 200.
  EXPECT_DOUBLE_EQ(gradientEnergy(stripes(200, 320), 16, 160), 2.0 * 4785 * 160 / 15 / 320 / 200);

  // Horizontal bands: only vertical differences, between rows 7 and 8 of each strip.
  cv::Mat bands(200, 320, CV_8UC1, cv::Scalar(0));
  bands.rowRange(8, 200).setTo(3);
  EXPECT_DOUBLE_EQ(gradientEnergy(bands, 16, 160), 319.0 * 9 * 160 / 15 / 320 / 200);
}

TEST(GradientEnergy, IsZeroWithoutGradientOrWithoutStrips) {
  EXPECT_EQ(gradientEnergy(cv::Mat(200, 320, CV_8UC1, cv::Scalar(77)), 16, 160), 0.0);
  EXPECT_EQ(gradientEnergy(stripes(16, 320), 16, 160), 0.0);  // no strip fits
  EXPECT_EQ(gradientEnergy(cv::Mat(), 16, 160), 0.0);
  EXPECT_EQ(gradientEnergy(cv::Mat(0, 64, CV_8UC1), 16, 160), 0.0);  // not 0 / 0
  EXPECT_EQ(gradientEnergy(stripes(40, 1), 16, 160), 0.0);  // no column pairs
  // Degenerate strip geometry gives 0 instead of dividing by zero or never ending.
  EXPECT_EQ(gradientEnergy(stripes(40, 32), 1, 160), 0.0);
  EXPECT_EQ(gradientEnergy(stripes(40, 32), 16, 0), 0.0);
}

TEST(GradientEnergy, UsesAStripOnlyWhenItsLastRowPlusOneFits) {
  // Gradient only in rows 160 and on: counted once the image has 177 rows, not with 176.
  for (int rows : {176, 177}) {
    cv::Mat image(rows, 64, CV_8UC1, cv::Scalar(0));
    stripes(rows - 160, 64).copyTo(image.rowRange(160, rows));
    const double expected = rows == 177 ? 63.0 * 15 * 160 / 15 / 64 / rows : 0.0;
    EXPECT_DOUBLE_EQ(gradientEnergy(image, 16, 160), expected) << rows << " rows";
  }
}

TEST(GradientEnergy, ReadsViewsThroughTheirStride) {
  cv::Mat big(220, 400, CV_8UC1);
  cv::randu(big, 0, 256);
  const cv::Mat view = big(cv::Rect(13, 7, 321, 201));
  EXPECT_DOUBLE_EQ(gradientEnergy(view, 16, 160), gradientEnergy(view.clone(), 16, 160));
}

// The strips are measured on the pool: the sum must be the one pass's, strip by strip in order,
// to the last bit (the callers compare values of the measure with each other).
TEST(GradientEnergy, SumsTheStripsInOrder) {
  cv::Mat image(4001, 333, CV_8UC1);
  cv::randu(image, 0, 256);
  double sum = 0.0;
  for (int y = 0; y + 16 < image.rows; y += 160) {
    cv::Mat dx, dy;
    const cv::Mat base = image(cv::Rect(0, y, 332, 15));
    cv::absdiff(base, image(cv::Rect(1, y, 332, 15)), dx);
    cv::absdiff(image(cv::Rect(0, y + 1, 332, 15)), base, dy);
    const double nx = cv::norm(dx, cv::NORM_L2), ny = cv::norm(dy, cv::NORM_L2);
    sum += nx * nx + ny * ny;
  }
  EXPECT_EQ(gradientEnergy(image, 16, 160), sum * 160.0 / 15 / 333 / 4001);
}

}  // namespace
}  // namespace kvrn
