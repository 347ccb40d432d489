/*
 * Checks how per-frame ghost maps are built, first by parts and then as a whole. The parts are box
 * sizes and their fixed-point normalisation, the difference and tone tables, and the graph tasks
 * that apply a table, a threshold or a box blur. The end-to-end tests then run computeGhostWeights
 * and expect 0 where a frame agrees with the reference and 255 where it does not. Random images
 * come from fixed seeds, and several expectations are rebuilt with a slow, direct model.
 */
#include "fusion/burst/compute_ghost_weights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/box_kernels.h"
#include "common/task_graph.h"

namespace kvrn {
namespace {

// Both bounds are inclusive. The generator is shared by reference, so an extra call changes the
// images drawn after it in the same test.
cv::Mat randomImage(std::mt19937& rng, int rows, int cols, int lo, int hi) {
  cv::Mat m(rows, cols, CV_8UC1);
  std::uniform_int_distribution<int> d(lo, hi);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) m.at<uint8_t>(y, x) = static_cast<uint8_t>(d(rng));
  }
  return m;
}

// Mirrors an index at the border without repeating the edge pixel: for n = 5, -1 gives 1 and 5
// gives 3. It folds once, so i must lie within n - 1 of the valid range.
int reflect(int i, int n) {
  if (i < 0) return -i;
  if (i >= n) return 2 * (n - 1) - i;
  return i;
}

// Parameters that make every blur a single pixel: the map is the thresholded difference table.
struct Unblurred {
  // A pre-blur ratio of 0 and a huge divisor both bring the box size down to 1 for the small
  // frames used here.
  float centre = 12.0f, width = 2.0f, preBlur = 0.0f, divisor = 1.0e6f;
  uint8_t threshold = 1;
  float maskBlur = 0.0f;
  bool matchBrightness = false, toneCurve = false;
  float adjacent = 1.3f;
};

std::vector<cv::Mat> unblurredMaps(const std::vector<cv::Mat>& frames, int r, const Unblurred& p) {
  std::vector<cv::Mat> maps;
  computeGhostWeights(frames, r, maps, p.centre, p.width, p.preBlur, p.divisor, p.threshold,
                      p.maskBlur, p.matchBrightness, p.toneCurve, p.adjacent);
  return maps;
}

TEST(GhostWeights, BoxSizesAndNormalisation) {
  // Sizes are truncated and then made odd, so that a box has a centre pixel: 1000 / 25 = 40
  // becomes 41, and 1000 x 0.01 = 10 becomes 11.
  const GhostBoxSizes big = ghostBoxSizes(1000, 0.009f, 25.0f, 0.01f);
  EXPECT_EQ(big.preBlur, 9);
  EXPECT_EQ(big.differenceBlur, 41);
  EXPECT_EQ(big.maskBlur, 11);
  const GhostBoxSizes small = ghostBoxSizes(150, 0.009f, 25.0f, 0.01f);
  EXPECT_EQ(small.preBlur, 1);  // 1.35 truncates to 1: no blur
  EXPECT_EQ(small.differenceBlur, 7);
  EXPECT_EQ(small.maskBlur, 1);

  struct Case {
    int area, shift, gain;
  };
  // The gain is 32768 x 2^shift / area, rounded: 32768 / 9 gives 3641, and 1681 with shift 4 gives
  // 524288 / 1681 = 312. Area 1 would need 32768, which is held at 32767.
  for (const Case& c : {Case{9, 0, 3641}, Case{1681, 4, 312}, Case{2, 0, 16384}, Case{121, 0, 271},
                        Case{128, 1, 512}, Case{1, 0, 32767}}) {
    const BoxNormalisation n = boxNormalisation(c.area);
    EXPECT_EQ(n.shift, c.shift) << c.area;
    EXPECT_EQ(n.gain, c.gain) << c.area;
  }
}

TEST(GhostWeights, DifferenceTable) {
  uint8_t table[256];
  makeGhostDifferenceTable(12.0f, 2.0f, 1.0f, table);
  // An S-curve that passes half scale at the centre, 12. With the monotone check below, the entry
  // at 25 also fixes all later ones at 255.
  const int worked[][2] = {{0, 0},    {2, 1},    {4, 4},    {8, 30},   {12, 127},
                           {16, 225}, {20, 250}, {24, 254}, {25, 255}, {255, 255}};
  for (const auto& w : worked) EXPECT_EQ(table[w[0]], w[1]) << "L(" << w[0] << ")";
  for (int j = 1; j < 256; ++j) EXPECT_GE(table[j], table[j - 1]);

  uint8_t adjacent[256];
  makeGhostDifferenceTable(12.0f, 2.0f, 1.3f, adjacent);
  // The scale stretches the difference before the lookup: 10 x 1.3 reads entry 13.
  EXPECT_EQ(adjacent[10], table[13]);
  EXPECT_EQ(adjacent[255], 255);  // 331 is clamped to the last entry
}

TEST(GhostWeights, ToneTable) {
  uint8_t out[256];
  makeGhostToneLut(out, false, 0.0f);
  for (int j = 0; j < 256; ++j) EXPECT_EQ(out[j], j);
  // Without the curve the table is the code plus the rounded offset, clamped to 0..255.
  makeGhostToneLut(out, false, 2.5f);  // halves round to even: +2
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[253], 255);
  EXPECT_EQ(out[255], 255);
  makeGhostToneLut(out, false, -3.5f);  // -4
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[10], 6);
  makeGhostToneLut(out, true, 0.0f);
  // The curve lifts dark codes strongly (16 to 39), and the lift is gone by 233.
  const int curve[][2] = {{0, 0}, {1, 3}, {7, 18}, {16, 39}, {128, 131}, {233, 233}, {255, 255}};
  for (const auto& c : curve) EXPECT_EQ(out[c[0]], c[1]);
  // The offset moves the lookup position, not the result: 0 + 10 would give 10 if it were added
  // afterwards.
  makeGhostToneLut(out, true, 10.0f);
  EXPECT_EQ(out[0], 25);  // base[10]
}

TEST(GhostWeights, ToneTaskAppliesTheCompactForm) {
  // The curve's first knot (0 .. 18) has slope 21, so codes 0..7 read 0, 3, 5, 8, 11, 13, 16, 18
  // where the table holds 0, 3, 5, 8, 10, 13, 15, 18.
  cv::Mat codes(1, 8, CV_8UC1);
  for (int x = 0; x < 8; ++x) codes.at<uint8_t>(0, x) = static_cast<uint8_t>(x);
  uint8_t table[256];
  makeGhostToneLut(table, true, 0.0f);
  cv::Mat toned;
  TaskGraph graph;
  addGhostLutTask(graph, codes, table, toned);
  runTaskGraph(graph);
  // These values fit a slope of 21 eighths with rounding: code 4 gives 4 x 21 / 8 = 10.5, read as
  // 11, where the table itself has 10.
  const cv::Mat expected = (cv::Mat_<uint8_t>(1, 8) << 0, 3, 5, 8, 11, 13, 16, 18);
  EXPECT_EQ(cv::norm(toned, expected, cv::NORM_INF), 0);
}

TEST(GhostWeights, ThresholdTaskMarksValuesAboveIt) {
  // The value equal to the threshold, 30, stays unmarked; 31 is the first that is marked.
  const cv::Mat values = (cv::Mat_<uint8_t>(2, 3) << 0, 29, 30, 31, 200, 255);
  cv::Mat mask;
  TaskGraph graph;
  addThresholdTask(graph, values, 30, mask);
  runTaskGraph(graph);
  const cv::Mat expected = (cv::Mat_<uint8_t>(2, 3) << 0, 0, 0, 255, 255, 255);
  EXPECT_EQ(cv::norm(mask, expected, cv::NORM_INF), 0);
}

// The blur is the Q15 mean of the exact reflected box sums, byte for byte.
TEST(GhostWeights, BoxBlurIsTheReflectedMean) {
  struct Case {
    int rows, cols, k;
  };
  // Many bands of rows, a last band cut short, then boxes as large as the image in one or both
  // directions, and one that shrinks to it.
  const Case cases[] = {{200, 37, 9}, {300, 53, 41}, {13, 17, 3}, {64, 70, 41},
                        {9, 50, 9},   {5, 5, 5},     {1, 30, 1},  {6, 11, 9}};
  std::mt19937 rng(9);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " k " << c.k);
    const cv::Mat source = randomImage(rng, c.rows, c.cols, 0, 255);
    cv::Mat image;
    TaskGraph graph;
    addBoxBlurTask(graph, source, c.k, image);
    runTaskGraph(graph);
    ASSERT_EQ(image.size(), source.size());
    // The box shrinks to the largest odd size that fits: k = 9 on 6 rows and 11 columns becomes 5
    // high and 9 wide. This also keeps reflect() within its single fold.
    const int kw = std::min(c.k, c.cols % 2 == 1 ? c.cols : c.cols - 1);
    const int kh = std::min(c.k, c.rows % 2 == 1 ? c.rows : c.rows - 1);
    if (kw * kh < 2) {
      EXPECT_EQ(cv::norm(image, source, cv::NORM_INF), 0);  // nothing to average: a copy
      continue;
    }
    const BoxNormalisation norm = boxNormalisation(kw * kh);
    for (int y = 0; y < c.rows; ++y) {
      std::vector<uint32_t> sums(c.cols);
      for (int x = 0; x < c.cols; ++x) {
        // Integer division truncates towards zero, so a height of 9 runs from -4 to 4.
        for (int dy = -kh / 2; dy <= kh / 2; ++dy) {
          for (int dx = -kw / 2; dx <= kw / 2; ++dx) {
            sums[x] += source.at<uint8_t>(reflect(y + dy, c.rows), reflect(x + dx, c.cols));
          }
        }
      }
      std::vector<uint8_t> expected(c.cols);
      // Uses the library's own scaling step, so rounding is shared and the comparison is about the
      // sums, the border and the box size.
      shiftGainToU8(sums.data(), c.cols, norm.gain, norm.shift, expected.data());
      for (int x = 0; x < c.cols; ++x) {
        ASSERT_EQ(image.at<uint8_t>(y, x), expected[x]) << "at " << x << "," << y;
      }
    }
  }
  // A flat image must survive the fixed-point gain: 121 x 77 = 9317, and 9317 x 271 / 32768 is
  // 77.05.
  cv::Mat constant(30, 45, CV_8UC1, cv::Scalar(77));
  cv::Mat blurred;
  TaskGraph graph;
  addBoxBlurTask(graph, constant, 11, blurred);
  runTaskGraph(graph);
  EXPECT_EQ(cv::countNonZero(blurred != 77), 0);
}

TEST(GhostWeights, UnblurredMapIsTheThresholdedDifferenceTable) {
  std::mt19937 rng(1);
  const cv::Mat reference = randomImage(rng, 12, 21, 0, 255);
  // Clones are needed because cv::Mat copies share pixels, and the noise below is added in place.
  std::vector<cv::Mat> frames = {reference, reference.clone(), reference.clone(),
                                 reference.clone()};
  for (int f = 1; f < 4; ++f) {
    cv::Mat noise = randomImage(rng, 12, 21, 0, 40);
    cv::add(frames[f], noise, frames[f]);
  }
  Unblurred p;
  p.threshold = 30;
  // Frame 1 is the reference, so frames 0 and 2 are its neighbours and use the adjacent scale,
  // while frame 3, two steps away, uses 1.0.
  const std::vector<cv::Mat> maps = unblurredMaps(frames, 1, p);
  ASSERT_EQ(maps.size(), 4u);
  EXPECT_EQ(cv::countNonZero(maps[1]), 0);
  for (int f : {0, 2, 3}) {
    uint8_t table[256];
    makeGhostDifferenceTable(p.centre, p.width, f == 3 ? 1.0f : p.adjacent, table);
    cv::Mat expected(12, 21, CV_8UC1);
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 21; ++x) {
        const int d = std::abs(frames[f].at<uint8_t>(y, x) - frames[1].at<uint8_t>(y, x));
        // Strictly above: for frame 3 a difference of 8 looks up 30 and stays 0.
        expected.at<uint8_t>(y, x) = table[d] > p.threshold ? 255 : 0;
      }
    }
    EXPECT_EQ(cv::norm(maps[f], expected, cv::NORM_INF), 0) << "frame " << f;
  }
}

TEST(GhostWeights, AgreeingFramesGetZeroMaps) {
  std::mt19937 rng(2);
  const cv::Mat reference = randomImage(rng, 60, 80, 20, 230);
  cv::Mat darker;
  // Codes start at 20, so subtracting 10 never saturates and the offset is the same at every
  // pixel.
  cv::subtract(reference, cv::Scalar(10), darker);
  for (bool curve : {false, true}) {
    for (bool match : {false, true}) {
      SCOPED_TRACE(testing::Message() << "curve " << curve << " match " << match);
      std::vector<cv::Mat> maps;
      computeGhostWeights({reference, reference.clone()}, 0, maps, 12.0f, 2.0f, 0.009f, 25.0f, 1,
                          0.01f, match, curve, 1.3f);
      ASSERT_EQ(maps.size(), 2u);
      EXPECT_EQ(cv::countNonZero(maps[0]) + cv::countNonZero(maps[1]), 0);
    }
  }
  // Ten levels darker everywhere: brightness matching looks it up ten entries higher.
  std::vector<cv::Mat> maps;
  computeGhostWeights({reference, darker}, 0, maps, 12.0f, 2.0f, 0.009f, 25.0f, 1, 0.01f, true,
                      true, 1.3f);
  EXPECT_EQ(cv::countNonZero(maps[1]), 0);
  std::vector<cv::Mat> single;
  computeGhostWeights({reference}, 0, single, 12.0f, 2.0f, 0.009f, 25.0f, 1, 0.01f, true, true,
                      1.3f);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(cv::countNonZero(single[0]), 0);
}

TEST(GhostWeights, MovedSquareIsMarked) {
  std::mt19937 rng(4);
  const cv::Mat reference = randomImage(rng, 200, 250, 60, 70);
  cv::Mat frame = reference.clone();
  // The square differs from its surroundings by at least 150, far up the flat end of the
  // difference curve.
  frame(cv::Rect(100, 80, 30, 30)).setTo(220);
  std::vector<cv::Mat> maps;
  computeGhostWeights({reference, frame}, 0, maps, 12.0f, 2.0f, 0.009f, 25.0f, 1, 0.01f, false,
                      true, 1.3f);
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(cv::countNonZero(maps[1](cv::Rect(100, 80, 30, 30)) != 255), 0);
  // The two quiet regions lie 40 pixels left of the square and 40 rows below it, so they also
  // bound how far the blurs may spread a mark.
  EXPECT_EQ(cv::countNonZero(maps[1](cv::Rect(0, 0, 60, 200))), 0);
  EXPECT_EQ(cv::countNonZero(maps[1](cv::Rect(0, 150, 250, 50))), 0);
}

TEST(GhostWeights, OddInputHasADefinedOutcome) {
  const cv::Mat reference(8, 8, CV_8UC1, cv::Scalar(50));
  const Unblurred p;
  const std::vector<cv::Mat> maps =
      unblurredMaps({reference, cv::Mat(8, 6, CV_8UC1, cv::Scalar(50))}, 0, p);
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(cv::countNonZero(maps[1] != 255), 0);  // another size never takes part
  // A reference index outside the burst, past the end or negative, yields no maps at all.
  EXPECT_TRUE(unblurredMaps({reference}, 1, p).empty());
  EXPECT_TRUE(unblurredMaps({reference}, -1, p).empty());
  // Blurs far larger than a 2 x 3 frame shrink to it.
  std::vector<cv::Mat> tiny;
  // Both frames are flat, so blurring cannot change them, and their difference of 191 must still
  // mark all six pixels.
  computeGhostWeights(
      {cv::Mat(2, 3, CV_8UC1, cv::Scalar(9)), cv::Mat(2, 3, CV_8UC1, cv::Scalar(200))}, 0, tiny,
      12.0f, 2.0f, 5.0f, 0.01f, 1, 5.0f, false, false, 1.3f);
  ASSERT_EQ(tiny.size(), 2u);
  EXPECT_EQ(cv::countNonZero(tiny[1] != 255), 0);
}

}  // namespace
}  // namespace kvrn
