#include "enhance/edge_filter/lane_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace kvrn {
namespace {

struct LayoutCase {
  bool chroma;
  int width, height;
  int overlap;
  std::array<int, 4> columnOffsets;  // chroma: two
  std::array<int, 2> rowOffsets;
  int elements, rows;
  std::array<int, 4> splitColumns;
  int splitRow;
};

TEST(LaneLayout, WorkedSizes) {
  const LayoutCase cases[] = {
      // 750 mod 4 = 2: K = 7; q = 250, r = 0.
      {false, 1000, 750, 7, {0, 243, 493, 736}, {0, 368}, 264, 382, {0, 250, 500, 750}, 375},
      // w4 = 1000, r = 2: strip 3 covers columns 738..1001.
      {false, 1002, 752, 6, {0, 244, 494, 738}, {0, 370}, 264, 382, {0, 250, 500, 750}, 376},
      // Odd sizes: w4 = 1000 with r = 1, and w4 = 1004 with r = -1; floor(h/2) sets K.
      {false, 1001, 751, 7, {0, 243, 493, 736}, {0, 369}, 265, 382, {0, 250, 500, 750}, 375},
      {false, 1003, 753, 6, {0, 245, 496, 741}, {0, 371}, 262, 382, {0, 251, 502, 753}, 376},
      // ceil(375/2) = 188 is even: K = 6.
      {true, 500, 375, 6, {0, 244}, {0, 181}, 256, 194, {0, 250}, 188},
      // ceil(373/2) = 187 is odd: K = 7; left tiles give pairs 0..250.
      {true, 501, 373, 7, {0, 243}, {0, 179}, 258, 194, {0, 251}, 187},
  };
  for (const LayoutCase& c : cases) {
    const std::string what = std::string(c.chroma ? "chroma " : "luma ") +
                             std::to_string(c.width) + "x" + std::to_string(c.height);
    const LaneLayout l =
        c.chroma ? chromaLaneLayout(c.width, c.height) : lumaLaneLayout(c.width, c.height);
    EXPECT_EQ(l.overlap, c.overlap) << what;
    const int strips = c.chroma ? 2 : 4;
    for (int s = 0; s < strips; ++s) {
      EXPECT_EQ(l.columnOffsets[s], c.columnOffsets[s]) << what << " strip " << s;
      EXPECT_EQ(l.splitColumns[s], c.splitColumns[s]) << what << " strip " << s;
    }
    EXPECT_EQ(l.rowOffsets[0], c.rowOffsets[0]) << what;
    EXPECT_EQ(l.rowOffsets[1], c.rowOffsets[1]) << what;
    EXPECT_EQ(l.elements, c.elements) << what;
    EXPECT_EQ(l.rows, c.rows) << what;
    EXPECT_EQ(l.splitRow, c.splitRow) << what;
    // The last tiles end at the plane's edge.
    EXPECT_EQ(l.columnOffsets[strips - 1] + l.elements, c.width) << what;
    EXPECT_EQ(l.rowOffsets[1] + l.rows, c.height) << what;
  }
}

// Every tile keeps context beyond what it writes back on every side that has a neighbour: K
// pixels, or K - 1 beside the seams of odd sizes. Rows must pair up for the vertical passes.
TEST(LaneLayout, TilesKeepTheirMarginAtEverySize) {
  for (int height = 12; height <= 40; ++height) {
    for (int width = 40; width <= 72; ++width) {
      const std::string what = std::to_string(width) + "x" + std::to_string(height);
      if (lumaLayoutFits(width, height)) {
        const LaneLayout l = lumaLaneLayout(width, height);
        const int k = l.overlap;
        ASSERT_EQ(l.rows % 2, 0) << what;
        ASSERT_GE(l.rows - l.splitRow, k) << what;            // top tile below its last row
        ASSERT_GE(l.splitRow - l.rowOffsets[1], k - 1) << what;  // bottom tile above its first
        for (int s = 0; s < 4; ++s) {
          const int end = s == 3 ? width : l.splitColumns[s + 1];
          ASSERT_GE(l.columnOffsets[s], 0) << what;
          ASSERT_LE(l.columnOffsets[s], l.splitColumns[s] - (s > 0 ? k - 1 : 0)) << what;
          ASSERT_GE(l.columnOffsets[s] + l.elements, end + (s < 3 ? k - 1 : 0)) << what;
          ASSERT_LE(l.columnOffsets[s] + l.elements, width) << what;
        }
      }
      if (chromaLayoutFits(width, height)) {
        const LaneLayout l = chromaLaneLayout(width, height);
        ASSERT_EQ(l.rows % 2, 0) << what;
        ASSERT_GE(l.rows - l.splitRow, l.overlap) << what;
        ASSERT_GE(l.splitRow - l.rowOffsets[1], l.overlap - 1) << what;
        ASSERT_GE(l.columnOffsets[1], 0) << what;
        ASSERT_GE(l.elements - l.splitColumns[1], l.overlap) << what;
        ASSERT_GE(l.splitColumns[1] - l.columnOffsets[1], l.overlap - 1) << what;
      }
    }
  }
}

TEST(LaneLayout, DomainBoundaries) {
  const struct {
    int width, height;
    bool luma, chroma;
  } cases[] = {
      {48, 24, true, true},    // q = 12 = 2K, floor(h/2) = 12
      {47, 24, true, true},    // w4 = 48
      {44, 24, false, true},   // q = 11
      {48, 11, false, false},  // floor(11/2) = 5 < K
      {48, 12, true, true},    // K = 6 = floor(12/2) for both
      {13, 14, false, false},  // chroma K = 7 (ceil(14/2) odd), floor(13/2) = 6
      {14, 14, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lumaLayoutFits(c.width, c.height), c.luma) << c.width << "x" << c.height;
    EXPECT_EQ(chromaLayoutFits(c.width, c.height), c.chroma) << c.width << "x" << c.height;
  }
}

TEST(LaneLayout, PlanesOnlyGrowAndReuseTheirMemory) {
  cv::Mat plane;
  reuseLanePlane(plane, 10, 20, kLaneWeightType);
  ASSERT_EQ(plane.size(), cv::Size(20, 10));
  const uchar* first = plane.data;

  reuseLanePlane(plane, 6, 12, kLaneWeightType);  // smaller: a view of the same memory
  EXPECT_EQ(plane.size(), cv::Size(12, 6));
  EXPECT_EQ(plane.data, first);

  reuseLanePlane(plane, 10, 20, kLaneWeightType);  // the whole allocation again, no new memory
  EXPECT_EQ(plane.size(), cv::Size(20, 10));
  EXPECT_EQ(plane.data, first);

  reuseLanePlane(plane, 11, 5, kLaneWeightType);  // more rows than allocated: exactly the new size
  EXPECT_EQ(plane.size(), cv::Size(5, 11));

  reuseLanePlane(plane, 4, 4, kLaneValueType);  // another type: created anew
  EXPECT_EQ(plane.size(), cv::Size(4, 4));
  EXPECT_EQ(plane.type(), kLaneValueType);
}

}  // namespace
}  // namespace kvrn
