/*
 * Compares matchPatchNcc8x8 with a slow reference that computes the normalised correlation of an
 * 8x8 patch directly at each offset. run() calls the kernel with outputs preset to marker values,
 * model() predicts the same record, and the two are compared field by field. Further tests plant
 * known blocks to fix the score scale, the tie order and the sub-pixel bounds. Tables then pin
 * down the status codes, including which refusals write zeros and which write nothing.
 */
#include "registration/match_patch_ncc8x8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "support/guarded_image.h"

namespace kvrn {
namespace {

using test::GuardedImage;

// One result with its status. Floats are compared exactly, so the reference has to repeat the
// kernel's arithmetic step by step, not just come close to it.
struct Match {
  int32_t status;
  uint16_t x, y;
  int32_t score;
  float subX, subY;
  bool operator==(const Match& o) const {
    return status == o.status && x == o.x && y == o.y && score == o.score && subX == o.subX &&
           subY == o.subY;
  }
};

std::ostream& operator<<(std::ostream& os, const Match& m) {
  return os << "status " << m.status << " at (" << m.x << ", " << m.y << ") score " << m.score
            << " sub (" << m.subX << ", " << m.subY << ")";
}

// Marks an unwritten sub-pixel output. A parabola whose centre score is the highest has its vertex
// within half a pixel, so refinement can't yield -9.
constexpr float kUnset = -9.0f;

Match run(const uint8_t* patch, const GuardedImage& img, int x, int y, int searchSize,
          int32_t minVariance = 0, bool subPixel = false) {
  // The presets differ from what the tests expect, so an output the kernel forgets to write shows
  // up as a mismatch.
  Match m{-1, 777, 777, 777, kUnset, kUnset};
  m.status = matchPatchNcc8x8(patch, img.data(), int32_t(img.width()), int32_t(img.height()),
                              uint16_t(x), uint16_t(y), uint16_t(searchSize), minVariance, &m.x,
                              &m.y, &m.score, subPixel ? 1 : 0, &m.subX, &m.subY);
  return m;
}

// The search written from its definition: direct sums per offset, the same float comparison and
// score formula, the same refinement bounds.
Match model(const uint8_t* patch, const GuardedImage& img, int x, int y, int searchSize,
            int32_t minVariance, bool subPixel) {
  // Halving makes an even size equal to the next odd one: 10 and 11 both give r = 5, offsets -5 to
  // 5. Size 1 tests a single position.
  const int r = searchSize / 2;
  uint32_t sp = 0, qp = 0;
  for (int k = 0; k < 64; ++k) {
    sp += patch[k];
    qp += patch[k] * patch[k];
  }
  // This is 64 times the variance, with the quotient truncated before the subtraction. The sum is
  // at most 64 * 255 = 16320, whose square fits in 32 bits. A patch half 0 and half 255 gives
  // 2080800 - 1040400 = 1040400.
  const int64_t varP = qp - (sp * sp) / 64;
  Match m{0, 0, 0, 0, kUnset, kUnset};
  // A minimum of 0 turns the check off. The patch is refused strictly below the limit, whereas an
  // image block is already refused when equal to it.
  if (minVariance != 0 && varP < minVariance) return {4, 0, 0, -127, kUnset, kUnset};
  // Sums over the block whose top-left pixel lies 4 left of and 4 above the offset position. Both
  // results carry the same factor of 64 as varP, so it cancels in the score.
  auto stats = [&](int dx, int dy, int64_t& cov, int64_t& varI) {
    uint32_t s = 0, q = 0, dot = 0;
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 8; ++j) {
        const uint32_t v = img.at(x + dx - 4 + j, y + dy - 4 + i);
        s += v;
        q += v * v;
        dot += v * patch[8 * i + j];
      }
    }
    cov = int64_t(dot) - int64_t((sp * s) / 64);
    varI = q - (s * s) / 64;
  };
  // The correlation coefficient scaled so that a perfect match gives 128. It is called for offsets
  // with positive covariance, which a flat block or flat patch can't have, so the root is never
  // zero.
  auto scoreAt = [&](int dx, int dy, int32_t minVar) {
    int64_t cov, varI;
    stats(dx, dy, cov, varI);
    if (minVar != 0 && varI <= minVar) return -127;
    const float root = float(std::sqrt(double(float(varI) * float(varP))));
    const float v = float(cov) * 128.0f / root;
    // Rounds halves away from zero: 127.5 becomes 128 and -3.5 becomes -4.
    return int(v > 0 ? v + 0.5f : v - 0.5f);
  };
  auto positive = [&](int dx, int dy) {
    int64_t cov, varI;
    stats(dx, dy, cov, varI);
    return cov > 0;
  };
  bool found = false;
  int bx = 0, by = 0;
  float bestCov2 = 0, bestVar = 0;
  for (int dy = -r; dy <= r; ++dy) {
    for (int dx = -r; dx <= r; ++dx) {
      int64_t cov, varI;
      stats(dx, dy, cov, varI);
      // Squaring below would lose the sign and let an inverted copy of the patch win, so these
      // offsets drop out first.
      if (cov <= 0) continue;
      const float c2 = float(cov) * float(cov);
      // Compares cov² / varI by cross-multiplying, without a division; the patch variance is
      // common to both sides. The strict comparison keeps the first offset in row order on ties.
      // The found flag is needed because with both bests at 0 the test would read 0 > 0.
      if (!found || c2 * bestVar > bestCov2 * float(varI)) {
        found = true;
        bx = dx;
        by = dy;
        bestCov2 = c2;
        bestVar = float(varI);
      }
    }
  }
  if (!found) return {3, 0, 0, 0, kUnset, kUnset};
  m.x = uint16_t(x + bx);
  m.y = uint16_t(y + by);
  m.score = scoreAt(bx, by, minVariance);
  // The winner has positive covariance, so -127 can only mean its block failed the variance limit.
  // Status 5 still reports the position, unlike status 4, which reports zeros.
  if (minVariance != 0 && m.score == -127) {
    m.status = 5;
    return m;
  }
  if (!subPixel) return m;
  // Vertex of the parabola through three neighbouring scores. For 100, 120, 110 the divisor is 480
  // - 420 = 60 and the result 10 / 60, about 0.17 towards the higher neighbour. Equal scores give
  // a divisor of 0 and no shift.
  auto vertex = [&](int l, int c, int rr) {
    const int d = 4 * c - 2 * (l + rr);
    return d == 0 ? 0.0f : float(rr - l) / float(d);
  };
  // Once refinement is asked for, both values become 0 even where the bounds below rule an axis
  // out. The neighbours are scored with a limit of 0, so the marker -127 can't enter the parabola.
  m.subX = m.subY = 0.0f;
  if (-r < bx && bx < r - 1 && positive(bx - 1, by) && positive(bx + 1, by))
    m.subX = vertex(scoreAt(bx - 1, by, 0), m.score, scoreAt(bx + 1, by, 0));
  if (-r < by && by < r - 1 && positive(bx, by - 1) && positive(bx, by + 1))
    m.subY = vertex(scoreAt(bx, by - 1, 0), m.score, scoreAt(bx, by + 1, 0));
  return m;
}

// Noise, optionally box-blurred so that neighbouring offsets correlate too.
void fill(GuardedImage& img, unsigned seed, bool smooth) {
  std::mt19937 rng(seed);
  const int w = int(img.width()), h = int(img.height());
  std::vector<int> noise(size_t(w) * h);
  // The generator's sequence is fixed by the standard and the low byte is taken directly, so a
  // seed gives the same image with any standard library.
  for (int& v : noise) v = int(rng() & 0xFF);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!smooth) {
        img.at(x, y) = uint8_t(noise[size_t(y) * w + x]);
        continue;
      }
      // The mean runs over the neighbours inside the image, so the divisor shrinks at the border:
      // a corner pixel averages 9 values instead of 25.
      int sum = 0, n = 0;
      for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j)
          if (x + j >= 0 && x + j < w && y + i >= 0 && y + i < h) {
            sum += noise[size_t(y + i) * w + x + j];
            ++n;
          }
      img.at(x, y) = uint8_t(sum / n);
    }
  }
}

// Takes the block's top-left corner, not its centre; the matching search position is (left + 4,
// top + 4).
void copyBlock(const GuardedImage& img, int left, int top, uint8_t* patch) {
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) patch[8 * i + j] = img.at(left + j, top + i);
}

// Every search size, positions up to the region's edges, minimum variances that give statuses
// 0, 3, 4 and 5, with and without refinement.
TEST(MatchPatchNcc8x8, MatchesTheModel) {
  GuardedImage img(48, 40, 48);
  for (bool smooth : {false, true}) {
    fill(img, smooth ? 11 : 12, smooth);
    std::mt19937 rng(3);
    for (int searchSize = 1; searchSize <= 11; ++searchSize) {
      // The margin is the search radius plus the 4 pixels a block reaches left of its centre. For
      // size 11 it is 9, so x runs from 9 to 38 in a 48-wide image.
      const int e = searchSize / 2 + 4;
      for (int trial = 0; trial < 12; ++trial) {
        // Patch from somewhere near the search position, perturbed; positions up to the edges.
        const int x = e + int(rng() % (48 - 2 * e)), y = e + int(rng() % (40 - 2 * e));
        uint8_t patch[64];
        copyBlock(img, 4 + int(rng() % 36), 4 + int(rng() % 28), patch);
        for (auto& p : patch) p = uint8_t(std::min<unsigned>(255u, p + unsigned(rng() % 30)));
        // In units of 64 times the variance, uniform noise averages about 350000 and no block
        // exceeds 1040400, so the last limit refuses nearly anything. Blurring over 25 pixels
        // brings blocks down to roughly the two middle limits.
        for (int32_t minVariance : {0, 12000, 20000, 1000000}) {
          for (bool sub : {false, true}) {
            EXPECT_EQ(run(patch, img, x, y, searchSize, minVariance, sub),
                      model(patch, img, x, y, searchSize, minVariance, sub))
                << "size " << searchSize << " at " << x << ", " << y << " minVar "
                << minVariance << " sub " << sub << " smooth " << smooth;
          }
        }
      }
    }
  }
}

TEST(MatchPatchNcc8x8, PlantedPatchIsFoundWithFullScore) {
  GuardedImage img(40, 40, 40);
  fill(img, 5, false);
  for (int searchSize : {5, 7, 10, 11}) {
    uint8_t patch[64];
    // The block is centred at offset (2, -1). For size 5 the radius is 2, so the match lies on the
    // last column of the search.
    const int x = 20, y = 19;
    copyBlock(img, x + 2 - 4, y - 1 - 4, patch);
    const Match m = run(patch, img, x, y, searchSize);
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(m.x, x + 2);
    EXPECT_EQ(m.y, y - 1);
    EXPECT_EQ(m.score, 128) << searchSize;
    // Gain and offset do not change the correlation.
    for (auto& p : patch) p = uint8_t(p / 2 + 60);
    // Halving drops the lowest bit, but that error is tiny beside the noise's contrast, so the
    // score still rounds to 128. The largest value is 127 + 60, so nothing clips.
    EXPECT_EQ(run(patch, img, x, y, searchSize).score, 128);
  }
}

TEST(MatchPatchNcc8x8, EqualCorrelationsGoToTheFirstOffset) {
  GuardedImage img(40, 40, 40);
  fill(img, 6, false);
  uint8_t patch[64];
  // The source block is centred at (7, 7), while the search covers centres 15 to 25. It can't
  // match itself, so just the planted copies compete.
  copyBlock(img, 3, 3, patch);
  const int x = 20, y = 20;
  auto plant = [&](int dx, int dy) {
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) img.at(x + dx - 4 + j, y + dy - 4 + i) = patch[8 * i + j];
  };
  plant(4, 1);
  plant(-4, 1);  // same row: the smaller dx wins
  Match m = run(patch, img, x, y, 11);
  EXPECT_EQ(m.x, x - 4);
  EXPECT_EQ(m.y, y + 1);
  EXPECT_EQ(m.score, 128);
  // These two copies overwrite parts of the earlier ones but don't touch each other: one covers
  // rows 21 to 28, the other rows 12 to 19. Both therefore stay exact and tie.
  plant(-3, 5);
  plant(3, -4);  // the smaller dy wins over the smaller dx
  m = run(patch, img, x, y, 11);
  EXPECT_EQ(m.x, x + 3);
  EXPECT_EQ(m.y, y - 4);
}

TEST(MatchPatchNcc8x8, StatusCodes) {
  GuardedImage img(30, 30, 30);
  fill(img, 7, false);
  uint8_t textured[64], flat[64], corner[64];
  copyBlock(img, 10, 10, textured);
  copyBlock(img, 0, 21, corner);  // offset (-4, 4) from (8, 21): the region's bottom-left block
  std::fill(flat, flat + 64, 90);
  // The faint copy: the textured patch at 1/16 contrast, planted at offset (1, 1).
  GuardedImage faint(30, 30, 30);
  std::fill(faint.data(), faint.data() + 900, 100);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) faint.at(11 + j, 11 + i) = uint8_t(100 + textured[8 * i + j] / 16);
  // Sizes 12 and 19 are refused with 2 although their margins of 10 and 13 would fit around (15,
  // 15), and 20 and above with 1. model() doesn't reproduce these refusals.
  const struct {
    const uint8_t* patch;
    const GuardedImage* image;
    int x, y, size;
    int32_t minVariance;
    Match expected;
  } cases[] = {
      {textured, &img, 15, 15, 20, 0, {1, 0, 0, 0, kUnset, kUnset}},
      {textured, &img, 15, 15, 65535, 0, {1, 0, 0, 0, kUnset, kUnset}},
      {textured, &img, 15, 15, 12, 0, {2, 0, 0, 0, kUnset, kUnset}},
      {textured, &img, 15, 15, 19, 0, {2, 0, 0, 0, kUnset, kUnset}},
      {textured, &img, 7, 15, 9, 0, {2, 0, 0, 0, kUnset, kUnset}},   // x = e - 1
      {textured, &img, 22, 15, 9, 0, {2, 0, 0, 0, kUnset, kUnset}},  // x = width - e
      {textured, &img, 15, 7, 9, 0, {2, 0, 0, 0, kUnset, kUnset}},   // y = e - 1
      {textured, &img, 15, 22, 9, 0, {2, 0, 0, 0, kUnset, kUnset}},  // y = height - e
      {corner, &img, 8, 21, 9, 0, {0, 4, 25, 128, kUnset, kUnset}},  // x = e, y = height - e - 1
      {flat, &img, 15, 15, 5, 0, {3, 0, 0, 0, kUnset, kUnset}},
      {flat, &img, 15, 15, 5, 1, {4, 0, 0, -127, kUnset, kUnset}},
      {textured, &faint, 14, 14, 5, 5000, {5, 15, 15, -127, kUnset, kUnset}},
      {textured, &faint, 14, 14, 5, 0, {0, 15, 15, 128, kUnset, kUnset}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.patch, *c.image, c.x, c.y, c.size, c.minVariance), c.expected)
        << c.x << ", " << c.y << " size " << c.size << " minVar " << c.minVariance;
  }
  // Sizes too small for any region, or negative, refuse every position.
  for (const auto& [width, height] : {std::make_pair(-30, 30), std::make_pair(30, -30),
                                      std::make_pair(30, 5), std::make_pair(2, 30)}) {
    uint16_t bx = 9, by = 9;
    int32_t score = 9;
    EXPECT_EQ(matchPatchNcc8x8(textured, img.data(), width, height, 4, 4, 1, 0, &bx, &by, &score,
                               0, nullptr, nullptr),
              2)
        << width << " x " << height;
    // Unlike status 6, this refusal overwrites the outputs with zeros.
    EXPECT_TRUE(bx == 0 && by == 0 && score == 0);
  }
}

TEST(MatchPatchNcc8x8, BadArgumentsWriteNothing) {
  GuardedImage img(30, 30, 30);
  fill(img, 8, false);
  uint8_t patch[64] = {};
  uint16_t bx = 7, by = 7;
  int32_t score = 7;
  float sx = 7, sy = 7;
  // Each row spoils one argument. The sub-pixel pointers count as bad only when the flag is set.
  const struct Call {
    const uint8_t *patch, *image;
    int32_t width, height;
    uint16_t size;
    uint16_t *bx, *by;
    int32_t* score;
    int32_t subPixel;
    float *sx, *sy;
    int32_t status;
  } calls[] = {
      {nullptr, img.data(), 30, 30, 5, &bx, &by, &score, 0, &sx, &sy, 6},
      {patch, nullptr, 30, 30, 5, &bx, &by, &score, 0, &sx, &sy, 6},
      {patch, img.data(), 30, 30, 5, nullptr, &by, &score, 0, &sx, &sy, 6},
      {patch, img.data(), 30, 30, 5, &bx, nullptr, &score, 0, &sx, &sy, 6},
      {patch, img.data(), 30, 30, 5, &bx, &by, nullptr, 0, &sx, &sy, 6},
      {patch, img.data(), 30, 30, 5, &bx, &by, &score, 1, nullptr, &sy, 6},
      {patch, img.data(), 30, 30, 5, &bx, &by, &score, 1, &sx, nullptr, 6},
      {patch, img.data(), 0, 30, 5, &bx, &by, &score, 0, &sx, &sy, 6},
      {patch, img.data(), 30, 0, 5, &bx, &by, &score, 0, &sx, &sy, 6},
      {patch, img.data(), 30, 30, 0, &bx, &by, &score, 0, &sx, &sy, 6},
  };
  for (const Call& c : calls) {
    EXPECT_EQ(matchPatchNcc8x8(c.patch, c.image, c.width, c.height, 15, 15, c.size, 0, c.bx, c.by,
                               c.score, c.subPixel, c.sx, c.sy),
              c.status);
  }
  EXPECT_TRUE(bx == 7 && by == 7 && score == 7 && sx == 7 && sy == 7);
  // Without the sub-pixel flag its pointers may be null (the flat patch then gives 3).
  EXPECT_EQ(matchPatchNcc8x8(patch, img.data(), 30, 30, 15, 15, 5, 0, &bx, &by, &score, 0,
                             nullptr, nullptr),
            3);
}

TEST(MatchPatchNcc8x8, SubPixelBounds) {
  // A smooth image and a patch a quarter pixel right of and below a block, so both neighbours
  // correlate and the parabola is off-centre. With r = 4, offsets -3 .. 2 are refined, 3 is not.
  GuardedImage img(40, 40, 40);
  fill(img, 9, true);
  const int x = 20, y = 20, r = 4;
  // Each case puts at least one axis on a limit of the refined range: 3 is just outside, -3 and 2
  // are the outermost offsets still refined.
  const struct {
    int dx, dy;
    bool refineX, refineY;
  } cases[] = {{3, -3, false, true}, {-3, 2, true, true}, {2, 3, true, false}};
  for (const auto& c : cases) {
    uint8_t patch[64];
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 8; ++j) {
        const int u = x + c.dx - 4 + j, v = y + c.dy - 4 + i;
        // Weights 3 and 1 shift the content by a quarter pixel; adding 2 rounds to nearest, so 100
        // and 110 give 412 / 4 = 103.
        patch[8 * i + j] = uint8_t((3 * img.at(u, v) + img.at(u + 1, v + 1) + 2) / 4);
      }
    }
    const Match m = run(patch, img, x, y, 2 * r + 1, 0, true);
    ASSERT_EQ(m.status, 0);
    ASSERT_EQ(m.x, x + c.dx);
    ASSERT_EQ(m.y, y + c.dy);
    EXPECT_EQ(m, model(patch, img, x, y, 2 * r + 1, 0, true));
    // An axis outside the bounds yields exactly 0, and the quarter-pixel shift makes a refined one
    // positive, so the sign tells whether refinement ran.
    EXPECT_EQ(m.subX > 0.0f, c.refineX) << m;
    EXPECT_EQ(m.subY > 0.0f, c.refineY) << m;
    EXPECT_LT(std::max(m.subX, m.subY), 0.5f) << m;
  }
}

}  // namespace
}  // namespace kvrn
