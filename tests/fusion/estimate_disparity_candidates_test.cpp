/*
 * Checks how block offsets between a colour and a mono view become a short list of candidate
 * shifts. Two tests call the detail helpers on hand-made ascending lists, one for the vote and one
 * for the percentile lookup. The other two run the whole estimate on images, where the return
 * value tells whether the shift is small and the list is an output that a failed call leaves
 * empty.
 */
#include "fusion/estimate_disparity_candidates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/synthetic_scene.h"

namespace kvrn {
namespace {

TEST(EstimateDisparityCandidates, VotesFavourFrequentAndLargerOffsets) {
  struct Case {
    const char* name;
    // An offset's votes are its count times (its size, capped at 8, plus 1), so a single 5 gives 1
    // x 6 and three zeros give 3 x 1.
    std::vector<float> offsets;  // ascending
    // Candidates are the rounded offsets with their sign flipped, after a leading 0; equal votes
    // keep ascending offset order, so -2.5 and 2.5 give 3 before -3.
    std::vector<float> candidates;
  };
  const Case cases[] = {
      {"one offset", {3, 3, 3, 3}, {0, -3}},
      // 5 votes 6; -2 and 0 vote 3 each, 0 never becomes a second candidate.
      {"mixed", {-2, 0, 0, 0, 5}, {0, -5, 2}},
      {"beyond 16 skipped", {-20, 1, 17, 17}, {0, -1}},
      {"rounded half away from zero", {-2.5f, 0.4f, 2.5f}, {0, 3, -3}},
      // Offsets 8 to 12 all vote 9 and keep their order; the tenth candidate ends the list.
      {"at most ten", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {0, -8, -9, -10, -11, -12, -7, -6, -5, -4}},
      {"only zero", {0, 0}, {0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::voteDisparities(c.offsets), c.candidates) << c.name;
  }
}

TEST(EstimateDisparityCandidates, PercentileIndexStaysInsideTheList) {
  const std::vector<float> sorted = {1, 2, 3, 4};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, float> cases[] = {{0.0f, 1}, {0.5f, 3}, {0.95f, 4}, {1.0f, 4},
                                           {-1.0f, 1}, {-inf, 1}, {7.0f, 4},  {inf, 4},
                                           {nan, 4}};
  for (const auto& [percentile, expected] : cases) {
    EXPECT_EQ(detail::percentileOf(sorted, percentile), expected) << percentile;
  }
}

TEST(EstimateDisparityCandidates, ShiftedViewsGiveTheirDisparity) {
  // colour(x + shift) = mono(x); 0.004 x 320 = 1.28 columns count as small.
  struct Case {
    int shift;
    bool small;
  };
  for (const Case c : {Case{1, true}, Case{-1, true}, Case{4, false}, Case{-6, false}}) {
    const int margin = 24;
    const cv::Mat scene = test::texturedScene({320 + 2 * margin, 240}, 11);
    // Starting the cut c.shift columns earlier moves the content right by c.shift; the margin of
    // 24 keeps each cut inside the scene.
    const cv::Mat colour = scene(cv::Rect(margin - c.shift, 0, 320, 240));
    const cv::Mat mono = scene(cv::Rect(margin, 0, 320, 240));
    std::vector<float> candidates;
    EXPECT_EQ(estimateDisparityCandidates(colour, mono, candidates, false, 0.95f, 0.004f, 0.9f),
              c.small)
        << c.shift;
    ASSERT_GE(candidates.size(), 2u) << c.shift;
    EXPECT_EQ(candidates[0], 0.0f);
    EXPECT_EQ(candidates[1], static_cast<float>(-c.shift));
  }
}

TEST(EstimateDisparityCandidates, TooFewBlocksGiveNoCandidates) {
  const cv::Mat flat(240, 320, CV_8UC1, cv::Scalar(60));
  // Filled beforehand, so the empty list below proves that old entries are dropped.
  std::vector<float> candidates = {0, 3};
  // A limit of 1.0 x 320 columns would pass nearly any shift as small, so false here comes from
  // the lack of blocks.
  EXPECT_FALSE(estimateDisparityCandidates(flat, flat, candidates, false, 0.95f, 1.0f, 0.9f));
  EXPECT_TRUE(candidates.empty());
  const cv::Mat scene = test::texturedScene({320, 240}, 12);
  // Out-of-range tuning: no score reaches 2, and a NaN percentile still reads inside the list.
  EXPECT_FALSE(estimateDisparityCandidates(scene, scene, candidates, false, 0.95f, 1.0f, 2.0f));
  EXPECT_TRUE(candidates.empty());
  EXPECT_TRUE(estimateDisparityCandidates(scene, scene, candidates, false,
                                          std::numeric_limits<float>::quiet_NaN(), 0.004f, 0.9f));
  EXPECT_EQ(candidates, std::vector<float>{0.0f});
}

}  // namespace
}  // namespace kvrn
