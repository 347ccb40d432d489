#include "fusion/measure_parallax.h"

#include <gtest/gtest.h>

#include "support/synthetic_scene.h"

namespace kvrn {
namespace {

// colour(x + shift) = mono(x) over a 320 x 240 view of one scene.
struct Views {
  cv::Mat colour, mono;
};
Views shifted(int shift, uint64_t seed, double contrast = 1.0) {
  const int margin = 24;
  cv::Mat scene = test::texturedScene({320 + 2 * margin, 240}, seed);
  scene.convertTo(scene, CV_8UC1, contrast, 128.0 * (1.0 - contrast));
  return {scene(cv::Rect(margin - shift, 0, 320, 240)).clone(),
          scene(cv::Rect(margin, 0, 320, 240)).clone()};
}

TEST(MeasureParallax, NearlyIdenticalBelowOnePixelInTwoThousand) {
  // 100 x 100: 5 differing pixels are 0.05%, which is no longer below.
  struct Case {
    int differing;
    int difference;
    bool identical;
  };
  for (const Case c : {Case{0, 0, true}, Case{4, 81, true}, Case{5, 81, false},
                       Case{10000, 80, true}, Case{5, 200, false}}) {
    const cv::Mat mono(100, 100, CV_8UC1, cv::Scalar(20));
    cv::Mat colour = mono.clone();
    for (int i = 0; i < c.differing; ++i) colour.at<uint8_t>(i / 100, i % 100) += c.difference;
    EXPECT_EQ(detail::nearlyIdentical(colour, mono), c.identical)
        << c.differing << " x " << c.difference;
  }
}

TEST(MeasureParallax, FarnebackFlowSeesAHorizontalShift) {
  const Views same = shifted(0, 21);
  EXPECT_FALSE(detail::flowShowsParallax(same.colour, same.mono, 0.95f, 7.0f));
  // 12 columns of 320 are 37.5 per mille, far above 7; 1 column is about 3.
  const Views far = shifted(12, 21);
  EXPECT_TRUE(detail::flowShowsParallax(far.colour, far.mono, 0.95f, 7.0f));
  const Views near = shifted(1, 21);
  EXPECT_FALSE(detail::flowShowsParallax(near.colour, near.mono, 0.95f, 7.0f));
}

TEST(MeasureParallax, FlagAndCandidatesPerRoad) {
  const EngineSettings settings;
  struct Case {
    const char* name;
    Views views;
    uint8_t shiftFlag;
    uint8_t parallax;
    bool withCandidates;
  };
  const Case cases[] = {
      // The registration already moved the frame too far: nothing is measured.
      {"shift flag", shifted(0, 22), 1, 1, false},
      {"same view", shifted(0, 22), 0, 0, true},
      // Block offsets past the tolerance decide without the flow.
      {"large offsets", shifted(6, 22), 0, 1, true},
      // Low contrast keeps every difference at or below 80: nearly identical whatever the
      // offsets, which the narrow search does not reach (no candidates).
      {"nearly identical with offsets", shifted(6, 22, 0.25), 0, 0, false},
  };
  for (const Case& c : cases) {
    std::vector<float> candidates;
    EXPECT_EQ(measureParallax(c.views.colour, c.views.mono, c.shiftFlag, settings, candidates),
              c.parallax)
        << c.name;
    EXPECT_EQ(!candidates.empty(), c.withCandidates) << c.name;
  }
}

}  // namespace
}  // namespace kvrn
