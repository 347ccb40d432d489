/*
 * Checks the first, coarse estimate of the transform between two images: the rescaling of a
 * homography, the median shift between matched points, and the pyramids, inlier points and matrix
 * that estimateAlignment produces. The images are uniform or generated, so the right answer is
 * known in advance. In the known-homography test one matrix makes the view pair, and the estimate
 * is then compared with that matrix on a grid of points. Another test hands the same pyramid lists
 * to two calls in a row, since the second call must not write into images the first one left
 * there.
 */
#include "registration/estimate_alignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/synthetic_scene.h"

namespace kvrn {
namespace {

cv::Mat knownHomography() {
  // Small rotation, scale about 1.01, sub-pixel shift and slight perspective.
  const double a = 0.004, s = 1.01;
  // The perspective terms are small but have an effect: at x = 640, y = 0 the divisor is 1 + 640 *
  // 1.5e-6 = 1.00096, which moves the point by about 0.6 pixels.
  return (cv::Mat_<double>(3, 3) << s * std::cos(a), -s * std::sin(a), 2.35, s * std::sin(a),
          s * std::cos(a), -1.6, 1.5e-6, -1e-6, 1);
}

// Going to an image 4 times as large multiplies the translation by 4 (2 becomes 8) and divides the
// perspective terms by 4 (0.004 becomes 0.001). The upper-left 2 x 2 part has no unit of length
// and stays as it is.
TEST(ScaleHomography, ConjugatesByScale) {
  const cv::Mat h = (cv::Mat_<double>(3, 3) << 1.1, 0.1, 2, -0.1, 0.9, 3, 0.004, 0.008, 1);
  const cv::Mat expected = (cv::Mat_<double>(3, 3) << 1.1, 0.1, 8, -0.1, 0.9, 12, 0.001, 0.002, 1);
  EXPECT_LT(cv::norm(scaleHomography(h, 4), expected, cv::NORM_INF), 1e-15);
  EXPECT_EQ(h.at<double>(0, 2), 2) << "the input is left alone";
  EXPECT_TRUE(scaleHomography(cv::Mat(), 2).empty());
}

TEST(EstimateAlignment, MedianTranslationTakesRankHalfOfTruncatedDisplacements) {
  struct Case {
    std::vector<float> dx;
    double tx;
  };
  // Displacements are truncated toward zero, so -0.5 and 0.7 both count as 0. The rank is half the
  // number of pairs, rounded down, and the answer is the first value at which the running count
  // reaches it. For 1.5, 2.5, 9.0 the rank is 3 / 2 = 1, which the lowest value already reaches,
  // so the result is 1 and not the middle value 2.
  const Case cases[] = {
      {{-3.7f, -3.2f, -2.1f}, -3},  // truncated range -3..-2; all in counter 0
      {{1.5f, 2.5f, 9.0f}, 1},      // counters 0, 1, 8; rank 1 reached at counter 0
      {{4.9f}, 4},                  // one pair: rank 0 is the first counter
      {{-0.5f, 0.5f, 0.7f, 3.0f}, 0},
  };
  for (const Case& c : cases) {
    std::vector<cv::Point2f> a, b;
    for (float d : c.dx) {
      a.emplace_back(10, 20);
      b.emplace_back(10 + d, 20 - d);
    }
    const cv::Mat t = detail::medianTranslation(a, b);
    EXPECT_EQ(t.at<double>(0, 2), c.tx) << c.dx[0];
    EXPECT_EQ(t.at<double>(0, 0), 1);
    EXPECT_EQ(t.at<double>(1, 1), 1);
  }
}

TEST(EstimateAlignment, LevelZeroReductionBySize) {
  struct Case {
    cv::Size size;
    int factor;
  };
  // 400 x 300 stays whole, and one more row is enough to halve it. Odd sides round down: 1199 x
  // 1300 gives a level 0 of 599 x 650, then 299 x 325, 149 x 162 and 74 x 81.
  const Case cases[] = {{{400, 300}, 1}, {{400, 301}, 2}, {{1199, 1300}, 2}, {{1600, 1200}, 4}};
  for (const Case& c : cases) {
    const cv::Mat a(c.size, CV_8UC1, cv::Scalar(50));
    std::vector<cv::Mat> pa, pb;
    std::vector<cv::Point2f> inliers;
    // The returned matrix is ignored because a uniform image has nothing to match; the pyramids
    // must be filled all the same.
    estimateAlignment(a, a, pa, pb, inliers, 10, 30, 0.5);
    ASSERT_EQ(pa.size(), 4u);
    ASSERT_EQ(pb.size(), 4u);
    EXPECT_EQ(pa[0].size(), cv::Size(c.size.width / c.factor, c.size.height / c.factor))
        << c.size;
    EXPECT_EQ(pa[1].size(), cv::Size(pa[0].cols / 2, pa[0].rows / 2)) << c.size;
    EXPECT_EQ(pa[2].size(), cv::Size(pa[0].cols / 4, pa[0].rows / 4)) << c.size;
    EXPECT_EQ(pa[3].size(), cv::Size(pa[1].cols / 4, pa[1].rows / 4)) << c.size;
    EXPECT_EQ(pb[3].size(), pa[3].size()) << c.size;
    if (c.factor == 1) {
      EXPECT_EQ(pa[0].data, a.data) << "level 0 shares the image";
    }
  }
}

TEST(EstimateAlignment, ReusedPyramidListsLeaveEarlierImagesAlone) {
  // The first call's level 0 is its image itself; the second call's level 0 has that same size.
  const cv::Mat small = test::texturedScene({300, 300}, 53);
  const cv::Mat large = test::texturedScene({600, 600}, 54);
  const cv::Mat smallBefore = small.clone();
  std::vector<cv::Mat> pa, pb;
  std::vector<cv::Point2f> inliers;
  estimateAlignment(small, small, pa, pb, inliers, 10, 30, 0.5);
  // 600 x 600 is halved to 300 x 300, the size of the image that pa[0] still shares from the first
  // call. A cv::Mat of matching size and type keeps its buffer when it is used as an output, so
  // writing the reduced image straight into pa[0] would overwrite small.
  estimateAlignment(large, large, pa, pb, inliers, 10, 30, 0.5);
  EXPECT_EQ(cv::countNonZero(small != smallBefore), 0);
  EXPECT_NE(pa[0].data, small.data);
}

// Maps a 17 x 17 grid over the image through both matrices and returns the root mean square
// distance in pixels, with the greatest distance in largest. The integer step can stop short of
// the far edge: a height of 210 gives a step of 13 and a last row at 208. Both sides must be at
// least 16, or the step is zero and the loops don't advance.
double reprojectionRms(const cv::Mat& estimate, const cv::Mat& truth, cv::Size size,
                       double* largest) {
  std::vector<cv::Point2f> grid, mappedEstimate, mappedTruth;
  for (int y = 0; y <= size.height; y += size.height / 16) {
    for (int x = 0; x <= size.width; x += size.width / 16) {
      grid.emplace_back(static_cast<float>(x), static_cast<float>(y));
    }
  }
  cv::perspectiveTransform(grid, mappedEstimate, estimate);
  cv::perspectiveTransform(grid, mappedTruth, truth);
  double sum = 0;
  *largest = 0;
  for (size_t i = 0; i < grid.size(); ++i) {
    const double e = cv::norm(mappedEstimate[i] - mappedTruth[i]);
    sum += e * e;
    *largest = std::max(*largest, e);
  }
  return std::sqrt(sum / grid.size());
}

TEST(EstimateAlignment, FindsKnownHomography) {
  struct Case {
    cv::Size size;
    int factor;
  };
  for (const Case& c : {Case{{280, 210}, 1}, Case{{640, 480}, 2}}) {
    const cv::Mat truth = knownHomography();
    const test::ViewPair views = test::viewPair(c.size, truth, 51);
    std::vector<cv::Mat> pa, pb;
    std::vector<cv::Point2f> inliers;
    const cv::Mat t =
        estimateAlignment(views.reference, views.moving, pa, pb, inliers, 10, 30, 0.5);
    ASSERT_FALSE(t.empty()) << c.size;
    double largest = 0;
    // Level 0 alone, before any refinement: about a level-0 pixel.
    EXPECT_LT(reprojectionRms(t, truth, c.size, &largest), 0.5 * c.factor) << c.size;
    EXPECT_GE(inliers.size(), 20u) << c.size;
    // The points come back in full-size coordinates, so with factor 2 each x is an even whole
    // number; with factor 1 the check still demands whole numbers.
    for (const cv::Point2f& p : inliers) {
      EXPECT_EQ(std::fmod(p.x, static_cast<float>(c.factor)), 0.0f) << "scaled level-0 points";
    }
    // Deterministic: a second run gives the same bits.
    std::vector<cv::Point2f> inliers2;
    const cv::Mat t2 =
        estimateAlignment(views.reference, views.moving, pa, pb, inliers2, 10, 30, 0.5);
    EXPECT_EQ(cv::norm(t, t2, cv::NORM_INF), 0.0);
    EXPECT_EQ(inliers, inliers2);
  }
}

TEST(EstimateAlignment, NoTransformKeepsInlierPoints) {
  const cv::Mat flat(240, 320, CV_8UC1, cv::Scalar(90));
  const cv::Mat textured = test::texturedScene({320, 240}, 52);
  struct Case {
    const char* name;
    cv::Mat a, b;
  };
  const Case cases[] = {
      {"featureless pair", flat, flat},
      {"sizes differ", textured, textured(cv::Rect(0, 0, 300, 240))},
      {"not 8-bit", cv::Mat(240, 320, CV_16UC1, cv::Scalar(3)),
       cv::Mat(240, 320, CV_16UC1, cv::Scalar(3))},
  };
  for (const Case& c : cases) {
    std::vector<cv::Mat> pa, pb;
    // The list starts with a marker point, which shows that a failed call neither clears nor
    // extends it.
    std::vector<cv::Point2f> inliers = {{1, 2}};
    EXPECT_TRUE(estimateAlignment(c.a, c.b, pa, pb, inliers, 10, 30, 0.5).empty()) << c.name;
    EXPECT_EQ(inliers, std::vector<cv::Point2f>({{1, 2}})) << c.name;
  }
}

}  // namespace
}  // namespace kvrn
