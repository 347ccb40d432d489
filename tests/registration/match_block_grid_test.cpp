#include "registration/match_block_grid.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "registration/compute_histogram_lut.h"
#include "support/synthetic_scene.h"

namespace kvrn {
namespace {

TEST(MatchBlockGrid, GridGeometry) {
  struct Case {
    int rows, cols, minStep;
    int step, blocksX, lastWidth, blocksY, lastHeight;
  };
  const Case cases[] = {
      {480, 640, 10, 12, 53, 10, 40, 6},
      {93, 125, 10, 10, 12, 9, 9, 7},    // sqrt(5.8) rounds to 2: the minimum applies
      {93, 126, 10, 10, 12, 10, 9, 7},   // 120 columns: whole last block, no extra column
      {1200, 1600, 10, 31, 52, 13, 39, 16},
      {40, 40, 2, 6, 6, 4, 6, 4},        // never below the streamed minimum of 6
      {6, 100, 10, 0, 0, 0, 0, 0},       // nothing left inside the detector's border
  };
  for (const Case& c : cases) {
    const BlockGrid g = computeBlockGrid(c.rows, c.cols, c.minStep);
    EXPECT_EQ(g.gridStep, c.step) << c.rows << "x" << c.cols;
    EXPECT_EQ(g.blocksX, c.blocksX) << c.rows << "x" << c.cols;
    EXPECT_EQ(g.lastBlockWidth, c.lastWidth) << c.rows << "x" << c.cols;
    EXPECT_EQ(g.blocksY, c.blocksY) << c.rows << "x" << c.cols;
    EXPECT_EQ(g.lastBlockHeight, c.lastHeight) << c.rows << "x" << c.cols;
  }
}

struct GridRun {
  std::vector<cv::Point2f> a, b;
};

GridRun runGrid(const cv::Mat& a, const cv::Mat& b, const cv::Mat& prediction, cv::Size templ,
                cv::Size search) {
  cv::Mat lut;
  computeHistogramLut(a, lut);
  GridRun run;
  EXPECT_EQ(matchBlockGrid(a, b, lut, prediction, 10, 30, run.a, run.b, templ, search, 0.5), 1);
  return run;
}

TEST(MatchBlockGrid, ShiftedSceneGivesPairsInBlockOrder) {
  const cv::Mat shift = (cv::Mat_<double>(3, 3) << 1, 0, 5, 0, 1, -3, 0, 0, 1);
  const test::ViewPair views = test::viewPair({320, 240}, shift, 31);
  // Predicted 2 pixels off: the search window absorbs it.
  const cv::Mat prediction = (cv::Mat_<double>(3, 3) << 1, 0, 3, 0, 1, -2, 0, 0, 1);
  const BlockGrid g = computeBlockGrid(240, 320, 10);
  for (cv::Size templ : {cv::Size(8, 8), cv::Size(21, 21)}) {
    const cv::Size search = templ.width == 8 ? cv::Size(18, 18) : cv::Size(31, 31);
    const GridRun run = runGrid(views.reference, views.moving, prediction, templ, search);
    ASSERT_GT(run.a.size(), static_cast<size_t>(g.blocksX * g.blocksY / 3)) << templ;
    int previous = -1;
    for (size_t i = 0; i < run.a.size(); ++i) {
      // Where the true match would leave B some other block wins; everywhere else the exact one.
      const cv::Rect truth(cv::Point(static_cast<int>(run.a[i].x) + 5 - templ.width / 2,
                                     static_cast<int>(run.a[i].y) - 3 - templ.height / 2),
                           templ);
      if ((truth & cv::Rect(0, 0, 320, 240)) == truth) {
        EXPECT_EQ(run.b[i] - run.a[i], cv::Point2f(5, -3)) << i;
      }
      // Corners lie 3 pixels in from their block's corner search window at the least.
      const int block = static_cast<int>((run.a[i].y - 3) / g.gridStep) * g.blocksX +
                        static_cast<int>((run.a[i].x - 3) / g.gridStep);
      EXPECT_GT(block, previous) << i;
      previous = block;
    }
    // The workers finish rows in varying order; the lists may not.
    for (int repeat = 0; repeat < 3; ++repeat) {
      const GridRun again = runGrid(views.reference, views.moving, prediction, templ, search);
      EXPECT_EQ(again.a, run.a);
      EXPECT_EQ(again.b, run.b);
    }
  }
}

TEST(MatchBlockGrid, StrongestCornerWhenMoreThanSixtyFourPass) {
  // Isolated dots every 4 pixels are 81 corners in the one block's window, more than a corner
  // list holds; the brightest dot, found only after the threshold was raised, is the block's.
  cv::Mat a(40, 40, CV_8UC1, cv::Scalar(100));
  for (int y = 4; y < 40; y += 4) {
    for (int x = 4; x < 40; x += 4) {
      a.at<uint8_t>(y, x) = 150;
    }
  }
  a.at<uint8_t>(28, 20) = 255;
  cv::Mat lut(1, 256, CV_8UC1);
  for (int i = 0; i < 256; ++i) lut.at<uint8_t>(i) = static_cast<uint8_t>(i);
  std::vector<cv::Point2f> pa, pb;
  // minGridStep 34 makes the 34 columns and rows inside the border one block.
  matchBlockGrid(a, a, lut, cv::Mat::eye(3, 3, CV_64F), 34, 5, pa, pb, {8, 8}, {18, 18}, 0.5);
  ASSERT_EQ(pa.size(), 1u);
  EXPECT_EQ(pa[0], cv::Point2f(20, 28));
  EXPECT_EQ(pb[0], cv::Point2f(20, 28));
}

TEST(MatchBlockGrid, BadArgumentsGiveNoPairs) {
  const cv::Mat a = test::texturedScene({64, 48}, 32);
  cv::Mat lut;
  computeHistogramLut(a, lut);
  std::vector<cv::Point2f> pa(3), pb(3);
  EXPECT_EQ(matchBlockGrid(a, a, lut, cv::Mat(), 10, 30, pa, pb, {8, 8}, {18, 18}, 0.5), 1);
  EXPECT_TRUE(pa.empty());
  EXPECT_TRUE(pb.empty());
  EXPECT_EQ(matchBlockGrid(a, a, cv::Mat(), cv::Mat::eye(3, 3, CV_64F), 10, 30, pa, pb, {8, 8},
                           {18, 18}, 0.5),
            1);
  EXPECT_TRUE(pa.empty());
}

}  // namespace
}  // namespace kvrn
