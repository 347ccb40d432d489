/*
 * Tests refineTransform, which improves a rough homography between two images by moving points to
 * nearby corners, matching blocks around their predicted positions and fitting a new homography to
 * the pairs. refineModel() chains the same three kernels in one sequential pass and serves as the
 * exact reference. The other tests check recovery of a known shift, use of one matrix as input and
 * output, and the zero matrix that results when there is nothing to fit.
 */
#include "registration/refine_transform.h"

#include <gtest/gtest.h>

#include <vector>

#include "registration/fit_homography.h"
#include "registration/match_block.h"
#include "registration/refine_corner_harris.h"
#include "support/point_pairs.h"
#include "support/synthetic_scene.h"

namespace kvrn {
namespace {

// The fractions make the points non-integral; the Harris step truncates them, so 7.7 starts from
// pixel 7.
std::vector<cv::Point2f> gridPoints(cv::Size size, int step) {
  std::vector<cv::Point2f> points;
  for (int y = step; y < size.height - step; y += step) {
    for (int x = step; x < size.width - step; x += step) {
      points.emplace_back(static_cast<float>(x) + 0.7f, static_cast<float>(y) + 0.2f);
    }
  }
  return points;
}

// One pass over the points, from the formula: Harris step, prediction, match, fit.
cv::Mat refineModel(const cv::Mat& a, const cv::Mat& b, const cv::Mat& transform,
                    const std::vector<cv::Point2f>& points) {
  std::vector<cv::Point2f> refined;
  for (const cv::Point2f& p : points) {
    int32_t x = 0, response = 0;
    uint32_t y = 0;
    // Converting a negative float to unsigned is undefined, hence the clamp. The resulting 0 is
    // within 5 pixels of the edge, so the Harris step refuses the point anyway.
    if (refineCornerHarris(a.data, a.cols, a.rows, static_cast<uint32_t>(a.step[0]),
                           static_cast<uint32_t>(std::max(p.x, 0.0f)),
                           static_cast<uint32_t>(std::max(p.y, 0.0f)), &x, &y, &response) == 1) {
      refined.emplace_back(static_cast<float>(x), static_cast<float>(y));
    }
  }
  std::vector<cv::Point2f> predicted;
  cv::perspectiveTransform(refined, predicted, transform);
  test::PointPairs pairs;
  // Going through the points in order, skipping failures, fixes the order of the pairs. The fit
  // sums in floating point, where another order can change the last bits.
  for (size_t i = 0; i < refined.size(); ++i) {
    cv::Point2f pa, pb;
    if (matchBlock(a, b, refined[i], predicted[i], kRegistrationMinScore, pa, pb,
                   kRegistrationTemplate, kRegistrationSearch)) {
      // Adds the position matchBlock reports in a, not the point passed in, because the template's
      // corner may have been rounded.
      pairs.add(pa.x, pa.y, pb.x, pb.y);
    }
  }
  // Starts as zeros, so a fit that writes nothing yields the zero matrix.
  float model[9] = {};
  fitHomography(pairs.set(), model);
  cv::Mat out;
  // The inner matrix only borrows the local array; the conversion copies it into storage that
  // outlives the function. Float to double is exact, so no difference arises here.
  cv::Mat(3, 3, CV_32F, model).convertTo(out, CV_64F);
  return out;
}

// The points are refined and matched in spans on the pool: the fit must see the matches of one
// pass in the points' order, whatever the spans' finishing order. A perspective truth keeps the
// fit sensitive to which pairs it gets and in which order; some points fail each step.
TEST(RefineTransform, MatchesOnePassOverThePoints) {
  const cv::Size size(480, 360);
  const cv::Mat truth = (cv::Mat_<double>(3, 3) << 1.01, 0.004, 2.5, -0.003, 0.99, -1.5, 2e-5,
                         -1e-5, 1);
  const test::ViewPair views = test::viewPair(size, truth, 44);
  std::vector<cv::Point2f> points = gridPoints(size, 7);
  // Placed inside the list, so the failures shorten a span in the middle rather than at the end.
  // The first two are too near the left or top edge, the third is the last pixel.
  points.insert(points.begin() + 100, {{2, 2}, {-3, 40}, {479, 359}});
  const cv::Mat rough = (cv::Mat_<double>(3, 3) << 1, 0, 2, 0, 1, -1, 0, 0, 1);
  cv::Mat refined;
  refineTransform(views.reference, views.moving, rough, points, refined);
  const cv::Mat expected = refineModel(views.reference, views.moving, rough, points);
  // Demands bit-for-bit equality, not a tolerance: a lost, repeated or reordered pair may change
  // the result only slightly.
  EXPECT_EQ(cv::norm(refined, expected, cv::NORM_INF), 0.0) << refined << expected;
  // A real fit, not the zero matrix of too few matches.
  EXPECT_NEAR(refined.at<double>(2, 2), 1.0, 1e-9) << refined;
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
    // Must hold before the norm below, which needs both matrices to have the same type.
    ASSERT_EQ(refined.type(), CV_64F) << c.name;
    EXPECT_LT(cv::norm(refined, c.expected, cv::NORM_INF), 1e-3) << c.name << refined;
  }
}

TEST(RefineTransform, OutputMayBeTheInputTransform) {
  const cv::Size size(240, 180);
  const cv::Mat truth = (cv::Mat_<double>(3, 3) << 1, 0, 3, 0, 1, -2, 0, 0, 1);
  const test::ViewPair views = test::viewPair(size, truth, 42);
  cv::Mat t = (cv::Mat_<double>(3, 3) << 1, 0, 2, 0, 1, -1, 0, 0, 1);
  // The points must be mapped with t before the result replaces it. An untouched t would fail too,
  // since it is one pixel away from the truth.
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
  // In the flat case the Harris step accepts points with response 0, so it is the matching that
  // has to leave no pairs.
  const Case cases[] = {
      // Every point fails the Harris step: nothing may reach the point mapping.
      {"points at the edge", textured, {{1, 1}, {2, 50}, {-4, 10}, {119, 89}},
       cv::Mat::eye(3, 3, CV_64F)},
      {"flat image", flat, gridPoints({120, 90}, 10), cv::Mat::eye(3, 3, CV_64F)},
      {"no points", textured, {}, cv::Mat::eye(3, 3, CV_64F)},
      {"empty transform", textured, gridPoints({120, 90}, 10), cv::Mat()},
  };
  for (const Case& c : cases) {
    // Starts with three non-zero entries, so the zeros must have been written by the call.
    cv::Mat out = cv::Mat::eye(3, 3, CV_64F);
    refineTransform(c.a, c.a, c.transform, c.points, out);
    // An empty output would also count no non-zero entries, so the size is checked first.
    ASSERT_EQ(out.size(), cv::Size(3, 3)) << c.name;
    EXPECT_EQ(cv::countNonZero(out), 0) << c.name;
  }
}

}  // namespace
}  // namespace kvrn
