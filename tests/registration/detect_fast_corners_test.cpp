/*
 * Compares detectFastCorners with a plain model that tests the 16 arcs of nine circle pixels
 * around each candidate. fill paints a GuardedImage with noise or rectangles, detect and
 * bruteForce turn it into Corner lists, and equality covers position, score and order. Further
 * tests cover padded rows, refused arguments and hand-made circles whose scores can be worked out
 * on paper.
 */
#include "registration/detect_fast_corners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "support/guarded_image.h"

namespace kvrn {
namespace {

using test::GuardedImage;

// Offsets of the circle of radius 3, listed in order around it. Neighbouring indices must stay
// neighbouring pixels, since arcs are formed by stepping the index modulo 16.
const int kDx[16] = {0, 1, 2, 3, 3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1};
const int kDy[16] = {3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1, 0, 1, 2, 3};

struct Corner {
  uint32_t x, y;
  int32_t score;
  bool operator==(const Corner& o) const { return x == o.x && y == o.y && score == o.score; }
};

std::ostream& operator<<(std::ostream& os, const Corner& c) {
  return os << "(" << c.x << ", " << c.y << ": " << c.score << ")";
}

// FAST-9 straight from its definition: every arc of 9 checked, the score from the arcs' extremes.
std::vector<Corner> bruteForce(const GuardedImage& img, uint32_t threshold, uint32_t border,
                               uint32_t maxCorners) {
  std::vector<Corner> found;
  // The circle reaches 3 pixels out, so borders 0 to 3 give the same candidates: none in a 6x6
  // image and exactly one in 7x7.
  const int m = static_cast<int>(std::max<uint32_t>(border, 3));
  // A signed wide type keeps p - t below zero when the threshold exceeds the pixel. With p = 10
  // and t = 20 in uint32_t the difference would wrap to a huge number and each circle pixel would
  // count as dark.
  const long long t = threshold;
  for (int y = m; y < static_cast<int>(img.height()) - m; ++y) {
    for (int x = m; x < static_cast<int>(img.width()) - m; ++x) {
      const int p = img.at(x, y);
      int c[16];
      for (int k = 0; k < 16; ++k) c[k] = img.at(x + kDx[k], y + kDy[k]);
      bool corner = false;
      int bestMin = -1, bestMax = 256;
      for (int s = 0; s < 16; ++s) {
        int lo = 255, hi = 0;
        bool bright = true, dark = true;
        for (int j = 0; j < 9; ++j) {
          const int v = c[(s + j) % 16];
          lo = std::min(lo, v);
          hi = std::max(hi, v);
          bright = bright && v > p + t;
          dark = dark && v < p - t;
        }
        corner = corner || bright || dark;
        // bestMin is the highest minimum over the arcs and bestMax the lowest maximum, so they
        // describe the strongest bright and the strongest dark arc.
        bestMin = std::max(bestMin, lo);
        bestMax = std::min(bestMax, hi);
      }
      // Corners past the maximum are dropped in scan order, row by row. The score is the largest
      // threshold at which the pixel would still be a corner: an arc of 121 around 100 gives 121 -
      // 100 - 1 = 20.
      if (corner && found.size() < maxCorners) {
        found.push_back({uint32_t(x), uint32_t(y), std::max(bestMin - p - 1, p - bestMax - 1)});
      }
    }
  }
  return found;
}

std::vector<Corner> detect(const GuardedImage& img, uint32_t stride, uint32_t threshold,
                           uint32_t border, uint32_t maxCorners) {
  // The buffers hold one corner more than allowed; the sentinel after the last permitted score
  // reveals a write past the maximum.
  std::vector<uint32_t> xy(2 * maxCorners + 2, 0xDEADu);
  std::vector<int32_t> scores(maxCorners + 1, -999);
  uint32_t count = 0xDEADu;
  detectFastCorners(img.data(), uint32_t(img.width()), uint32_t(img.height()), stride, threshold,
                    border, xy.data(), scores.data(), maxCorners, &count);
  EXPECT_LE(count, maxCorners);
  EXPECT_EQ(scores[maxCorners], -999) << "wrote past the maximum";
  std::vector<Corner> out;
  // The second bound keeps the reads inside the buffers even if the returned count is too large,
  // because EXPECT_LE does not stop the function.
  for (uint32_t k = 0; k < count && k < maxCorners; ++k) {
    out.push_back({xy[2 * k], xy[2 * k + 1], scores[k]});
  }
  return out;
}

// Noise, or black and white rectangles (whose corners pass even thresholds near 255).
void fill(GuardedImage& img, bool blobs, unsigned seed) {
  std::mt19937 rng(seed);
  const int w = int(img.width()), h = int(img.height());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.at(x, y) = blobs ? 0 : static_cast<uint8_t>(rng() >> 8);
  if (blobs) test::paintRectangles(img, rng, w * h / 30 + 1, 2, 8);
}

// Sizes around the 16-pixel groups: no group, exactly one, one plus a remainder, several.
class FastAgainstModel
    : public ::testing::TestWithParam<std::tuple<std::pair<int, int>, uint32_t>> {};

TEST_P(FastAgainstModel, SameCornersAndScores) {
  const auto [size, threshold] = GetParam();
  for (bool blobs : {false, true}) {
    GuardedImage img(size.first, size.second, size.first);  // tight: the image ends at a guard
    fill(img, blobs, 17u * size.first + size.second + threshold);
    // Guards against comparing two empty lists. At threshold 255 no byte can pass, and at 254 a
    // corner needs pure black against pure white, which the rectangles supply but noise can hardly
    // be expected to.
    if (size.first >= 22 && size.second >= 11 && threshold < 255 && (blobs || threshold < 254)) {
      EXPECT_FALSE(bruteForce(img, threshold, 0, 1).empty()) << "fixture without corners";
    }
    for (uint32_t border = 0; border <= 4; ++border) {
      // Limits of 1 and 7 exercise the cut-off, while 100000 exceeds the pixel count of the
      // largest image, 70 * 33 = 2310.
      for (uint32_t maxCorners : {1u, 7u, 100000u}) {
        EXPECT_EQ(detect(img, 0, threshold, border, maxCorners),
                  bruteForce(img, threshold, border, maxCorners))
            << size.first << "x" << size.second << " t " << threshold << " border " << border
            << " max " << maxCorners << " blobs " << blobs;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FastAgainstModel,
    ::testing::Combine(::testing::Values(std::make_pair(6, 6), std::make_pair(7, 7),
                                         std::make_pair(13, 9), std::make_pair(22, 8),
                                         std::make_pair(23, 11), std::make_pair(37, 20),
                                         std::make_pair(70, 33), std::make_pair(131, 9)),
                       ::testing::Values(0u, 20u, 254u, 255u, 100000u)));

TEST(DetectFastCorners, PaddedRowsAndTheWidestRow) {
  // A width of 2048 is still accepted, whereas the next test expects 2049 to be refused.
  for (uint32_t width : {40u, 2048u}) {
    GuardedImage img(width, 12, width + 5);
    fill(img, false, width);
    const std::vector<Corner> expected = bruteForce(img, 20, 0, 1u << 20);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(detect(img, width + 5, 20, 0, 1u << 20), expected) << width;
  }
}

TEST(DetectFastCorners, RefusedArgumentsLeaveTheCountAlone) {
  GuardedImage wide(2049, 8, 2049);
  fill(wide, false, 1);
  GuardedImage img(30, 10, 30);
  fill(img, false, 2);
  uint32_t xy[64];
  int32_t scores[32];
  const struct {
    const GuardedImage* image;
    uint32_t stride;
  } cases[] = {{&wide, 0}, {&img, 29}, {&img, 1}};
  // A width of 2049 and strides shorter than the row are refused, which shows as a count left at
  // 1234.
  for (const auto& c : cases) {
    uint32_t count = 1234;
    detectFastCorners(c.image->data(), uint32_t(c.image->width()), uint32_t(c.image->height()),
                      c.stride, 0, 0, xy, scores, 32, &count);
    EXPECT_EQ(count, 1234u) << c.image->width() << " stride " << c.stride;
  }
  uint32_t count = 1234;
  detectFastCorners(nullptr, 30, 10, 0, 0, 0, xy, scores, 32, &count);
  detectFastCorners(img.data(), 30, 10, 0, 0, 0, nullptr, scores, 32, &count);
  detectFastCorners(img.data(), 30, 10, 0, 0, 0, xy, nullptr, 32, &count);
  detectFastCorners(img.data(), 30, 10, 0, 0, 0, xy, scores, 32, nullptr);
  EXPECT_EQ(count, 1234u);
  // A maximum of zero is not a refusal: the call goes through and reports no corners.
  detectFastCorners(img.data(), 30, 10, 0, 0, 0, xy, scores, 0, &count);
  EXPECT_EQ(count, 0u);
}

// One pixel of 100 on a flat 100 field, circle values set per position.
std::vector<Corner> single(const int (&circle)[16], uint32_t threshold) {
  // In a 7x7 image the centre (3, 3) is the single candidate, so the result depends on these
  // circle values alone.
  GuardedImage img(7, 7, 7);
  std::fill(img.data(), img.data() + 49, 100);
  for (int k = 0; k < 16; ++k) img.at(3 + kDx[k], 3 + kDy[k]) = static_cast<uint8_t>(circle[k]);
  return detect(img, 0, threshold, 0, 4);
}

TEST(DetectFastCorners, ArcOfNine) {
  // Positions 12 .. 15 and 0 .. 4: nine contiguous across the wrap.
  int nine[16], eight[16], equal[16], dark[16];
  for (int k = 0; k < 16; ++k) {
    const bool inArc = k >= 12 || k <= 4;
    nine[k] = inArc ? 121 : 100;
    eight[k] = (inArc && k != 4) ? 121 : 100;
    // At threshold 20 the value 120 is not strictly above 100 + 20, so this arc fails. At
    // threshold 0 it passes with 120 - 100 - 1 = 19, as the score does not depend on the threshold
    // given.
    equal[k] = inArc ? 120 : 100;
    dark[k] = inArc ? 79 : 100;
  }
  EXPECT_EQ(single(nine, 20), (std::vector<Corner>{{3, 3, 20}}));
  EXPECT_TRUE(single(eight, 20).empty());
  EXPECT_TRUE(single(equal, 20).empty());
  EXPECT_EQ(single(dark, 20), (std::vector<Corner>{{3, 3, 20}}));
  EXPECT_EQ(single(equal, 0), (std::vector<Corner>{{3, 3, 19}}));
}

}  // namespace
}  // namespace kvrn
