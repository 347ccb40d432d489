#include "fusion/measure_low_correlation.h"

#include <gtest/gtest.h>

#include "support/synthetic_scene.h"

namespace kvrn {
namespace {

TEST(MeasureLowCorrelation, FindsTheHalfWhereTheViewsDisagree) {
  const cv::Mat mono = test::texturedScene({400, 300}, 31);
  cv::Mat colour = mono.clone();
  test::texturedScene({200, 300}, 32).copyTo(colour(cv::Rect(200, 0, 200, 300)));
  float percentage = -1.0f;
  cv::Mat weights;
  ASSERT_TRUE(measureLowCorrelation(mono, colour, percentage, weights));
  EXPECT_GT(percentage, 40.0f);
  EXPECT_LT(percentage, 65.0f);
  ASSERT_EQ(weights.type(), CV_8UC1);
  const int w = weights.cols;
  // A few flat spots of the scene count as low correlation on the agreeing side too.
  EXPECT_LT(cv::mean(weights.colRange(0, w * 3 / 10))[0], 30.0);
  EXPECT_GT(cv::mean(weights.colRange(w * 7 / 10, w))[0], 250.0);
}

TEST(MeasureLowCorrelation, AFlatMapTellsNothing) {
  // Flat planes give the floor value everywhere: lowest equals highest.
  const cv::Mat flat(300, 400, CV_8UC1, cv::Scalar(100));
  float percentage = -1.0f;
  cv::Mat weights;
  EXPECT_FALSE(measureLowCorrelation(flat, flat, percentage, weights));
  EXPECT_EQ(percentage, -1.0f);
  EXPECT_TRUE(weights.empty());
}

}  // namespace
}  // namespace kvrn
