/*
 * Checks the geometry of the crops that matchFieldOfView cuts from a mono frame and a colour frame
 * with half-size chroma. A parameterised test compares their place and size with a table. Two
 * plain tests cover ratio 1, where the crops share the input's pixels, and ratios outside 0.25 to
 * 4, which give empty planes. Each test builds its own frames, so none depends on another.
 */
#include "fusion/match_field_of_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace kvrn {
namespace {

struct FovCase {
  cv::Size mono, colour;
  float ratio;
  cv::Rect monoCrop;  // expected place of Mc in the mono frame
  // In luma pixels. The chroma crop is expected at half of this, so both sides must be even.
  cv::Size colourCrop;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in FovCase's namespace;
// otherwise a failure prints the parameter as raw bytes.
void PrintTo(const FovCase& c, std::ostream* os) {
  *os << c.mono << " mono, " << c.colour << " colour, ratio " << c.ratio;
}

class MatchFieldOfView : public ::testing::TestWithParam<FovCase> {};

TEST_P(MatchFieldOfView, CropsToTheCommonCentreAtAnEvenOffset) {
  const FovCase& c = GetParam();
  const cv::Mat m(c.mono, CV_8UC1, cv::Scalar(1));
  const cv::Mat y(c.colour, CV_8UC1, cv::Scalar(2));
  const cv::Mat uv(c.colour / 2, CV_8UC2, cv::Scalar(3, 4));
  const FieldOfView view = matchFieldOfView(m, y, uv, c.ratio);

  // The crop is a view into m, so its offset can be read back from the header; a copy would report
  // (0, 0).
  cv::Size whole;
  cv::Point offset;
  view.mono.locateROI(whole, offset);
  EXPECT_EQ(cv::Rect(offset, view.mono.size()), c.monoCrop);
  EXPECT_EQ(offset.x % 2, 0);
  EXPECT_EQ(offset.y % 2, 0);
  EXPECT_EQ(view.colourY.size(), c.colourCrop);
  EXPECT_EQ(view.colourUV.size(), c.colourCrop / 2);
}

// In the second case 300 x 0.95 is 285 rows and the expected crop has 286. The 14 rows left over
// centre it at row 7, and the even row 6 is expected.
INSTANTIATE_TEST_SUITE_P(
    Ratios, MatchFieldOfView,
    ::testing::Values(
        // 4000 x 3000 at 0.95 would sit at (100, 75); the row offset is kept even.
        FovCase{{4000, 3000}, {4000, 3000}, 0.95f, {100, 74, 3800, 2850}, {3800, 2850}},
        FovCase{{400, 300}, {400, 300}, 0.95f, {10, 6, 380, 286}, {380, 286}},
        FovCase{{400, 300}, {400, 300}, 1.0f, {0, 0, 400, 300}, {400, 300}},
        // A narrower colour view enlarged past the mono frame: the mono frame bounds the crop.
        FovCase{{400, 300}, {400, 300}, 1.25f, {0, 0, 400, 300}, {400, 300}},
        FovCase{{640, 480}, {320, 240}, 1.0f, {160, 120, 320, 240}, {320, 240}},
        FovCase{{322, 242}, {320, 240}, 1.0f, {0, 0, 320, 240}, {320, 240}},
        FovCase{{400, 300}, {400, 300}, 0.25f, {150, 112, 100, 76}, {100, 76}}));

TEST(MatchFieldOfView, AtRatioOneTheCropsAreTheFrames) {
  cv::Mat y(60, 80, CV_8UC1), uv(30, 40, CV_8UC2);
  // Random pixels make a shifted or resampled crop show up in the norms below, which constant
  // planes would hide.
  cv::randu(y, 0, 256);
  cv::randu(uv, 0, 256);
  const FieldOfView view = matchFieldOfView(y, y, uv, 1.0f);
  EXPECT_EQ(cv::norm(view.colourY, y, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(view.colourUV, uv, cv::NORM_INF), 0.0);
  EXPECT_EQ(view.mono.data, y.data);
  EXPECT_EQ(view.colourY.data, y.data);
  EXPECT_EQ(view.colourUV.data, uv.data);
}

TEST(MatchFieldOfView, RatiosNoModuleHasGiveNoCrops) {
  const cv::Mat m(300, 400, CV_8UC1, cv::Scalar(1));
  const cv::Mat y(300, 400, CV_8UC1, cv::Scalar(2));
  const cv::Mat uv(150, 200, CV_8UC2, cv::Scalar(3, 4));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // 0.2499 and 4.01 lie just outside the band. NaN compares false with both limits, so a plain
  // "below or above" test would let it through.
  for (float ratio : {0.0f, 0.0001f, 0.2499f, 4.01f, 1e30f, -1.0f, nan, inf, -inf}) {
    const FieldOfView view = matchFieldOfView(m, y, uv, ratio);
    EXPECT_TRUE(view.mono.empty() && view.colourY.empty() && view.colourUV.empty()) << ratio;
  }
  // The band's ends are usable; a frame too small to keep a chroma pair at 0.25 gives nothing.
  EXPECT_FALSE(matchFieldOfView(m, y, uv, 4.0f).mono.empty());
  EXPECT_TRUE(matchFieldOfView(m, y(cv::Rect(0, 0, 2, 2)), uv(cv::Rect(0, 0, 1, 1)), 0.25f)
                  .mono.empty());
}

}  // namespace
}  // namespace kvrn
