/*
 * Checks refineCornerHarris, which looks for the strongest Harris response in the 5x5 positions
 * around a point, against a direct integer computation. refine() wraps the call and also verifies
 * that a failure leaves the outputs alone; model() gives the expected result. One test sweeps
 * whole images and beyond their edges, and the others pin down the window limits, simple shapes
 * with known responses and refused arguments.
 */
#include "registration/refine_corner_harris.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/guarded_image.h"

namespace kvrn {
namespace {

using test::GuardedImage;

// Two failures compare equal whatever their other fields hold, since refine() keeps its marker
// values there and model() returns zeros.
struct Refined {
  int ok;
  int32_t x;
  uint32_t y;
  int32_t response;
  bool operator==(const Refined& o) const {
    return ok == o.ok && (ok == 0 || (x == o.x && y == o.y && response == o.response));
  }
};

std::ostream& operator<<(std::ostream& os, const Refined& r) {
  return os << r.ok << " (" << r.x << ", " << r.y << ") " << r.response;
}

// The response straight from its definition, with the 2-D binomial weights w[i] * w[j].
Refined model(const GuardedImage& img, uint32_t x, uint32_t y) {
  // A position moves up to 2, the weighted window reaches 2 further and the gradient 1 more, so 5
  // pixels are needed on each side. An 11x11 image has exactly one valid point, (5, 5).
  if (x < 5 || y < 5 || x + 6 > img.width() || y + 6 > img.height()) return {0, 0, 0, 0};
  auto p = [&](int u, int v) { return static_cast<int>(img.at(u, v)); };
  const int w[5] = {1, 4, 6, 4, 1};
  // Starting at -1 makes a response of 0 acceptable, so flat areas succeed, while a negative one
  // never does.
  Refined best{0, 0, 0, -1};
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      long long sxx = 0, syy = 0, sxy = 0;
      for (int i = -2; i <= 2; ++i) {
        for (int j = -2; j <= 2; ++j) {
          const int u = int(x) + dx + j, v = int(y) + dy + i;
          // The shift rounds towards minus infinity: -255 becomes -128 but 255 becomes 127.
          // Dividing by 2 would give -127 and different responses.
          const int gx = (p(u - 1, v) - p(u + 1, v)) >> 1;
          const int gy = (p(u, v - 1) - p(u, v + 1)) >> 1;
          sxx += w[i + 2] * w[j + 2] * gx * gx;
          syy += w[i + 2] * w[j + 2] * gy * gy;
          sxy += w[i + 2] * w[j + 2] * gx * gy;
        }
      }
      // The 25 weights sum to 16 * 16 = 256, so the shift by 8 turns the sums into weighted means.
      // These are at most 128 * 128 = 16384, which keeps the response within 32 bits.
      const long long a = sxx >> 8, b = syy >> 8, c = sxy >> 8;
      // Determinant minus a sixteenth of the squared trace.
      const long long r = a * b - c * c - (((a + b) * (a + b)) >> 4);
      if (r > best.response) best = {1, int32_t(x) + dx, uint32_t(int(y) + dy), int32_t(r)};
    }
  }
  return best.response < 0 ? Refined{0, 0, 0, 0} : best;
}

Refined refine(const GuardedImage& img, uint32_t stride, uint32_t x, uint32_t y) {
  Refined r{0, -77, 77, -77};
  r.ok = refineCornerHarris(img.data(), uint32_t(img.width()), uint32_t(img.height()), stride, x,
                            y, &r.x, &r.y, &r.response);
  // Checked here because the comparison of results ignores the outputs of a failure.
  if (r.ok == 0) {
    EXPECT_TRUE(r.x == -77 && r.y == 77 && r.response == -77) << "outputs written on failure";
  }
  return r;
}

// Black and white rectangles over noise: corners, edges and flat patches.
void fill(GuardedImage& img, unsigned seed) {
  std::mt19937 rng(seed);
  const int w = int(img.width()), h = int(img.height());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.at(x, y) = static_cast<uint8_t>(rng() % 24);
  test::paintRectangles(img, rng, w * h / 60 + 1, 3, 12);
}

TEST(RefineCornerHarris, MatchesTheModelEverywhere) {
  const struct {
    int width, height, stride;
  } sizes[] = {{11, 11, 11}, {12, 17, 12}, {40, 30, 40}, {33, 21, 48}};
  for (const auto& s : sizes) {
    GuardedImage img(s.width, s.height, s.stride);
    fill(img, unsigned(s.width * 100 + s.height));
    int found = 0, refused = 0;
    for (uint32_t y = 0; y < uint32_t(s.height) + 2; ++y) {
      // Runs to the stride, not the width, so points in the row padding are tried too and must be
      // refused.
      for (uint32_t x = 0; x < uint32_t(s.stride) + 2; ++x) {
        const Refined expected = model(img, x, y);
        EXPECT_EQ(refine(img, uint32_t(s.stride), x, y), expected)
            << s.width << " at " << x << ", " << y;
        (expected.ok ? found : refused)++;
      }
    }
    // Both outcomes must occur, or the comparison would prove little. The 11x11 image has a single
    // acceptable point, so another seed or fill could fail here with a correct kernel.
    EXPECT_GT(found, 0);
    EXPECT_GT(refused, 0);
  }
}

TEST(RefineCornerHarris, WindowBounds) {
  // Flat, so every accepted point succeeds at (x - 2, y - 2). The window is bounded by the width
  // even when rows are padded, and the tight last row ends at a guard page.
  GuardedImage img(100, 100, 110);
  for (int y = 0; y < 100; ++y) std::fill(&img.at(0, y), &img.at(0, y) + 100, 50);
  // The last accepted coordinate is 100 - 6 = 94. x = 104 lies within the stride of 110 but past
  // the width.
  const struct {
    uint32_t x, y;
    bool accepted;
  } cases[] = {{5, 5, true},    {4, 50, false},  {50, 4, false},  {94, 50, true},
               {95, 50, false}, {104, 50, false}, {50, 94, true}, {50, 95, false},
               {94, 94, true}};
  for (const auto& c : cases) {
    const Refined expected =
        c.accepted ? Refined{1, int32_t(c.x) - 2, c.y - 2, 0} : Refined{0, 0, 0, 0};
    EXPECT_EQ(refine(img, 110, c.x, c.y), expected) << c.x << ", " << c.y;
  }
}

TEST(RefineCornerHarris, FlatEdgeAndCorner) {
  GuardedImage img(21, 21, 21);
  // Flat: every response 0, the first position wins.
  std::fill(img.data(), img.data() + 21 * 21, 128);
  // A stride of 0 is accepted and means tightly packed rows.
  EXPECT_EQ(refine(img, 0, 10, 10), (Refined{1, 8, 8, 0}));
  // Vertical edge through the point: b = c = 0, a > 0, every response negative.
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) img.at(x, y) = x <= 10 ? 0 : 255;
  // The weakest response magnitude is at x = 8, where the edge enters with weight 1 of 16: a =
  // 16384 / 16 = 1024 and the response is -(1024² / 16) = -65536.
  EXPECT_EQ(refine(img, 0, 10, 10).ok, 0);
  // Quadrant corner: gradients of -128 and products of 16384 at full contrast, no wrap-around.
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) img.at(x, y) = (x <= 10 && y <= 10) ? 0 : 255;
  const Refined corner = refine(img, 0, 10, 10);
  EXPECT_EQ(corner, model(img, 10, 10));
  EXPECT_EQ(corner.ok, 1);
  EXPECT_GT(corner.response, 0);
}

TEST(RefineCornerHarris, RefusedArguments) {
  GuardedImage img(20, 20, 20);
  // On a flat image a valid call succeeds with response 0, so each 0 below comes from the one bad
  // argument.
  std::fill(img.data(), img.data() + 400, 50);
  int32_t x, response;
  uint32_t y;
  EXPECT_EQ(refineCornerHarris(nullptr, 20, 20, 20, 10, 10, &x, &y, &response), 0);
  EXPECT_EQ(refineCornerHarris(img.data(), 0, 20, 20, 10, 10, &x, &y, &response), 0);
  EXPECT_EQ(refineCornerHarris(img.data(), 20, 0, 20, 10, 10, &x, &y, &response), 0);
  EXPECT_EQ(refineCornerHarris(img.data(), 20, 20, 19, 10, 10, &x, &y, &response), 0);
  EXPECT_EQ(refineCornerHarris(img.data(), 20, 20, 20, 10, 10, nullptr, &y, &response), 0);
  EXPECT_EQ(refineCornerHarris(img.data(), 20, 20, 20, 10, 10, &x, nullptr, &response), 0);
  EXPECT_EQ(refineCornerHarris(img.data(), 20, 20, 20, 10, 10, &x, &y, nullptr), 0);
  // Adding 6 in 32 bits wraps this to 5, and the y below to 1, so a bounds check written as x + 6
  // > width would let them through.
  EXPECT_EQ(refineCornerHarris(img.data(), 20, 20, 20, 0xFFFFFFFFu, 10, &x, &y, &response), 0);
  EXPECT_EQ(refineCornerHarris(img.data(), 20, 20, 20, 10, 0xFFFFFFFBu, &x, &y, &response), 0);
}

}  // namespace
}  // namespace kvrn
