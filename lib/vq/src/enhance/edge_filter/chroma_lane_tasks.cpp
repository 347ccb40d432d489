/*
 * Prepares chroma rows for filtering in lanes and writes the filtered lanes back. Four tiles, two
 * row halves by two column offsets, cover the plane, and a lane row interleaves the pairs of one
 * row from each tile. The tasks going in interleave two half rows, and for values and guide widen
 * the bytes to 16 bits; LanesToChromaTask narrows them and picks one tile for each output pixel.
 * Intermediate bytes stay in the row's ring buffer, so rows in flight together must not share one.
 */
#include "enhance/edge_filter/chroma_lane_tasks.h"

#include "enhance/edge_filter/lane_kernels.h"

namespace kvrn {
namespace {

size_t laneRowBytes(const LaneLayout& layout) {
  return static_cast<size_t>(kLanes * layout.elements);
}

// One half's row of pairs.
size_t pairRowBytes(const LaneLayout& layout) { return 2 * static_cast<size_t>(layout.width); }

// The four pair runs of a lane row, tile v * 2 + s reading half v's row from tile s's offset.
void interleaveHalves(const uint8_t* const halfRows[2], const LaneLayout& layout, int elements,
                      uint8_t* dst) {
  const uint8_t* runs[4];
  for (int v = 0; v < 2; ++v) {
    for (int s = 0; s < 2; ++s) runs[2 * v + s] = halfRows[v] + 2 * layout.columnOffsets[s];
  }
  interleavePairRows4(runs, elements, dst);
}

}  // namespace

ChromaToLanesTask::ChromaToLanesTask(cv::Mat values, cv::Mat lanes, const LaneLayout& layout)
    : LaneTask(layout.rows, 0, std::move(values), std::move(lanes), layout,
               laneRowBytes(layout)) {}

void ChromaToLanesTask::processRow(int row) {
  uint8_t* staged = ringRow(row);
  const uint8_t* halves[2] = {source_.ptr<uint8_t>(layout_.rowOffsets[0] + row),
                              source_.ptr<uint8_t>(layout_.rowOffsets[1] + row)};
  interleaveHalves(halves, layout_, layout_.elements, staged);
  widenToQ7(staged, static_cast<int>(ringRowBytes_), target_.ptr<int16_t>(row));
}

// A margin of one: row t also reads the edge row of chroma row t + 1.
ChromaVerticalDiffTask::ChromaVerticalDiffTask(cv::Mat edge, cv::Mat weights,
                                               const LaneLayout& layout)
    : LaneTask(layout.rows - 1, 1, std::move(edge), std::move(weights), layout,
               2 * pairRowBytes(layout)) {}

void ChromaVerticalDiffTask::processRow(int row) {
  uint8_t* staged = ringRow(row);
  const uint8_t* halves[2];
  for (int v = 0; v < 2; ++v) {
    // Edge rows are luma rows: a half offset of 100 and lane row 5 make chroma row 105, which
    // compares edge rows 210 and 212.
    const int y = 2 * (layout_.rowOffsets[v] + row);
    uint8_t* diff = staged + v * pairRowBytes(layout_);
    subsampledAbsDiffPairs(source_.ptr<uint8_t>(y), source_.ptr<uint8_t>(y + 2), layout_.width,
                        diff);
    halves[v] = diff;
  }
  interleaveHalves(halves, layout_, layout_.elements, target_.ptr<uint8_t>(row));
}

ChromaHorizontalDiffTask::ChromaHorizontalDiffTask(cv::Mat edge, cv::Mat weights,
                                                   const LaneLayout& layout)
    : LaneTask(layout.rows, 0, std::move(edge), std::move(weights), layout,
               2 * pairRowBytes(layout)) {}

void ChromaHorizontalDiffTask::processRow(int row) {
  uint8_t* staged = ringRow(row);
  const uint8_t* halves[2];
  for (int v = 0; v < 2; ++v) {
    const uint8_t* e = source_.ptr<uint8_t>(2 * (layout_.rowOffsets[v] + row));
    uint8_t* diff = staged + v * pairRowBytes(layout_);
    // The last chroma pixel has no right neighbour, so only width - 1 differences exist and each
    // tile gives one element fewer.
    subsampledAbsDiffPairs(e, e + 2, layout_.width - 1, diff);
    halves[v] = diff;
  }
  interleaveHalves(halves, layout_, layout_.elements - 1, target_.ptr<uint8_t>(row));
}

ChromaGuideLanesTask::ChromaGuideLanesTask(cv::Mat guide, cv::Mat guideLanes,
                                           const LaneLayout& layout)
    : LaneTask(layout.rows, 0, std::move(guide), std::move(guideLanes), layout,
               2 * pairRowBytes(layout) + laneRowBytes(layout)) {}

void ChromaGuideLanesTask::processRow(int row) {
  uint8_t* up = ringRow(row);
  // The ring row holds the two halves' pair rows and then the interleaved lane row, which is the
  // size the constructor asked for.
  uint8_t* staged = up + 2 * pairRowBytes(layout_);
  const uint8_t* halves[2];
  for (int v = 0; v < 2; ++v) {
    const uint8_t* g = source_.ptr<uint8_t>((layout_.rowOffsets[v] + row) / 2);
    uint8_t* half = up + v * pairRowBytes(layout_);
    // Both bytes of pairs 2p and 2p + 1 are g[p].
    repeatBytes4(g, 2 * layout_.width, half);
    halves[v] = half;
  }
  interleaveHalves(halves, layout_, layout_.elements, staged);
  // The guide plane may have fewer rows than the layout, so the row wraps: with 8 rows, lane row
  // 13 lands in row 5.
  widenToQ7(staged, kLanes * layout_.elements, target_.ptr<int16_t>(row % target_.rows));
}

LanesToChromaTask::LanesToChromaTask(cv::Mat lanes, cv::Mat output, const LaneLayout& layout)
    : LaneTask(layout.rows, 0, std::move(lanes), std::move(output), layout,
               laneRowBytes(layout)) {}

void LanesToChromaTask::writeHalf(const uint8_t* narrowed, int half, int y) {
  uint8_t* out = target_.ptr<uint8_t>(y);
  for (int s = 0; s < 2; ++s) {
    const int first = layout_.splitColumns[s];
    const int end = s == 1 ? layout_.width : layout_.splitColumns[1];
    // Turns a plane column into an element of the tile: a tile at offset 100 that takes over at
    // column 104 starts at its element 4.
    const int element = first - layout_.columnOffsets[s];
    extractPairLane(narrowed + kLanes * element, 2 * half + s, end - first, out + 2 * first);
  }
}

void LanesToChromaTask::processRow(int row) {
  uint8_t* narrowed = ringRow(row);
  narrowFromQ7(source_.ptr<int16_t>(row), static_cast<int>(ringRowBytes_), narrowed);
  // Lane row t is plane row t in the top half and rowOffsets[1] + t in the bottom one, and
  // splitRow decides which half writes a row, so none is written twice. With an offset of 100 and
  // a split at 104, the bottom half skips lane row 2 (plane row 102) and starts writing at lane
  // row 4.
  if (row < layout_.splitRow) writeHalf(narrowed, 0, row);
  const int bottomY = layout_.rowOffsets[1] + row;
  if (bottomY >= layout_.splitRow) writeHalf(narrowed, 1, bottomY);
}

}  // namespace kvrn
