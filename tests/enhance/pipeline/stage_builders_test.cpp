/*
 * Checks what adding a stage to a TaskGraph sets up, without running a single row. Each call sizes
 * or creates the output image, appends a task and links it to the one added before it, so the
 * order of the calls is the order of the chain. The tests then compare image headers, data
 * pointers and row counts, since a later stage reads whatever buffer the earlier one was given.
 */
#include "enhance/pipeline/stage_builders.h"

#include <gtest/gtest.h>

namespace kvrn {
namespace {

TEST(StageBuilders, SizesAndRowCountsOfTheResamplingTasks) {
  TaskGraph stage;
  cv::Mat halved;
  // Odd sizes round up: 63x47 halves to 32x24, with one task row per output row.
  const auto halve = addHalveStage(stage, cv::Mat(47, 63, CV_8UC1), halved);
  EXPECT_EQ(halved.size(), cv::Size(32, 24));
  EXPECT_EQ(halve->rowCount, 24);

  const SharedMat plane = makeSharedMat({4000, 3000}, CV_8UC1);
  cv::Mat decimated, reduced;
  const auto decimate = addDecimateStage(stage, plane, 8, decimated);
  EXPECT_EQ(decimated.size(), cv::Size(500, 375));
  EXPECT_EQ(decimate->rowCount, 375);
  const auto reduce = addDecimateHalveStage(stage, plane, reduced);
  EXPECT_EQ(reduced.size(), cv::Size(500, 375));
  EXPECT_EQ(reduce->rowCount, 375);

  cv::Mat doubled;
  // Doubling counts source rows instead, so 12 rows serve the 24 of the output.
  const auto up = addDoubleStage(stage, cv::Mat(12, 16, CV_8UC1), {32, 24}, doubled);
  EXPECT_EQ(doubled.size(), cv::Size(32, 24));
  EXPECT_EQ(up->rowCount, 12);
}

TEST(StageBuilders, EachTaskIsLinkedAfterTheStagesLast) {
  TaskGraph stage;
  cv::Mat image(40, 40, CV_8UC1, cv::Scalar(9)), a, b;
  const auto first = addHalveStage(stage, image, a);
  EXPECT_EQ(first->producer, nullptr);
  const auto second = addHalveStage(stage, a, b);
  ASSERT_EQ(stage.tasks.size(), 2u);
  EXPECT_EQ(stage.tasks[1].get(), second.get());
  EXPECT_EQ(second->producer, first.get());
  EXPECT_EQ(first->consumer, second.get());
  EXPECT_EQ(second->consumer, nullptr);
}

// A chain passing one variable as source and output: every task keeps the image it reads and
// writes a new one, and the variable holds the last.
TEST(StageBuilders, OneVariableCanCarryADoublingChain) {
  TaskGraph stage;
  cv::Mat image(6, 8, CV_8UC1, cv::Scalar(50));
  // This second header keeps the original pixels alive and comparable once the variable is
  // reassigned below.
  const cv::Mat start = image;
  const auto up1 = addDoubleStage(stage, image, {16, 12}, image);
  const auto up2 = addDoubleStage(stage, image, {31, 23}, image);
  EXPECT_EQ(up1->source.data, start.data);
  EXPECT_EQ(up2->source.data, up1->output.data);
  EXPECT_EQ(image.data, up2->output.data);
  EXPECT_EQ(image.size(), cv::Size(31, 23));
  // An output that is a view into the source is replaced too, never written over it.
  cv::Mat view = start(cv::Rect(0, 0, 4, 3));
  // The 4x3 view has exactly the halved size of the 8x6 source, so a check of size and type alone
  // would keep it and overwrite pixels still to be read.
  addHalveStage(stage, start, view);
  // Comparing datastart rather than data detects a shared allocation wherever the view begins.
  EXPECT_NE(view.datastart, start.datastart);
}

TEST(StageBuilders, OutputsThatFitAreKeptOthersRecreated) {
  TaskGraph stage;
  const cv::Mat source(20, 30, CV_8UC1, cv::Scalar(1));
  cv::Mat fits(10, 15, CV_8UC1), wrong(3, 3, CV_8UC1);
  const uint8_t* kept = fits.data;
  addHalveStage(stage, source, fits);
  EXPECT_EQ(fits.data, kept);
  addHalveStage(stage, source, wrong);
  EXPECT_EQ(wrong.size(), cv::Size(15, 10));
}

TEST(StageBuilders, ToneBlendCreatesMissingOutputPlanes) {
  TaskGraph stage;
  // Two kinds of missing output: the luma pointer is null, while the chroma pointer holds an empty
  // image.
  FinalStagePlanes planes{makeSharedMat({20, 16}, CV_8UC1), makeSharedMat({10, 8}, CV_8UC2),
                          nullptr, nullptr, nullptr, std::make_shared<cv::Mat>()};
  const ToneBlendTables tables{makeSharedBuffer256(), makeSharedBuffer256(),
                               makeSharedBuffer256(), makeSharedBuffer256(),
                               cv::Mat(2, 3, CV_8UC1)};
  int32_t status = 1;
  uint32_t cpu = 0, dsp = 0;
  StageTiming timing;
  const auto task = addToneBlendStage(stage, planes, tables, 1,
                                      {false, 0, 0, &status, &cpu, &dsp, &timing});
  ASSERT_TRUE(planes.outY);
  EXPECT_EQ(planes.outY->size(), cv::Size(20, 16));
  EXPECT_EQ(planes.outY->type(), CV_8UC1);
  EXPECT_EQ(planes.outUV->size(), cv::Size(10, 8));
  EXPECT_EQ(planes.outUV->type(), CV_8UC2);
  // The task must share the caller's new plane, or its results would land in an image the caller
  // never sees.
  EXPECT_EQ(task->planes.outY, planes.outY);
  // One row per 8 luma lines: 16 / 8 = 2, matching the 2x3 base image.
  EXPECT_EQ(task->rowCount, 2);
}

}  // namespace
}  // namespace kvrn
