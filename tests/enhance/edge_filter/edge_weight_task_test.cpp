#include "enhance/edge_filter/edge_weight_task.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <opencv2/core.hpp>

#include "common/lut_kernels.h"
#include "enhance/edge_filter/edge_aware_filter.h"
#include "enhance/edge_filter/lane_layout.h"

namespace kvrn {
namespace {

// One lane row of `elements` elements, every lane at value.
cv::Mat laneRow(int elements, int type, int value) {
  cv::Mat m(1, elements, type);
  m.reshape(1).setTo(value);
  return m;
}

TEST(EdgeWeightTask, ConstantsFromSigmasAndIterations) {
  const struct {
    int iterations;
    double spatial, range;
    int e, f;
  } cases[] = {
      {3, 1, 1, 598, 255},       // c = 2.33743...
      {1, 1, 1, 522, 255},       // c = 2.04027...
      {3, 100, 10, 6, 60},       // 5.98 and 59.8 round up
      {1, 600, 1000, 1, 1},      // 0.87 and 0.52
      {3, 1200, 1200, 0, 0},     // beyond 512 c: no distance at all
      {3, 0.001, 1, 65535, 255},  // e saturates at 16 bits
      {1000, 1, 1, 603, 255},    // k settles at sqrt3 / 2
  };
  for (const auto& c : cases) {
    const EdgeWeightConstants k = edgeWeightConstants(c.iterations, c.spatial, c.range);
    EXPECT_EQ(k.e, c.e) << c.iterations << " " << c.spatial << " " << c.range;
    EXPECT_EQ(k.f, c.f) << c.iterations << " " << c.spatial << " " << c.range;
  }
}

// The weight is 256 * 2^(-D/256) in fixed point; e alone sets D when the differences are zero.
TEST(EdgeWeightTask, WeightsFollowTheDistance) {
  uint8_t table[256], values[32];
  int8_t slopes[32];
  expWeightTable(table);
  compactLut256(table, values, slopes);
  const double c1 = 256 * 2.0402788503;  // 256 c for N = 1
  const struct {
    int distance;
    int guide;  // -1: none
    int weight;
  } cases[] = {{0, -1, 255},    {256, -1, 128}, {512, -1, 64},   {2048, -1, 1},
               {2303, -1, 1},   {2304, -1, 0},  {5000, -1, 0},   {1000, 128, -500},
               {30000, 0, 255}};
  for (const auto& c : cases) {
    // Sigma chosen so that e comes out as the distance (checked), with f = 0.
    const double spatial = c.distance == 0 ? 1e9 : c1 / c.distance;
    cv::Mat weights = laneRow(3, kLaneWeightType, 0);
    cv::Mat guideLanes;
    if (c.guide >= 0) guideLanes = laneRow(3, kLaneValueType, c.guide * 128);
    EdgeWeightTask task(weights, values, slopes, 1, spatial, 1e9, guideLanes);
    ASSERT_EQ(task.constants.e, c.distance);
    ASSERT_EQ(task.constants.f, 0);
    task.processRow(0);
    int expected = c.weight;
    if (expected < 0) {
      // The guide halves the distance: the same weight as the unguided half distance.
      cv::Mat half = laneRow(3, kLaneWeightType, 0);
      EdgeWeightTask plain(half, values, slopes, 1, c1 / -expected, 1e9, cv::Mat());
      ASSERT_EQ(plain.constants.e, -expected);
      plain.processRow(0);
      expected = half.at<uint8_t>(0, 0);
    }
    for (int i = 0; i < 3 * kLanes; ++i) {
      EXPECT_EQ(weights.ptr<uint8_t>(0)[i], expected) << "D=" << c.distance << " at " << i;
    }
  }
}

TEST(EdgeWeightTask, SaturatedDistanceStopsTheRecursion) {
  uint8_t table[256], values[32];
  int8_t slopes[32];
  expWeightTable(table);
  compactLut256(table, values, slopes);
  // e = 598, f = 255: d = 255 gives 598 + 65025, saturated to 65535.
  cv::Mat weights = laneRow(2, kLaneWeightType, 255);
  EdgeWeightTask task(weights, values, slopes, 3, 1, 1, cv::Mat());
  task.processRow(0);
  EXPECT_EQ(cv::countNonZero(weights.reshape(1)), 0);
}

}  // namespace
}  // namespace kvrn
