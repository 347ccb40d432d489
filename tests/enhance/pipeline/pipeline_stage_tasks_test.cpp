#include "enhance/pipeline/pipeline_stage_tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <vector>

#include "common/lut_kernels.h"
#include "enhance/pipeline/in_place_matrix_ops.h"

namespace kvrn {
namespace {

// As the pipeline runs a task: reset, every row in order, then finish.
void runTask(RowTask& task) {
  task.resetProgress();
  for (int i = 0; i < task.rowCount; ++i) task.processRow(i);
  task.finish();
}

cv::Mat randomImage(int rows, int cols, uint32_t seed, int type = CV_8UC1) {
  std::mt19937 rng(seed);
  cv::Mat m(rows, cols, type);
  for (int y = 0; y < rows; ++y) {
    for (size_t i = 0; i < m.cols * m.elemSize(); ++i) {
      m.ptr<uint8_t>(y)[i] = static_cast<uint8_t>(rng());
    }
  }
  return m;
}

void expectImage(const cv::Mat& actual, const cv::Mat& expected, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (int y = 0; y < actual.rows; ++y) {
    for (int x = 0; x < actual.cols; ++x) {
      if (actual.at<uint8_t>(y, x) != expected.at<uint8_t>(y, x)) {
        ADD_FAILURE() << what << ": first difference at (" << x << ", " << y
                      << "): " << int{actual.at<uint8_t>(y, x)} << " instead of "
                      << int{expected.at<uint8_t>(y, x)};
        return;
      }
    }
  }
}

int ceilDiv(int v, int d) { return (v + d - 1) / d; }
int mean2(int a, int b) { return (a + b) >> 1; }

std::string label(cv::Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

TEST(DecimateTask, KeepsEveryNthPixelOfEveryNthRow) {
  for (const cv::Size size : {cv::Size(13, 10), cv::Size(8, 8), cv::Size(1, 1), cv::Size(41, 17)}) {
    for (uint32_t n : {2u, 3u, 8u}) {
      auto source = std::make_shared<cv::Mat>(randomImage(size.height, size.width, n));
      cv::Mat out(ceilDiv(size.height, n), ceilDiv(size.width, n), CV_8UC1);
      DecimateTask task(out.rows, 1, 1, source, n, out);
      runTask(task);
      cv::Mat expected(out.size(), CV_8UC1);
      for (int i = 0; i < out.rows; ++i)
        for (int x = 0; x < out.cols; ++x)
          expected.at<uint8_t>(i, x) = source->at<uint8_t>(i * n, x * n);
      expectImage(out, expected, label(size) + " n=" + std::to_string(n));
    }
  }
}

// Source rows 8i and 8i + 4 (8i - 4 when that is past the bottom, as for heights 8k + 1 .. 8k + 4),
// columns 8x and 8x + 4 (8x - 4 past the right edge, 8x itself for a single decimated column).
TEST(DecimateHalveTask, AveragesDecimatedRowsThenPairs) {
  for (const cv::Size size : {cv::Size(33, 17), cv::Size(21, 20), cv::Size(40, 16),
                              cv::Size(37, 23), cv::Size(3, 12), cv::Size(64, 1)}) {
    auto source = std::make_shared<cv::Mat>(randomImage(size.height, size.width, 7));
    cv::Mat out(ceilDiv(size.height, 8), ceilDiv(size.width, 8), CV_8UC1);
    DecimateHalveTask task(out.rows, 1, 1, source, 4, out);
    runTask(task);
    const cv::Mat& s = *source;
    const int decimatedCols = ceilDiv(size.width, 4);
    cv::Mat expected(out.size(), CV_8UC1);
    for (int i = 0; i < out.rows; ++i) {
      const int r1 = 8 * i;
      const int r2 = 8 * i + 4 < s.rows ? 8 * i + 4 : (i == 0 ? r1 : 8 * i - 4);
      for (int x = 0; x < out.cols; ++x) {
        const int c1 = 8 * x;
        const int c2 = 2 * x + 1 < decimatedCols ? c1 + 4 : (decimatedCols > 1 ? c1 - 4 : c1);
        expected.at<uint8_t>(i, x) =
            static_cast<uint8_t>(mean2(mean2(s.at<uint8_t>(r1, c1), s.at<uint8_t>(r2, c1)),
                                       mean2(s.at<uint8_t>(r1, c2), s.at<uint8_t>(r2, c2))));
      }
    }
    expectImage(out, expected, label(size));
  }
}

// Sources of odd and even sizes, single rows and single columns: the last output row of an odd
// height averages the last source row with the one above, and likewise the last column.
TEST(HalveTask, AveragesTwoByTwoWithReflectedLastPair) {
  for (const cv::Size size : {cv::Size(63, 47), cv::Size(16, 12), cv::Size(5, 1), cv::Size(1, 5),
                              cv::Size(1, 1), cv::Size(70, 3)}) {
    const cv::Mat source = randomImage(size.height, size.width, 11);
    cv::Mat out(ceilDiv(size.height, 2), ceilDiv(size.width, 2), CV_8UC1);
    HalveTask task(out.rows, 1, 1, source, out);
    runTask(task);
    auto partner = [](int v, int n) { return v + 1 < n ? v + 1 : (n > 1 ? n - 2 : v); };
    cv::Mat expected(out.size(), CV_8UC1);
    for (int i = 0; i < out.rows; ++i) {
      const int r1 = 2 * i, r2 = partner(r1, size.height);
      for (int x = 0; x < out.cols; ++x) {
        const int c1 = 2 * x, c2 = partner(c1, size.width);
        expected.at<uint8_t>(i, x) = static_cast<uint8_t>(
            mean2(mean2(source.at<uint8_t>(r1, c1), source.at<uint8_t>(r2, c1)),
                  mean2(source.at<uint8_t>(r1, c2), source.at<uint8_t>(r2, c2))));
      }
    }
    expectImage(out, expected, label(size));
  }
}

// Output (2i + a, 2j + b) from source rows i and i + 1 and columns j and j + 1 (the neighbour
// before them past the last one); even output heights and widths reach past the source's end.
TEST(DoubleTask, UpsamplesLinearlyWithReflectedLastNeighbour) {
  struct Case {
    cv::Size source, output;
  };
  const Case cases[] = {{{16, 12}, {32, 24}}, {{32, 24}, {63, 47}}, {{1, 1}, {2, 2}},
                        {{1, 1}, {1, 1}},     {{5, 1}, {9, 2}},     {{1, 4}, {2, 7}},
                        {{40, 3}, {80, 6}}};
  for (const Case& c : cases) {
    const cv::Mat source = randomImage(c.source.height, c.source.width, 13);
    cv::Mat out(c.output, CV_8UC1, cv::Scalar(0));
    DoubleTask task(source.rows, 1, 1, source, out);
    runTask(task);
    auto neighbour = [](int v, int n) { return v + 1 < n ? v + 1 : (n > 1 ? v - 1 : v); };
    cv::Mat expected(out.size(), CV_8UC1);
    for (int y = 0; y < out.rows; ++y) {
      const int i = y / 2, i2 = y % 2 ? neighbour(i, source.rows) : i;
      for (int x = 0; x < out.cols; ++x) {
        const int j = x / 2, j2 = x % 2 ? neighbour(j, source.cols) : j;
        // The row mean first, then the column mean of it, as the task rounds.
        const int left = mean2(source.at<uint8_t>(i, j), source.at<uint8_t>(i2, j));
        const int right = mean2(source.at<uint8_t>(i, j2), source.at<uint8_t>(i2, j2));
        expected.at<uint8_t>(y, x) = static_cast<uint8_t>(x % 2 ? mean2(left, right) : left);
      }
    }
    expectImage(out, expected, label(c.source) + " to " + label(c.output));
  }
}

// The blur lands in the image the next stage holds, and the weight table comes before it: a step
// between two levels becomes a blurred step between their two table values.
TEST(BlurTasks, BlurIntoTheGivenImageAndWeightTableFirst) {
  cv::Mat level(12, 16, CV_8UC1, cv::Scalar(10));
  level.colRange(8, 16).setTo(200);
  cv::Mat table(1, 256, CV_8UC1, cv::Scalar(0));
  table.at<uint8_t>(10) = 40;
  table.at<uint8_t>(200) = 240;
  cv::Mat weightMap(level.size(), CV_8UC1, cv::Scalar(0));
  const cv::Mat held = weightMap;  // the header the next stage keeps
  WeightBlurTask weights(1, 1, 1, level, table, 1.12f, weightMap);
  runTask(weights);
  for (int y = 0; y < level.rows; ++y) {
    EXPECT_EQ(held.at<uint8_t>(y, 0), 40) << y;
    EXPECT_EQ(held.at<uint8_t>(y, 15), 240) << y;
    for (int x = 1; x < 16; ++x) ASSERT_GE(held.at<uint8_t>(y, x), held.at<uint8_t>(y, x - 1));
    EXPECT_GT(held.at<uint8_t>(y, 7), 40);
    EXPECT_LT(held.at<uint8_t>(y, 8), 240);
  }

  cv::Mat base(level.size(), CV_8UC1, cv::Scalar(0));
  const cv::Mat baseHeld = base;
  BaseBlurTask blur(1, 1, 1, level, 1.12f, base);
  runTask(blur);
  EXPECT_EQ(baseHeld.at<uint8_t>(5, 0), 10);
  EXPECT_EQ(baseHeld.at<uint8_t>(5, 15), 200);
  EXPECT_GT(baseHeld.at<uint8_t>(5, 7), 10);
  // Rows are all alike, and the reflected border keeps them so.
  for (int y = 1; y < level.rows; ++y) {
    EXPECT_EQ(cv::norm(baseHeld.row(y), baseHeld.row(0), cv::NORM_INF), 0.0) << y;
  }
}

SharedBuffer256 curve(uint8_t (*f)(int)) {
  auto c = std::make_shared<std::array<uint8_t, 256>>();
  for (int i = 0; i < 256; ++i) (*c)[i] = f(i);
  return c;
}

uint8_t compactModel(const std::array<uint8_t, 256>& table, uint8_t code) {
  uint8_t values[32];
  int8_t slopes[32];
  compactLut256(table.data(), values, slopes);
  const int k = code >> 3;
  return static_cast<uint8_t>(
      std::clamp((values[k] * 8 + slopes[k] * (code & 7) + 4) >> 3, 0, 255));
}

// Per pixel: q + (((p - q) w + 128) >> 8), p and q the contrast and lift curves of the 1/8 image's
// pixel, w the ramp of the base image's; the curves are read again on every run.
TEST(LutBlendTask, BlendsTheTwoCurvesByTheRampPerPixel) {
  const cv::Mat x = randomImage(9, 21, 17), base = randomImage(9, 21, 18);
  SharedBuffer256 contrast = curve([](int i) { return static_cast<uint8_t>(i * i / 255); });
  SharedBuffer256 lift = curve([](int i) { return static_cast<uint8_t>(std::min(255, 40 + i)); });
  SharedBuffer256 ramp = curve([](int i) { return static_cast<uint8_t>(255 - i); });
  cv::Mat out(x.size(), CV_8UC1);
  LutBlendTask task(x.rows, 1, 0, x, contrast, lift, ramp, base, out);
  for (int run = 0; run < 2; ++run) {
    runTask(task);
    cv::Mat expected(x.size(), CV_8UC1);
    for (int y = 0; y < x.rows; ++y) {
      for (int c = 0; c < x.cols; ++c) {
        const int p = compactModel(*contrast, x.at<uint8_t>(y, c));
        const int q = compactModel(*lift, x.at<uint8_t>(y, c));
        const int w = compactModel(*ramp, base.at<uint8_t>(y, c));
        const int d = (p - q) * w + 128;
        expected.at<uint8_t>(y, c) =
            static_cast<uint8_t>(q + (d >= 0 ? d >> 8 : -((-d + 255) >> 8)));
      }
    }
    expectImage(out, expected, "run " + std::to_string(run));
    std::fill(ramp->begin(), ramp->end(), 255);  // the next run takes the new ramp
  }
}

// The direct computation: rows in increasing order, each smoothed with the row above already
// replaced.
cv::Mat smoothedInOrder(cv::Mat d) {
  const int rows = d.rows, cols = d.cols;
  auto reflect = [](int v, int n) { return v < 0 ? -v : (v >= n ? 2 * n - v - 2 : v); };
  for (int y = 0; y < rows; ++y) {
    const int a = rows > 1 ? reflect(y - 1, rows) : 0, c = rows > 1 ? reflect(y + 1, rows) : 0;
    std::vector<int> v(cols);
    for (int x = 0; x < cols; ++x)
      v[x] =
          (64 * d.at<uint8_t>(a, x) + 128 * d.at<uint8_t>(y, x) + 64 * d.at<uint8_t>(c, x) + 128) >>
          8;
    for (int x = 0; x < cols; ++x) {
      const int l = v[reflect(x - 1, cols)], r = v[reflect(x + 1, cols)];
      d.at<uint8_t>(y, x) = static_cast<uint8_t>((64 * l + 128 * v[x] + 64 * r + 128) >> 8);
    }
  }
  return d;
}

TEST(Smooth3Task, SmoothsInPlaceRowAfterRow) {
  for (const cv::Size size : {cv::Size(23, 9), cv::Size(4, 3), cv::Size(2, 2), cv::Size(30, 1)}) {
    cv::Mat map = randomImage(size.height, size.width, 19);
    const cv::Mat expected = smoothedInOrder(map.clone());
    Smooth3Task task(map.rows, 1, 1, map);
    runTask(task);
    expectImage(map, expected, label(size));
  }
}

// Kept as designed: an impulse row spreads further down than up, because the row below reads
// rows that are already smoothed; a map of equal rows stays as it is.
TEST(Smooth3Task, ImpulseSpreadsDownwardFurtherAndFlatMapStays) {
  cv::Mat map(15, 10, CV_8UC1, cv::Scalar(0));
  map.row(7).setTo(255);
  Smooth3Task task(map.rows, 1, 1, map);
  runTask(task);
  int firstLit = -1, lastLit = -1;
  for (int y = 0; y < map.rows; ++y) {
    if (map.at<uint8_t>(y, 5) != 0) {
      if (firstLit < 0) firstLit = y;
      lastLit = y;
    }
  }
  EXPECT_EQ(firstLit, 6);
  EXPECT_GT(lastLit - 7, 7 - firstLit);

  cv::Mat flat(6, 9, CV_8UC1);
  for (int x = 0; x < 9; ++x) flat.col(x).setTo(20 * x);
  const cv::Mat before = flat.clone();
  Smooth3Task flatTask(flat.rows, 1, 1, flat);
  runTask(flatTask);
  for (int y = 0; y < 6; ++y)
    EXPECT_EQ(flat.at<uint8_t>(y, 4), before.at<uint8_t>(y, 4));  // linear rows stay linear
  cv::Mat constant(5, 7, CV_8UC1, cv::Scalar(93));
  Smooth3Task constantTask(constant.rows, 1, 1, constant);
  runTask(constantTask);
  EXPECT_EQ(cv::countNonZero(constant != 93), 0);
}

TEST(PlaneCopyTask, CopiesBothPlanesAndInPlaceChangesNothing) {
  auto inY = std::make_shared<cv::Mat>(randomImage(6, 10, 21));
  auto inUV = std::make_shared<cv::Mat>(randomImage(3, 5, 22, CV_8UC2));
  cv::Mat hostY(6, 10, CV_8UC1, cv::Scalar(0)), hostUV(3, 5, CV_8UC2, cv::Scalar(0, 0));
  auto outY = std::make_shared<cv::Mat>(hostY);
  auto outUV = std::make_shared<cv::Mat>(hostUV);
  PlaneCopyTask copy(1, 1, 1, inY, inUV, outY, outUV);
  runTask(copy);
  EXPECT_EQ(cv::norm(hostY, *inY, cv::NORM_INF), 0.0);  // written into the given planes
  EXPECT_EQ(cv::norm(hostUV, *inUV, cv::NORM_INF), 0.0);

  const cv::Mat before = inY->clone(), beforeUV = inUV->clone();
  PlaneCopyTask inPlace(1, 1, 1, inY, inUV, inY, inUV);
  runTask(inPlace);
  EXPECT_EQ(cv::norm(*inY, before, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(*inUV, beforeUV, cv::NORM_INF), 0.0);
}

TEST(InPlaceMatrixOps, SubtractSaturatesAndScaleKeepsTheDepth) {
  cv::Mat bytes = (cv::Mat_<uint8_t>(1, 4) << 0, 5, 100, 255);
  subtractScalarInPlace(bytes, 10);
  EXPECT_EQ(std::vector<uint8_t>(bytes), (std::vector<uint8_t>{0, 0, 90, 245}));
  cv::Mat floats = (cv::Mat_<float>(1, 3) << 0.5f, 2.0f, 255.9f);
  subtractScalarInPlace(floats, 0.5);
  scaleInPlace(floats, 2.0);
  EXPECT_EQ(floats.type(), CV_32FC1);
  EXPECT_FLOAT_EQ(floats.at<float>(0), 0.0f);
  EXPECT_FLOAT_EQ(floats.at<float>(1), 3.0f);
  EXPECT_FLOAT_EQ(floats.at<float>(2), 510.8f);
  scaleInPlace(bytes, 1.5);  // rounds and saturates in 8 bits
  EXPECT_EQ(std::vector<uint8_t>(bytes), (std::vector<uint8_t>{0, 0, 135, 255}));
}

}  // namespace
}  // namespace kvrn
