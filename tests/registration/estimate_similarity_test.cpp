/*
 * Checks the fit of a similarity, that is rotation, uniform scale and shift, to point pairs of
 * which some are wrong. Pairs are generated from known parameters, and the 2 x 3 result is
 * compared with them. At least half of the pairs must agree: 15 good pairs of 30 are enough, 14
 * are not. Too few pairs, lists of unequal length and coinciding points must give an empty matrix.
 */
#include "registration/estimate_similarity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kvrn {
namespace {

struct PairLists {
  std::vector<cv::Point2f> a, b;
};

// Points on a 100 x 80 area mapped by a similarity; every outlierEvery-th pair is moved far off.
PairLists similarPairs(int n, double angle, double scale, double tx, double ty, int outliers) {
  PairLists p;
  cv::RNG rng(42);
  const double c = scale * std::cos(angle), s = scale * std::sin(angle);
  for (int i = 0; i < n; ++i) {
    const float x = rng.uniform(0.f, 100.f), y = rng.uniform(0.f, 80.f);
    p.a.emplace_back(x, y);
    cv::Point2f q(static_cast<float>(c * x - s * y + tx), static_cast<float>(s * x + c * y + ty));
    // The displaced pairs are the first ones in the list: with 30 pairs and 15 outliers, pairs 0
    // to 14 are off. Each gets its own random offset, so the outliers share no common motion.
    if (i < outliers) {
      q += cv::Point2f(rng.uniform(20.f, 40.f), rng.uniform(-40.f, -20.f));
    }
    p.b.push_back(q);
  }
  return p;
}

TEST(EstimateSimilarity, RecoversSimilarityWhenHalfAgree) {
  struct Case {
    int pairs, outliers;
  };
  for (const Case& c : {Case{3, 0}, Case{30, 0}, Case{30, 15}}) {
    const PairLists p = similarPairs(c.pairs, 0.05, 1.02, 3.5, -2.25, c.outliers);
    const cv::Mat m = estimateSimilarity(p.a, p.b);
    // cv::Size takes the width first, so this is 2 rows by 3 columns.
    ASSERT_EQ(m.size(), cv::Size(3, 2)) << c.pairs << " " << c.outliers;
    ASSERT_EQ(m.type(), CV_64F);
    EXPECT_NEAR(m.at<double>(0, 0), 1.02 * std::cos(0.05), 1e-5);
    EXPECT_NEAR(m.at<double>(1, 0), 1.02 * std::sin(0.05), 1e-5);
    // Exact equality holds because a similarity has just one cosine and one sine term, each stored
    // twice.
    EXPECT_EQ(m.at<double>(0, 1), -m.at<double>(1, 0));
    EXPECT_EQ(m.at<double>(1, 1), m.at<double>(0, 0));
    EXPECT_NEAR(m.at<double>(0, 2), 3.5, 1e-3);
    EXPECT_NEAR(m.at<double>(1, 2), -2.25, 1e-3);
  }
}

TEST(EstimateSimilarity, EmptyWithoutConsensusOrInput) {
  const PairLists minority = similarPairs(30, 0.0, 1.0, 1.0, 1.0, 16);
  // The 16 outliers are scattered: neither they nor the 14 consistent pairs make half.
  EXPECT_TRUE(estimateSimilarity(minority.a, minority.b).empty());
  // Two pairs would determine a similarity mathematically, but the function asks for three.
  const PairLists two = similarPairs(2, 0.0, 1.0, 0.0, 0.0, 0);
  EXPECT_TRUE(estimateSimilarity(two.a, two.b).empty());
  PairLists unequal = similarPairs(10, 0.0, 1.0, 0.0, 0.0, 0);
  unequal.b.pop_back();
  EXPECT_TRUE(estimateSimilarity(unequal.a, unequal.b).empty());
  // Coinciding points leave rotation and scale undetermined, however many there are.
  const std::vector<cv::Point2f> same(5, cv::Point2f(3, 4));
  EXPECT_TRUE(estimateSimilarity(same, same).empty());
}

TEST(EstimateSimilarity, RepeatableBitForBit) {
  const PairLists p = similarPairs(50, -0.02, 0.99, -7.0, 4.0, 20);
  const cv::Mat first = estimateSimilarity(p.a, p.b);
  const cv::Mat second = estimateSimilarity(p.a, p.b);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(cv::norm(first, second, cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace kvrn
