/*
 * Checks the edge-aware filter byte for byte against a slow scalar model, then pins down its
 * contracts on constant input, in-place calls, iteration counts, unusable sizes and repeated runs.
 * In the model, pixel differences become weights through a compacted exponential table, and the
 * weights drive recursive passes over overlapping tiles, each of which supplies the output pixels
 * it owns. Painted scenes, some in guarded buffers, feed both sides, and a maximum difference of
 * zero is the pass mark. Two tests go below the filter and step the lane tasks by hand, where a
 * guide row has to be written before the weight row that reads it.
 */
#include "enhance/edge_filter/edge_aware_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "common/lut_kernels.h"
#include "enhance/edge_filter/chroma_lane_tasks.h"
#include "enhance/edge_filter/edge_weight_task.h"
#include "enhance/edge_filter/lane_layout.h"
#include "enhance/edge_filter/luma_lane_tasks.h"
#include "support/guarded_image.h"

namespace kvrn {
namespace {

using test::GuardedImage;

// ---- A scalar model of the whole filter, tile by tile on plain arrays ------------------------

struct CompactExp {
  // The curve is cut into 32 runs of eight codes: the value at the start of each run, and in
  // slopes the change across the whole run.
  uint8_t values[32];
  int8_t slopes[32];
  CompactExp() {
    uint8_t table[256];
    expWeightTable(table);
    compactLut256(table, values, slopes);
  }
  // Interpolates within a run and rounds to nearest. A start of 200 with slope -5, three codes in,
  // gives (1600 - 15 + 4) >> 3 = 198. The clamp holds the result in a byte when a slope carries it
  // past either end.
  int at(int code) const {
    const int v = (values[code >> 3] * 8 + slopes[code >> 3] * (code & 7) + 4) >> 3;
    return std::clamp(v, 0, 255);
  }
};

// Turns a pixel difference d into a weight from 0 to 255 that halves for every 256 of distance.
// The low byte of the distance picks a point on the curve and the high byte is a rounded right
// shift. A distance of 384 whose curve value is 181 gives (181 + 1) >> 1 = 91.
int weightModel(const CompactExp& exp, EdgeWeightConstants k, int d, int guide, bool guided) {
  int dist = std::min(k.e + k.f * d, 65535);
  // Scales the distance by guide / 256, after capping it to the signed 16-bit range. Guide 128
  // turns distance 512 into 256, and guide 0 turns any distance into 0, so a dark guide smooths
  // hardest.
  if (guided) dist = (guide * 128 * std::min(dist, 32767) + 16384) >> 15;
  const int v = exp.at(dist & 255);
  // Capping the shift at 10 loses nothing: from a shift of 9 on, even 255 rounds to zero, as (255
  // + 256) >> 9 is 0.
  const int s = std::min(dist >> 8, 10);
  return s == 0 ? v : (v + (1 << (s - 1))) >> s;
}

// Computes w * d / 256 to the nearest integer with halves going up, also for negative d. C++
// division truncates toward zero, so the negative branch builds the floor by hand: w 128 gives 2
// for d = 3 and -1 for d = -3.
int step(int w, int d) {
  const int p = w * d + 128;
  return p >= 0 ? p / 256 : -((-p + 255) / 256);
}

// Each tile runs the domain-transform recursion on its own copy of its pixels; each output
// pixel comes from the tile that owns it.
cv::Mat modelFilter(const cv::Mat& edge, const cv::Mat& values, const cv::Mat& guide,
                    double spatialSigma, double rangeSigma, int iterations) {
  const bool chroma = values.channels() == 2;
  const LaneLayout l = chroma ? chromaLaneLayout(values.cols, values.rows)
                              : lumaLaneLayout(values.cols, values.rows);
  // The iteration count goes into the constants as well as into the loop below, so changing it
  // alters the first pass's weights too.
  const EdgeWeightConstants k = edgeWeightConstants(iterations, spatialSigma, rangeSigma);
  const CompactExp exp;
  const int strips = chroma ? 2 : 4, channels = values.channels();
  const int tw = l.elements, th = l.rows;
  // A chroma pixel takes its edge value from the even luma position, without averaging. The edge
  // image must therefore reach 2 * (rows - 1) and 2 * (cols - 1) of the chroma plane.
  auto edgeAt = [&](int y, int x) {
    return chroma ? edge.at<uint8_t>(2 * y, 2 * x) : edge.at<uint8_t>(y, x);
  };
  auto guideAt = [&](int y, int x) {
    if (guide.empty()) return 0;
    // The guide has a quarter of the luma size in each direction, hence half the chroma size. The
    // int braces give both returns of the lambda one type.
    return int{chroma ? guide.at<uint8_t>(y / 2, x / 2) : guide.at<uint8_t>(y / 4, x / 4)};
  };
  cv::Mat out = values.clone();
  for (int v = 0; v < 2; ++v) {
    for (int s = 0; s < strips; ++s) {
      const int y0 = l.rowOffsets[v], x0 = l.columnOffsets[s];
      // Weight j joins pixels j and j + 1, and a vertical weight joins rows r and r + 1. The last
      // column of hw and the last row of vw have no neighbour, stay zero and are not read.
      std::vector<int> hw(static_cast<size_t>(th * tw)), vw(hw.size());
      for (int r = 0; r < th; ++r) {
        for (int j = 0; j < tw; ++j) {
          const int y = y0 + r, x = x0 + j, e = edgeAt(y, x);
          if (j + 1 < tw)
            hw[r * tw + j] =
                weightModel(exp, k, std::abs(e - edgeAt(y, x + 1)), guideAt(y, x), !guide.empty());
          if (r + 1 < th)
            vw[r * tw + j] =
                weightModel(exp, k, std::abs(e - edgeAt(y + 1, x)), guideAt(y, x), !guide.empty());
        }
      }
      for (int c = 0; c < channels; ++c) {
        // Pixels carry seven fractional bits through all passes, so rounding to a byte happens
        // once, at the end. Reading from values rather than out keeps a tile from seeing its
        // neighbours' results.
        std::vector<int> px(static_cast<size_t>(th * tw));
        for (int r = 0; r < th; ++r)
          for (int j = 0; j < tw; ++j)
            px[r * tw + j] = values.ptr<uint8_t>(y0 + r)[(x0 + j) * channels + c] * 128;
        // Squaring below works in place, so each channel starts from a fresh copy of the tile's
        // weights.
        std::vector<int> h = hw, vv = vw;
        for (int it = 1; it <= iterations; ++it) {
          if (it > 1) {
            // Each later pass squares the weights, which narrows the blur. Even the largest weight
            // dies out: 255, 254, 252, 248, 240, 225, 198, 153, 91, 32, 4, then 0 at the twelfth
            // pass.
            for (int& w : h) w = (w * w + 128) >> 8;
            for (int& w : vv) w = (w * w + 128) >> 8;
          }
          for (int r = 0; r < th; ++r) {
            int* x = &px[r * tw];
            const int* w = &h[r * tw];
            // Recursive: x[j - 1] already holds its new value, so one sweep can carry a pixel's
            // influence across the whole tile. The sweep back does the same from the right, and
            // the vertical pair then works on the horizontal result. Swapping any of these sweeps
            // would change the bytes.
            for (int j = 1; j < tw; ++j) x[j] += step(w[j - 1], x[j - 1] - x[j]);
            for (int j = tw - 2; j >= 0; --j) x[j] += step(w[j], x[j + 1] - x[j]);
          }
          for (int r = 1; r < th; ++r)
            for (int j = 0; j < tw; ++j)
              px[r * tw + j] += step(vv[(r - 1) * tw + j], px[(r - 1) * tw + j] - px[r * tw + j]);
          for (int r = th - 2; r >= 0; --r)
            for (int j = 0; j < tw; ++j)
              px[r * tw + j] += step(vv[r * tw + j], px[(r + 1) * tw + j] - px[r * tw + j]);
        }
        // Tiles overlap, but the split row and split columns divide the image between them without
        // overlap. Subtracting y0 and x0 turns an image position into one inside the tile, and
        // adding 64 before the shift rounds the seven fractional bits away.
        const int yBegin = v == 0 ? 0 : l.splitRow, yEnd = v == 0 ? l.splitRow : values.rows;
        const int xBegin = l.splitColumns[s];
        const int xEnd = s == strips - 1 ? values.cols : l.splitColumns[s + 1];
        for (int y = yBegin; y < yEnd; ++y)
          for (int x = xBegin; x < xEnd; ++x)
            out.ptr<uint8_t>(y)[x * channels + c] = static_cast<uint8_t>(
                std::clamp((px[(y - y0) * tw + (x - x0)] + 64) >> 7, 0, 255));
      }
    }
  }
  return out;
}

// ---- Inputs ---------------------------------------------------------------------------------

// An image over a buffer that ends right before an inaccessible page, filled as asked.
struct GuardedPlane {
  GuardedPlane(int rows, int cols, int type, int pad)
      : image(static_cast<size_t>(cols * CV_ELEM_SIZE(type)), static_cast<size_t>(rows),
              static_cast<size_t>(cols * CV_ELEM_SIZE(type) + pad)),
        mat(rows, cols, type, image.data(), image.stride()) {}
  // Declared before mat because members are initialised in declaration order and mat points into
  // this buffer without owning it.
  GuardedImage image;
  cv::Mat mat;
};

// Flat patches with steps between them plus noise: edges for the weights to keep.
void paintScene(cv::Mat& m, std::mt19937& rng, int noise) {
  // Levels stay 20 away from the black end and the white end, so noise of up to 20 is not clipped.
  // Every channel shares the patch level but draws its own jitter.
  std::uniform_int_distribution<int> level(20, 235), jitter(-noise, noise);
  const int a = level(rng), b = level(rng), c = level(rng);
  for (int y = 0; y < m.rows; ++y) {
    uint8_t* p = m.ptr<uint8_t>(y);
    for (int i = 0; i < m.cols * m.channels(); ++i) {
      const int x = i / m.channels();
      const int base = x < m.cols / 3 ? a : (y < m.rows / 2 ? b : c);
      p[i] = static_cast<uint8_t>(std::clamp(base + jitter(rng), 0, 255));
    }
  }
}

// One run of the model comparison. Each sigma pair holds the spatial sigma first and the range
// sigma second.
struct FilterCase {
  const char* name;
  int width, height;  // luma
  bool chroma, guide, flatEdge;
  int iterations;
  double lumaSigmas[2], chromaSigmas[2];
};

// Found by GoogleTest through the type's namespace, so a failure shows the case name instead of
// raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class EdgeAwareFilterModel : public ::testing::TestWithParam<FilterCase> {};

TEST_P(EdgeAwareFilterModel, LanesMatchTheScalarModel) {
  const FilterCase& c = GetParam();
  // The seed comes from the size, so a case's painted planes do not depend on which other tests
  // ran. The unequal paddings below give the planes strides that differ from their row lengths.
  std::mt19937 rng(static_cast<uint32_t>(c.width * 1000 + c.height));
  const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
  GuardedPlane edge(c.height, c.width, CV_8UC1, 3), luma(c.height, c.width, CV_8UC1, 5);
  GuardedPlane chroma(ch, cw, CV_8UC2, 1);
  GuardedPlane guide((c.height + 3) / 4, (c.width + 3) / 4, CV_8UC1, 0);
  paintScene(luma.mat, rng, 20);
  paintScene(chroma.mat, rng, 20);
  if (c.flatEdge) {
    edge.mat.setTo(77);
  } else {
    paintScene(edge.mat, rng, 6);
  }
  cv::randu(guide.mat, 0, 256);
  const cv::Mat guideMat = c.guide ? guide.mat : cv::Mat();

  EdgeAwareFilter filter;
  cv::Mat lumaOut, chromaOut;
  filter.apply(edge.mat, luma.mat, c.chroma ? chroma.mat : cv::Mat(),
               lumaOut, chromaOut, c.lumaSigmas[0], c.lumaSigmas[1], c.chromaSigmas[0],
               c.chromaSigmas[1], guideMat, c.iterations);

  // The filter raises sigmas below 1 to 1 and the model does not, so the floor is applied here:
  // the pair 0 and 0.5 is modelled as 1 and 1.
  const cv::Mat expected = modelFilter(edge.mat, luma.mat, guideMat, std::max(c.lumaSigmas[0], 1.0),
                                       std::max(c.lumaSigmas[1], 1.0), c.iterations);
  EXPECT_EQ(cv::norm(lumaOut, expected, cv::NORM_INF), 0) << "luma";
  // Guards against a case in which filter and model agree merely because neither changed anything.
  EXPECT_GT(cv::norm(lumaOut, luma.mat, cv::NORM_L1), 0) << "the luma was filtered";
  if (c.chroma) {
    const cv::Mat expectedChroma =
        modelFilter(edge.mat, chroma.mat, guideMat, std::max(c.chromaSigmas[0], 1.0),
                    std::max(c.chromaSigmas[1], 1.0), c.iterations);
    EXPECT_EQ(cv::norm(chromaOut, expectedChroma, cv::NORM_INF), 0) << "chroma";
  } else {
    EXPECT_TRUE(chromaOut.empty()) << "no chroma output without chroma";
  }
}

// A flat edge image makes every difference zero, so without a guide all weights are equal. The
// chroma sigmas of a case without chroma have no effect.
const FilterCase kFilterCases[] = {
    {"Smallest", 48, 24, true, false, false, 1, {4, 30}, {3, 20}},
    {"GuidedThreeIterations", 64, 40, true, true, false, 3, {6, 25}, {4, 15}},
    {"FlatEdgeIsAPlainBlur", 64, 40, false, false, true, 3, {8, 10}, {0, 0}},
    {"SigmasAtTheirFloor", 52, 28, true, true, false, 3, {0, 0.5}, {1, 0}},
    // Widths of every residue mod 4 and odd heights of both kinds (K 6 and 7).
    {"WidthOneMod4", 61, 43, true, true, false, 2, {5, 20}, {5, 20}},
    {"WidthThreeMod4", 63, 45, true, true, false, 3, {5, 20}, {5, 20}},
    {"WidthTwoMod4", 66, 41, true, false, false, 1, {5, 20}, {5, 20}},
    // Iterations past the point where every weight has squared to zero.
    {"ManyIterations", 56, 32, true, true, false, 13, {30, 90}, {30, 90}},
    {"TallerThanAWindow", 48, 120, true, true, false, 3, {9, 40}, {9, 40}},
};

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EdgeAwareFilterModel, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Worked values and contracts ------------------------------------------------------------

TEST(EdgeAwareFilter, ExpWeightTableEntries) {
  uint8_t table[256];
  expWeightTable(table);
  const int entries[][2] = {{0, 255}, {1, 255}, {2, 255}, {3, 254}, {128, 181}, {255, 128}};
  for (const auto& e : entries) EXPECT_EQ(table[e[0]], e[1]) << "entry " << e[0];
}

// With equal neighbours each step is (0 + 128) / 256 = 0, whatever the weight, so no rounding
// drift is allowed. The two chroma channels hold different values, which would expose a mix-up
// between them.
TEST(EdgeAwareFilter, ConstantPlanesComeBackUnchanged) {
  std::mt19937 rng(5);
  for (int value : {0, 1, 128, 254, 255}) {
    cv::Mat edge(40, 64, CV_8UC1), guide(10, 16, CV_8UC1);
    paintScene(edge, rng, 30);
    cv::randu(guide, 0, 256);
    const cv::Mat luma(40, 64, CV_8UC1, cv::Scalar(value));
    const cv::Mat chroma(20, 32, CV_8UC2, cv::Scalar(value, 255 - value));
    cv::Mat lumaOut, chromaOut;
    EdgeAwareFilter().apply(edge, luma, chroma, lumaOut, chromaOut, 50, 5, 50, 5, guide, 3);
    EXPECT_EQ(cv::norm(lumaOut, luma, cv::NORM_INF), 0) << value;
    EXPECT_EQ(cv::norm(chromaOut, chroma, cv::NORM_INF), 0) << value;
  }
}

TEST(EdgeAwareFilter, InPlaceEqualsSeparateOutputs) {
  std::mt19937 rng(6);
  cv::Mat edge(44, 72, CV_8UC1), luma(44, 72, CV_8UC1), chroma(22, 36, CV_8UC2),
      guide(11, 18, CV_8UC1);
  paintScene(edge, rng, 5);
  paintScene(luma, rng, 25);
  paintScene(chroma, rng, 25);
  cv::randu(guide, 0, 256);
  EdgeAwareFilter filter;
  cv::Mat lumaOut, chromaOut;
  filter.apply(edge, luma, chroma, lumaOut, chromaOut, 7, 20, 5, 15, guide, 3);
  // The same object again, its planes now reused from the first call.
  filter.apply(edge, luma, chroma, luma, chroma, 7, 20, 5, 15, guide, 3);
  EXPECT_EQ(cv::norm(luma, lumaOut, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(chroma, chromaOut, cv::NORM_INF), 0);
}

TEST(EdgeAwareFilter, WithoutChromaOnlyTheLumaChanges) {
  std::mt19937 rng(7);
  cv::Mat edge(40, 64, CV_8UC1), luma(40, 64, CV_8UC1);
  paintScene(edge, rng, 5);
  paintScene(luma, rng, 25);
  // Filled beforehand with a value pair that must survive, to show that an absent chroma input
  // leaves an existing output alone.
  cv::Mat chromaOut(20, 32, CV_8UC2, cv::Scalar(9, 99));
  const cv::Mat before = chromaOut.clone();
  cv::Mat lumaOut;
  EdgeAwareFilter().apply(edge, luma, cv::noArray(), lumaOut, chromaOut, 6, 20, 0, 0,
                          cv::noArray(), 3);
  EXPECT_EQ(cv::norm(lumaOut, modelFilter(edge, luma, cv::Mat(), 6, 20, 3), cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(chromaOut, before, cv::NORM_INF), 0);
}

// Whatever the count, the passes stop once every weight is zero, and huge counts return.
TEST(EdgeAwareFilter, IterationCountsAreBounded) {
  std::mt19937 rng(8);
  cv::Mat edge(40, 64, CV_8UC1), luma(40, 64, CV_8UC1);
  paintScene(edge, rng, 5);
  paintScene(luma, rng, 25);
  cv::Mat many, most, none, one;
  EdgeAwareFilter filter;
  // The scalar model would loop INT_MAX times, so the huge count is compared with 64 passes, well
  // beyond the twelfth, where even a weight of 255 has become zero.
  filter.apply(edge, luma, cv::noArray(), many, cv::noArray(), 200, 200, 0, 0, cv::noArray(),
               INT_MAX);
  filter.apply(edge, luma, cv::noArray(), most, cv::noArray(), 200, 200, 0, 0, cv::noArray(), 64);
  EXPECT_EQ(cv::norm(many, most, cv::NORM_INF), 0);
  // A count below one behaves as one pass.
  filter.apply(edge, luma, cv::noArray(), none, cv::noArray(), 6, 20, 0, 0, cv::noArray(), -5);
  filter.apply(edge, luma, cv::noArray(), one, cv::noArray(), 6, 20, 0, 0, cv::noArray(), 1);
  EXPECT_EQ(cv::norm(none, one, cv::NORM_INF), 0);
}

// Outside the layout's domain a stage copies its values: every read stays inside the planes
// (guarded), and what cannot be filtered is passed on as it came.
TEST(EdgeAwareFilter, UnfilterableStagesCopyTheirValues) {
  // Sizes sit just past a limit. Width 44 gives four strips of 11, while the 48 used elsewhere
  // gives 12 and is filtered. A guide 15 wide lacks column 63 / 4 = 15. An edge image 66 wide does
  // not match the luma but still covers the chroma, so the two stages are judged separately.
  const struct {
    const char* what;
    int width, height, chromaWidth, chromaHeight, guideWidth, guideHeight, edgeWidth;
    bool lumaFiltered, chromaFiltered;
  } cases[] = {
      {"luma strips under 2K", 44, 24, 22, 12, 11, 6, 44, false, true},
      {"luma halves under K", 64, 11, 32, 6, 16, 3, 64, false, false},
      {"chroma tiles under K", 48, 24, 11, 12, 12, 6, 48, true, false},
      {"chroma larger than half the edge image", 48, 24, 25, 12, 12, 6, 48, true, false},
      {"guide too narrow", 64, 40, 32, 20, 15, 10, 64, false, false},
      {"guide too short", 64, 40, 32, 20, 16, 9, 64, false, false},
      {"edge image of another size", 64, 40, 32, 20, 16, 10, 66, false, true},
  };
  std::mt19937 rng(9);
  for (const auto& c : cases) {
    GuardedPlane edge(c.height, c.edgeWidth, CV_8UC1, 0), luma(c.height, c.width, CV_8UC1, 0);
    GuardedPlane chroma(c.chromaHeight, c.chromaWidth, CV_8UC2, 0);
    GuardedPlane guide(c.guideHeight, c.guideWidth, CV_8UC1, 0);
    paintScene(edge.mat, rng, 10);
    paintScene(luma.mat, rng, 30);
    paintScene(chroma.mat, rng, 30);
    guide.mat.setTo(200);
    cv::Mat lumaOut, chromaOut;
    EdgeAwareFilter().apply(edge.mat, luma.mat, chroma.mat, lumaOut, chromaOut, 6, 30, 6, 30,
                            guide.mat, 2);
    // Any changed pixel counts as filtered; the scene noise makes sure that a filter which runs
    // leaves a trace.
    EXPECT_EQ(cv::norm(lumaOut, luma.mat, cv::NORM_INF) > 0, c.lumaFiltered) << c.what;
    EXPECT_EQ(cv::norm(chromaOut, chroma.mat, cv::NORM_INF) > 0, c.chromaFiltered) << c.what;
  }
}

// The guide lanes are written far ahead of the weight tasks that read them; a schedule that
// runs the guide task to its end before any reader starts must give the same weights as one
// that hands the rows over one at a time.
TEST(EdgeAwareFilter, GuideRowsSurviveAGuideTaskRunningFarAhead) {
  std::mt19937 rng(10);
  const int w = 48, h = 200;  // 106 lane rows
  cv::Mat edge(h, w, CV_8UC1), guide(h / 4, w / 4, CV_8UC1);
  paintScene(edge, rng, 20);
  cv::randu(guide, 0, 256);
  const LaneLayout l = lumaLaneLayout(w, h);
  // The early guide run must lead its readers by a long way, or the two schedules would hardly
  // differ.
  ASSERT_GT(l.rows, 100);
  const CompactExp exp;

  auto weights = [&](bool guideFirst) {
    cv::Mat guideLanes, horizontal, vertical;
    reuseLanePlane(guideLanes, l.rows, l.elements, kLaneValueType);
    // Weights lie between neighbours, so the horizontal plane is one element narrower and the
    // vertical plane one row shorter than the lanes.
    reuseLanePlane(horizontal, l.rows, l.elements - 1, kLaneWeightType);
    reuseLanePlane(vertical, l.rows - 1, l.elements, kLaneWeightType);
    LumaGuideLanesTask guideTask(guide, guideLanes, l);
    LumaVerticalDiffTask verticalDiff(edge, vertical, l);
    // Works in place: the difference task fills a row of this plane and the weight task then
    // replaces it with weights, so the two must run in that order for each row.
    EdgeWeightTask verticalWeight(vertical, exp.values, exp.slopes, 3, 4, 20, guideLanes);
    LumaHorizontalDiffTask horizontalDiff(edge, horizontal, l);
    EdgeWeightTask horizontalWeight(horizontal, exp.values, exp.slopes, 3, 4, 20, guideLanes);
    if (guideFirst) {
      for (int t = 0; t < l.rows; ++t) guideTask.processRow(t);
    }
    for (int t = 0; t < l.rows; ++t) {
      if (!guideFirst) guideTask.processRow(t);
      if (t + 1 < l.rows) {
        verticalDiff.processRow(t);
        verticalWeight.processRow(t);
      }
      horizontalDiff.processRow(t);
      horizontalWeight.processRow(t);
    }
    return std::make_pair(horizontal.clone(), vertical.clone());
  };
  const auto inStep = weights(false);
  const auto farAhead = weights(true);
  EXPECT_EQ(cv::norm(inStep.first, farAhead.first, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(inStep.second, farAhead.second, cv::NORM_INF), 0);
}

// A ring of eight guide rows, each written just before the weight rows that read it, gives the
// weights that a guide plane with a row per lane row gives, for both weight planes of luma and
// chroma layouts.
template <typename GuideTask>
void expectAGuideRingMatchesThePlane(const LaneLayout& l, const cv::Mat& guide, uint64_t seed) {
  const CompactExp exp;
  // The ring has fewer rows than the layout, so row t reuses the storage of row t - 8 and the
  // tasks have to wrap their row index.
  cv::Mat plane(l.rows, l.elements, kLaneValueType), ring(8, l.elements, kLaneValueType);
  GuideTask planeTask(guide, plane, l), ringTask(guide, ring, l);
  for (int t = 0; t < l.rows; ++t) planeTask.processRow(t);
  cv::RNG rng(seed);
  // The full width stands for the vertical weights and one element less for the horizontal ones.
  // The second round starts again at row 0 and overwrites the guide rows left in the ring by the
  // first.
  for (const int elements : {l.elements, l.elements - 1}) {
    cv::Mat fromPlane(l.rows - 1, elements, kLaneWeightType);
    rng.fill(fromPlane, cv::RNG::UNIFORM, 0, 256);
    // The weights overwrite the differences, so both tasks need their own copy of the same random
    // input.
    cv::Mat fromRing = fromPlane.clone();
    EdgeWeightTask planeWeights(fromPlane, exp.values, exp.slopes, 3, 4, 20, plane);
    EdgeWeightTask ringWeights(fromRing, exp.values, exp.slopes, 3, 4, 20, ring);
    for (int t = 0; t < fromPlane.rows; ++t) {
      planeWeights.processRow(t);
      ringTask.processRow(t);
      ringWeights.processRow(t);
    }
    EXPECT_EQ(cv::norm(fromPlane, fromRing, cv::NORM_INF), 0) << elements << " elements";
  }
}

// Rounds up for positive b, so a partial block still gets a guide pixel: 45 luma rows need 12
// guide rows, not 11.
int ceilDivide(int a, int b) { return (a + b - 1) / b; }

TEST(EdgeAwareFilter, AGuideRingGivesTheWeightsOfAGuidePlane) {
  cv::Mat lumaGuide(ceilDivide(45, 4), ceilDivide(63, 4), CV_8UC1);
  cv::Mat chromaGuide(ceilDivide(23, 2), ceilDivide(32, 2), CV_8UC1);
  cv::randu(lumaGuide, 0, 256);
  cv::randu(chromaGuide, 0, 256);
  expectAGuideRingMatchesThePlane<LumaGuideLanesTask>(lumaLaneLayout(63, 45), lumaGuide, 1);
  expectAGuideRingMatchesThePlane<ChromaGuideLanesTask>(chromaLaneLayout(32, 23), chromaGuide, 2);
}

// Many runs of one plane on the pool must agree byte for byte whatever the schedule (run under
// TSan to see the rows' sharing too).
TEST(EdgeAwareFilter, RepeatedRunsAgree) {
  std::mt19937 rng(11);
  cv::Mat edge(300, 208, CV_8UC1), luma(300, 208, CV_8UC1), chroma(150, 104, CV_8UC2),
      guide(75, 52, CV_8UC1);
  paintScene(edge, rng, 8);
  paintScene(luma, rng, 25);
  paintScene(chroma, rng, 25);
  cv::randu(guide, 0, 256);
  // One object serves all runs, so anything an earlier run leaves in its planes would show up as a
  // difference too.
  EdgeAwareFilter filter;
  cv::Mat firstLuma, firstChroma;
  filter.apply(edge, luma, chroma, firstLuma, firstChroma, 12, 30, 8, 20, guide, 3);
  for (int run = 0; run < 30; ++run) {
    cv::Mat lumaOut, chromaOut;
    filter.apply(edge, luma, chroma, lumaOut, chromaOut, 12, 30, 8, 20, guide, 3);
    ASSERT_EQ(cv::norm(lumaOut, firstLuma, cv::NORM_INF), 0) << "run " << run;
    ASSERT_EQ(cv::norm(chromaOut, firstChroma, cv::NORM_INF), 0) << "run " << run;
  }
}

}  // namespace
}  // namespace kvrn
