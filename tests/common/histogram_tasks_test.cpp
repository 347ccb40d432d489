/*
 * Runs the histogram, downscale and table tasks through a TaskGraph and compares their output with
 * plain computations on whole images. The references come from a directly counted histogram, the
 * box downsample functions and cv::LUT. Graphs are also run repeatedly on the same tasks and
 * images, so state left over from an earlier run would show.
 */
#include "common/histogram_tasks.h"

#include <gtest/gtest.h>

#include "common/box_downsample.h"
#include "common/equalisation_lut.h"
#include "common/lut_apply_task.h"
#include "common/task_graph.h"

namespace kvrn {
namespace {

// The table of an image, from a histogram counted directly.
cv::Mat directTable(const cv::Mat& image) {
  // All counts go into the first of the eight partial rows; the others stay 0 and add nothing to
  // the sum.
  cv::Mat histogram(8, 256, CV_32SC1, cv::Scalar(0));
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) {
      ++histogram.at<int32_t>(0, image.at<uint8_t>(y, x));
    }
  }
  cv::Mat table;
  buildEqualisationLut(histogram, image.cols, image.rows, table);
  return table;
}

cv::Mat boxModel(const cv::Mat& src, int factor) {
  // Integer division drops partial blocks: 250 rows at factor 4 give 62.
  cv::Mat out(src.rows / factor, src.cols / factor, CV_8UC1);
  (factor == 4 ? downsampleImage4x4 : downsampleImage2x2)(
      src.data, src.cols, src.rows, static_cast<ptrdiff_t>(src.step[0]), out.data,
      static_cast<ptrdiff_t>(out.step[0]));
  return out;
}

bool sameImage(const cv::Mat& a, const cv::Mat& b) {
  // Size and type are compared first, since a != b needs matching images.
  return a.size() == b.size() && a.type() == b.type() &&
         (a.empty() || cv::countNonZero(a != b) == 0);
}

cv::Mat randomImage(int rows, int cols, int seed) {
  cv::Mat image(rows, cols, CV_8UC1);
  // A fixed seed gives the same pixels on each call, so failures can be repeated.
  cv::RNG rng(static_cast<uint64_t>(seed));
  rng.fill(image, cv::RNG::NORMAL, 120, 50);
  return image;
}

TEST(HistogramTasks, RowHistogramEqualisesAndIsRepeatable) {
  const cv::Mat image = randomImage(201, 75, 3);
  cv::Mat lut;
  RowHistogramTask task(nullptr, image, lut);
  TaskGraph graph;
  graph.addTask(task);
  runTaskGraph(graph);
  EXPECT_TRUE(sameImage(lut, directTable(image)));
  // Counts start from zero on every run.
  lut.setTo(0);
  // The table was just zeroed, so a run that failed to write it again would be noticed.
  runTaskGraph(graph);
  EXPECT_TRUE(sameImage(lut, directTable(image)));
}

TEST(HistogramTasks, Downscale4UsesWholeBlocksOnly) {
  // 10 x 10: destination A is 2 x 2 from rows and columns 0..7; the 255 border is not used.
  cv::Mat a(10, 10, CV_8UC1, cv::Scalar(255));
  a(cv::Rect(0, 0, 8, 8)).setTo(90);
  const cv::Mat b = randomImage(10, 10, 5);
  cv::Mat dstA, dstB, lut;
  Downscale4HistogramTask task(nullptr, a, b, dstA, dstB, lut);
  TaskGraph graph;
  graph.addTask(task);
  runTaskGraph(graph);
  EXPECT_TRUE(sameImage(dstA, cv::Mat(2, 2, CV_8UC1, cv::Scalar(90))));
  EXPECT_TRUE(sameImage(dstB, boxModel(b, 4)));
  // The step at 90 shows that the table counts only the reduced first image; pixels from the
  // random second one would shift it.
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(lut.at<uint8_t>(0, i), i < 90 ? 0 : 255) << i;
  }
}

// The registration pyramid's chain: level 0's table, then levels 1 (2 x 2 of 0), 2 (4 x 4 of 0)
// and 3 (4 x 4 of 1) of two images, streamed through one graph.
TEST(HistogramTasks, PyramidChainMatchesLevelByLevelResults) {
  // The first and last sizes leave remainders when halved or quartered; 64 x 9 shrinks to 32 x 4,
  // 16 x 2 and finally 8 x 1.
  for (const cv::Size size : {cv::Size(333, 250), cv::Size(64, 9), cv::Size(1000, 750)}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const cv::Mat a0 = randomImage(size.height, size.width, 11);
    const cv::Mat b0 = randomImage(size.height, size.width, 12);
    cv::Mat a1, b1, a2, b2, a3, b3, lut0, lut1, lut2, lut3;
    // Each task names its predecessor, and they join the graph in that order. The last one reads
    // a1 and b1, which level1 fills during the same run.
    RowHistogramTask level0(nullptr, a0, lut0);
    Downscale2HistogramTask level1(&level0, a0, b0, a1, b1, lut1);
    Downscale4HistogramTask level2(&level1, a0, b0, a2, b2, lut2);
    Downscale4HistogramTask level3(&level2, a1, b1, a3, b3, lut3);
    TaskGraph graph;
    graph.addTask(level0);
    graph.addTask(level1);
    graph.addTask(level2);
    graph.addTask(level3);
    for (int run = 0; run < 3; ++run) {
      runTaskGraph(graph);
      ASSERT_TRUE(sameImage(a1, boxModel(a0, 2)));
      ASSERT_TRUE(sameImage(b1, boxModel(b0, 2)));
      ASSERT_TRUE(sameImage(a2, boxModel(a0, 4)));
      ASSERT_TRUE(sameImage(b2, boxModel(b0, 4)));
      // a1 has already been checked above, so it can serve as the source of the reference here.
      ASSERT_TRUE(sameImage(a3, boxModel(a1, 4)));
      ASSERT_TRUE(sameImage(b3, boxModel(b1, 4)));
      ASSERT_TRUE(sameImage(lut0, directTable(a0)));
      ASSERT_TRUE(sameImage(lut1, directTable(a1)));
      ASSERT_TRUE(sameImage(lut2, directTable(a2)));
      ASSERT_TRUE(sameImage(lut3, directTable(a3)));
    }
  }
}

TEST(LutApplyTask, MapsEveryPixelThroughTheTable) {
  const cv::Mat src = randomImage(50, 37, 8);
  cv::Mat table(1, 256, CV_8UC1);
  for (int i = 0; i < 256; ++i) {
    // Values fall from 255 to 128, so level 120 becomes 195. None is 0, so a pixel left unwritten
    // in the zeroed destination fails the comparison.
    table.at<uint8_t>(0, i) = static_cast<uint8_t>(255 - i / 2);
  }
  cv::Mat dst(src.size(), CV_8UC1, cv::Scalar(0));
  LutApplyTask task(src.rows, 8, 0, src, dst, table);
  TaskGraph graph;
  graph.addTask(task);
  runTaskGraph(graph);
  cv::Mat expected;
  cv::LUT(src, table, expected);
  EXPECT_TRUE(sameImage(dst, expected));
}

}  // namespace
}  // namespace kvrn
