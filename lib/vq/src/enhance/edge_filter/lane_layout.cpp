/*
 * Places the eight overlapping tiles on a luma or chroma plane and sets which columns and rows
 * each one writes back. The fit checks derive the same layout and compare its overlap with the
 * tile sizes. Scratch planes are recycled independently of that.
 */
#include "enhance/edge_filter/lane_layout.h"

#include "platform/huge_pages.h"

namespace kvrn {

LaneLayout lumaLaneLayout(int width, int height) {
  LaneLayout l;
  l.width = width;
  l.height = height;
  const int halfHeight = height / 2;
  l.overlap = halfHeight % 2 == 0 ? 6 : 7;
  const int k = l.overlap;
  const int w4 = (width + 1) / 2 * 2 / 4 * 4;
  const int q = w4 / 4;
  // Can be -1: width 1919 gives w4 = 1920, so strip 3 writes 479 columns instead of 480.
  const int r = width - w4;
  l.columnOffsets[0] = 0;
  l.columnOffsets[1] = q - k;
  l.columnOffsets[2] = 2 * q - k;
  l.columnOffsets[3] = 3 * q - 2 * k;
  // Strip 3 starts 2k early so that it ends exactly at width: for 1920, q = 480 and k = 6 give
  // 1428 + 492.
  l.elements = q + r + 2 * k;
  l.rows = k + halfHeight;
  l.rowOffsets[0] = 0;
  l.rowOffsets[1] = height - l.rows;
  for (int s = 0; s < 4; ++s) l.splitColumns[s] = s * q;
  l.splitRow = halfHeight;
  return l;
}

LaneLayout chromaLaneLayout(int width, int height) {
  LaneLayout l;
  l.width = width;
  l.height = height;
  const int leftPairs = (width + 1) / 2;
  const int topRows = (height + 1) / 2;
  l.overlap = topRows % 2 == 0 ? 6 : 7;
  l.elements = leftPairs + l.overlap;
  l.rows = topRows + l.overlap;
  // Anchored to the right edge, so an odd width adds one pair of margin.
  l.columnOffsets[1] = width - l.elements;
  l.rowOffsets[1] = height - l.rows;
  l.splitColumns[1] = leftPairs;
  l.splitRow = topRows;
  return l;
}

bool lumaLayoutFits(int width, int height) {
  const LaneLayout l = lumaLaneLayout(width, height);
  const int q = l.splitColumns[1];
  return q >= 2 * l.overlap && height / 2 >= l.overlap;
}

bool chromaLayoutFits(int width, int height) {
  const int k = chromaLaneLayout(width, height).overlap;
  return width / 2 >= k && height / 2 >= k;
}

cv::Mat& reuseLanePlane(cv::Mat& plane, int rows, int cols, int type) {
  if (!plane.empty()) {
    cv::Size whole;
    cv::Point offset;
    plane.locateROI(whole, offset);
    // Without widening first, a small view left by an earlier call would force a needless
    // reallocation.
    plane.adjustROI(offset.y, whole.height - plane.rows - offset.y, offset.x,
                    whole.width - plane.cols - offset.x);
  }
  if (plane.rows < rows || plane.cols < cols || plane.type() != type) {
    plane.create(rows, cols, type);
    // The vertical passes step from row to row of these planes, a new page each time.
    adviseHugePages(plane.data, plane.total() * plane.elemSize());
  } else {
    plane = cv::Mat(plane, cv::Rect(0, 0, cols, rows));
  }
  return plane;
}

}  // namespace kvrn
