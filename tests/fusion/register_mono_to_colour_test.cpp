/*
 * Registers a synthetic pair of views related by a known translation and compares the recovered 3
 * x 3 transform with it, then feeds planes with too little texture and expects a refusal that also
 * clears the output.
 */
#include "fusion/register_mono_to_colour.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "support/synthetic_scene.h"

namespace kvrn {
namespace {

const cv::Mat kShift = (cv::Mat_<double>(3, 3) << 1, 0, 4.0, 0, 1, -2.0, 0, 0, 1);

TEST(RegisterMonoToColour, RecoversTheShiftOfTwoViews) {
  const test::ViewPair views = test::viewPair({320, 240}, kShift, 41);
  cv::Mat t;
  ASSERT_TRUE(registerMonoToColour(views.reference, views.moving, t));
  ASSERT_EQ(t.type(), CV_64FC1);
  EXPECT_LT(cv::norm(t, kShift, cv::NORM_INF), 0.1);
}

TEST(RegisterMonoToColour, RejectionsLeaveAnEmptyTransform) {
  const cv::Mat flat(240, 320, CV_8UC1, cv::Scalar(70));
  // Two small squares: a handful of corners, too few to support a transform.
  cv::Mat sparse = flat.clone();
  cv::rectangle(sparse, cv::Rect(60, 60, 30, 30), cv::Scalar(200), cv::FILLED);
  cv::rectangle(sparse, cv::Rect(200, 140, 30, 30), cv::Scalar(10), cv::FILLED);
  cv::Mat sparseMoved;
  // warpAffine takes a 2 x 3 matrix, so the constant bottom row is cut off.
  cv::warpAffine(sparse, sparseMoved, kShift.rowRange(0, 2), sparse.size());
  const struct {
    const char* name;
    cv::Mat mono, colour;
  } cases[] = {{"flat", flat, flat}, {"sparse", sparse, sparseMoved}};
  for (const auto& c : cases) {
    // Filled beforehand, so the emptiness check shows that a refusal discards an earlier transform
    // and does not merely leave the output unwritten.
    cv::Mat t = cv::Mat::eye(3, 3, CV_64F);
    EXPECT_FALSE(registerMonoToColour(c.mono, c.colour, t)) << c.name;
    EXPECT_TRUE(t.empty()) << c.name;
  }
}

}  // namespace
}  // namespace kvrn
