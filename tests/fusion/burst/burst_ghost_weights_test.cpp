#include "fusion/burst/burst_ghost_weights.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/downscale4x.h"
#include "fusion/burst/compute_ghost_weights.h"

namespace kvrn {
namespace {

TEST(BurstGhostWeights, OverExposure) {
  // Shares of 255ths of a 255-pixel image: 15/255 above 220 is not enough, 16 is; 35/255 above
  // 180 is not, 36 is.
  struct Case {
    int above220, above180, expected;
  };
  const Case cases[] = {{15, 0, false}, {16, 0, true},   {0, 35, false},
                        {0, 36, true},  {15, 20, false}, {15, 21, true}};
  for (const Case& c : cases) {
    cv::Mat image(1, 255, CV_8UC1, cv::Scalar(100));
    image.colRange(0, c.above220).setTo(221);
    image.colRange(c.above220, c.above220 + c.above180).setTo(181);
    EXPECT_EQ(isOverExposed(image), c.expected) << c.above220 << " " << c.above180;
  }
  EXPECT_FALSE(isOverExposed(cv::Mat()));
  EXPECT_FALSE(isOverExposed(cv::Mat(4, 4, CV_8UC1, cv::Scalar(180))));
}

TEST(BurstGhostWeights, BrightReferenceTakesTheSmallerPreBlur) {
  // Pre-blur ratios far apart, so the maps show which one was taken: a small moved patch is
  // found unblurred and averaged away under a box of 41.
  EngineSettings settings;
  settings.ghostBlurRatio = 0.2f;
  settings.ghostBlurRatioBright = 0.0f;
  for (int level : {100, 200}) {
    SCOPED_TRACE(level);
    const cv::Mat reference(800, 800, CV_8UC1, cv::Scalar(level));
    cv::Mat moved = reference.clone();
    moved(cv::Rect(400, 400, 12, 12)).setTo(level - 60);
    std::vector<cv::Mat> maps;
    computeBurstGhostWeights({reference, moved}, 0, maps, settings);

    std::vector<cv::Mat> small(2);
    downscale4x(reference, small[0]);
    downscale4x(moved, small[1]);
    std::vector<cv::Mat> expected;
    computeGhostWeights(
        small, 0, expected, settings.ghostCentre, settings.ghostWidth, level > 180 ? 0.0f : 0.2f,
        settings.ghostMaskBlurDivisor, settings.ghostThreshold, settings.ghostMaskBlurRatio,
        settings.ghostMatchBrightness, settings.ghostToneCurve, settings.ghostAdjacentScale);
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(cv::norm(maps[1], expected[1], cv::NORM_INF), 0);
    EXPECT_EQ(cv::countNonZero(maps[1]) > 0, level > 180);
  }
}

}  // namespace
}  // namespace kvrn
