// How the edge-aware filter cuts a plane into eight overlapping tiles whose same-row pixels sit
// side by side (one lane each), so that one vector step advances eight recursions at once.
#ifndef VQ_ENHANCE_EDGE_FILTER_LANE_LAYOUT_H
#define VQ_ENHANCE_EDGE_FILTER_LANE_LAYOUT_H

#include <opencv2/core.hpp>

namespace kvrn {

constexpr int kLanes = 8;
// Plane types: values and guide as Q7 (pixel * 128) in 16 bits, weights in bytes.
inline const int kLaneValueType = CV_16SC(kLanes);
inline const int kLaneWeightType = CV_8UC(kLanes);

// Element j of lane row t in the lane of (half v, strip s) is pixel (rowOffsets[v] + t,
// columnOffsets[s] + j). Luma: lanes 0..3 are strips 0..3 of the top half, 4..7 of the bottom
// half. Chroma (V U pairs, two strips): lanes 0,1 top left, 2,3 top right, 4,5 bottom left,
// 6,7 bottom right. Weights use the same offsets: vertical ones rows - 1 rows of elements,
// horizontal ones rows rows of elements - 1.
struct LaneLayout {
  int width = 0, height = 0;  // the plane's, in pixels or pairs
  int overlap = 0;  // K: pixels each tile reaches beyond the part it writes back
  int columnOffsets[4] = {};
  int rowOffsets[2] = {};
  int elements = 0;  // W: elements per lane row
  int rows = 0;      // L: lane rows, always even
  int splitColumns[4] = {};  // first output column each strip writes back
  int splitRow = 0;          // first output row the bottom half writes back
};

// Luma w x h: K = 6 when floor(h/2) is even, else 7 (for even h: 6 when h mod 4 = 0), so that
// L = K + floor(h/2) is even. Strips of q = w4 / 4 columns, w4 being w rounded up to even and
// then down to a multiple of 4; strip 3 ends at column w.
LaneLayout lumaLaneLayout(int width, int height);
// Chroma cw x ch pairs: K = 6 when ceil(ch/2) is even, else 7; tiles of ceil(cw/2) + K pairs by
// ceil(ch/2) + K rows, the second ones ending at the plane's last pair and row.
LaneLayout chromaLaneLayout(int width, int height);

// Whether every tile lies inside the plane with its margin (the layout's domain).
bool lumaLayoutFits(int width, int height);
bool chromaLayoutFits(int width, int height);

// The scratch-plane reuse rule: plane is widened back to its whole allocation; when that has
// fewer rows or columns than asked or another type it is created anew at exactly the size asked,
// otherwise plane becomes its top-left rows x cols view. Plane memory therefore only grows.
cv::Mat& reuseLanePlane(cv::Mat& plane, int rows, int cols, int type);

}  // namespace kvrn

#endif  // VQ_ENHANCE_EDGE_FILTER_LANE_LAYOUT_H
