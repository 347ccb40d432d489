#include "registration/refine_transform.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/synthetic_scene.h"

namespace kvrn {
namespace {

std::vector<cv::Point2f> gridPoints(cv::Size size, int step) {
  std::vector<cv::Point2f> points;
  for (int y = step; y < size.height - step; y += step) {
    for (int x = step; x < size.width - step; x += step) {
      points.emplace_back(static_cast<float>(x) + 0.7f, static_cast<float>(y) + 0.2f);
    }
  }
  return points;
}

TEST(RefineTransform, RecoversTranslationFromRoughPrediction) {
  const cv::Size size(240, 180);
  const cv::Mat truth = (cv::Mat_<double>(3, 3) << 1, 0, 3, 0, 1, -2, 0, 0, 1);
  const test::ViewPair views = test::viewPair(size, truth, 41);
  struct Case {
    const char* name;
    cv::Mat prediction;
    cv::Mat expected;
    const cv::Mat* b;
  };
  const cv::Mat rough = (cv::Mat_<double>(3, 3) << 1, 0, 2, 0, 1, -1, 0, 0, 1);
  const Case cases[] = {
      {"identical images, identity prediction", cv::Mat::eye(3, 3, CV_64F),
       cv::Mat::eye(3, 3, CV_64F), &views.reference},
      {"shift predicted one pixel off", rough, truth, &views.moving},
  };
  for (const Case& c : cases) {
    cv::Mat refined;
    refineTransform(views.reference, *c.b, c.prediction, gridPoints(size, 12), refined);
    ASSERT_EQ(refined.type(), CV_64F) << c.name;
    EXPECT_LT(cv::norm(refined, c.expected, cv::NORM_INF), 1e-3) << c.name << refined;
  }
}

TEST(RefineTransform, OutputMayBeTheInputTransform) {
  const cv::Size size(240, 180);
  const cv::Mat truth = (cv::Mat_<double>(3, 3) << 1, 0, 3, 0, 1, -2, 0, 0, 1);
  const test::ViewPair views = test::viewPair(size, truth, 42);
  cv::Mat t = (cv::Mat_<double>(3, 3) << 1, 0, 2, 0, 1, -1, 0, 0, 1);
  refineTransform(views.reference, views.moving, t, gridPoints(size, 12), t);
  EXPECT_LT(cv::norm(t, truth, cv::NORM_INF), 1e-3) << t;
}

TEST(RefineTransform, NothingToFitGivesZeroMatrix) {
  const cv::Mat textured = test::texturedScene({120, 90}, 43);
  const cv::Mat flat(90, 120, CV_8UC1, cv::Scalar(77));
  struct Case {
    const char* name;
    cv::Mat a;
    std::vector<cv::Point2f> points;
    cv::Mat transform;
  };
  const Case cases[] = {
      // Every point fails the Harris step: nothing may reach the point mapping.
      {"points at the edge", textured, {{1, 1}, {2, 50}, {-4, 10}, {119, 89}},
       cv::Mat::eye(3, 3, CV_64F)},
      {"flat image", flat, gridPoints({120, 90}, 10), cv::Mat::eye(3, 3, CV_64F)},
      {"no points", textured, {}, cv::Mat::eye(3, 3, CV_64F)},
      {"empty transform", textured, gridPoints({120, 90}, 10), cv::Mat()},
  };
  for (const Case& c : cases) {
    cv::Mat out = cv::Mat::eye(3, 3, CV_64F);
    refineTransform(c.a, c.a, c.transform, c.points, out);
    ASSERT_EQ(out.size(), cv::Size(3, 3)) << c.name;
    EXPECT_EQ(cv::countNonZero(out), 0) << c.name;
  }
}

}  // namespace
}  // namespace kvrn
