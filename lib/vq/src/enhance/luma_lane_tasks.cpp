/*
 * Moves luma between image rows and lane rows in which two row halves times four column strips
 * make eight lanes. The tasks going in first prepare one full-width byte row per half (the source
 * itself, its differences or the upsampled guide), then interleave the strips from their column
 * offsets. Values and guide are widened to Q7 last, while weights stay bytes. LanesToLumaTask goes
 * the other way: it narrows a lane row and copies out just the columns and rows each tile owns.
 * Intermediate bytes live in the task's ring row.
 */
#include "enhance/luma_lane_tasks.h"

#include <cstring>

#include "common/row_arith.h"
#include "enhance/lane_kernels.h"

namespace kvrn {
namespace {

size_t laneRowBytes(const LaneLayout& layout) {
  return static_cast<size_t>(kLanes * layout.elements);
}

// The eight runs of a lane row, lane v * 4 + s reading half v's row from strip s's offset.
void interleaveHalves(const uint8_t* const halfRows[2], const LaneLayout& layout, int elements,
                      uint8_t* dst) {
  const uint8_t* runs[kLanes];
  for (int v = 0; v < 2; ++v) {
    // Strip s of half v becomes lane 4 * v + s, the numbering writeHalf relies on to find it
    // again. Strips may overlap, since they are only read.
    for (int s = 0; s < 4; ++s) runs[4 * v + s] = halfRows[v] + layout.columnOffsets[s];
  }
  interleaveRows8(runs, elements, dst);
}

// dst[x] = g[x / 4] for x < width, four bytes at a time.
void upsampleBy4(const uint8_t* g, int width, uint8_t* dst) {
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    // The multiplication copies one byte into all four bytes of the word, so byte order does not
    // matter; memcpy lets dst have any alignment.
    const uint32_t quad = g[x / 4] * 0x01010101u;
    std::memcpy(dst + x, &quad, sizeof quad);
  }
  // Up to three pixels remain: at width 10, x = 8 and 9 both take g[2].
  for (; x < width; ++x) dst[x] = g[x / 4];
}

}  // namespace

LumaToLanesTask::LumaToLanesTask(cv::Mat values, cv::Mat lanes, const LaneLayout& layout)
    : LaneTask(layout.rows, 0, std::move(values), std::move(lanes), layout,
               laneRowBytes(layout)) {}

void LumaToLanesTask::processRow(int row) {
  uint8_t* staged = ringRow(row);
  const uint8_t* halves[2] = {source_.ptr<uint8_t>(layout_.rowOffsets[0] + row),
                              source_.ptr<uint8_t>(layout_.rowOffsets[1] + row)};
  // Interleaving works on bytes, so the lane row is staged in the ring before it is widened into
  // the target.
  interleaveHalves(halves, layout_, layout_.elements, staged);
  widenToQ7(staged, static_cast<int>(ringRowBytes_), target_.ptr<int16_t>(row));
}

// A margin of one: row t also reads edge row t + 1.
LumaVerticalDiffTask::LumaVerticalDiffTask(cv::Mat edge, cv::Mat weights,
                                           const LaneLayout& layout)
    : LaneTask(layout.rows - 1, 1, std::move(edge), std::move(weights), layout,
               2 * static_cast<size_t>(layout.width)) {}

void LumaVerticalDiffTask::processRow(int row) {
  uint8_t* staged = ringRow(row);
  const uint8_t* halves[2];
  for (int v = 0; v < 2; ++v) {
    const int y = layout_.rowOffsets[v] + row;
    // The halves' difference rows lie one after the other in the ring row, which is why it holds 2
    // * width bytes.
    uint8_t* diff = staged + v * layout_.width;
    absDiffRowsU8(source_.ptr<uint8_t>(y), source_.ptr<uint8_t>(y + 1), layout_.width, diff);
    halves[v] = diff;
  }
  interleaveHalves(halves, layout_, layout_.elements, target_.ptr<uint8_t>(row));
}

LumaHorizontalDiffTask::LumaHorizontalDiffTask(cv::Mat edge, cv::Mat weights,
                                               const LaneLayout& layout)
    : LaneTask(layout.rows, 0, std::move(edge), std::move(weights), layout,
               2 * static_cast<size_t>(layout.width)) {}

void LumaHorizontalDiffTask::processRow(int row) {
  uint8_t* staged = ringRow(row);
  const uint8_t* halves[2];
  for (int v = 0; v < 2; ++v) {
    const uint8_t* e = source_.ptr<uint8_t>(layout_.rowOffsets[v] + row);
    uint8_t* diff = staged + v * layout_.width;
    // A row has only width - 1 horizontal neighbours, so the last byte of diff is left unwritten.
    // Interleaving one element fewer keeps a strip that ends at the row's end from reading it.
    absDiffRowsU8(e, e + 1, layout_.width - 1, diff);
    halves[v] = diff;
  }
  interleaveHalves(halves, layout_, layout_.elements - 1, target_.ptr<uint8_t>(row));
}

LumaGuideLanesTask::LumaGuideLanesTask(cv::Mat guide, cv::Mat guideLanes,
                                       const LaneLayout& layout)
    : LaneTask(layout.rows, 0, std::move(guide), std::move(guideLanes), layout,
               2 * static_cast<size_t>(layout.width) + laneRowBytes(layout)) {}

void LumaGuideLanesTask::processRow(int row) {
  uint8_t* up = ringRow(row);
  // The ring row holds both upsampled rows first and the interleaved lane row after them, so the
  // two stages do not overlap.
  uint8_t* staged = up + 2 * layout_.width;
  const uint8_t* halves[2];
  for (int v = 0; v < 2; ++v) {
    const uint8_t* g = source_.ptr<uint8_t>((layout_.rowOffsets[v] + row) / 4);
    uint8_t* dst = up + v * layout_.width;
    upsampleBy4(g, layout_.width, dst);
    halves[v] = dst;
  }
  interleaveHalves(halves, layout_, layout_.elements, staged);
  widenToQ7(staged, kLanes * layout_.elements, target_.ptr<int16_t>(row));
}

LanesToLumaTask::LanesToLumaTask(cv::Mat lanes, cv::Mat output, const LaneLayout& layout)
    : LaneTask(layout.rows, 0, std::move(lanes), std::move(output), layout,
               laneRowBytes(layout)) {}

void LanesToLumaTask::writeHalf(const uint8_t* narrowed, int half, int y) {
  uint8_t* out = target_.ptr<uint8_t>(y);
  for (int s = 0; s < 4; ++s) {
    const int first = layout_.splitColumns[s];
    const int end = s == 3 ? layout_.width : layout_.splitColumns[s + 1];
    // The strip's lane starts at its column offset, before the first column it owns. With offset
    // 100 and first owned column 110, copying starts at element 10, byte 80 of the narrowed row.
    const int element = first - layout_.columnOffsets[s];
    extractLane(narrowed + kLanes * element, 4 * half + s, end - first, out + first);
  }
}

void LanesToLumaTask::processRow(int row) {
  uint8_t* narrowed = ringRow(row);
  narrowFromQ7(source_.ptr<int16_t>(row), static_cast<int>(ringRowBytes_), narrowed);
  // Half 0 writes image row y = row, so its row offset has to be 0. With splitRow 50 and a bottom
  // offset of 40, lane row 5 writes only row 5, lane row 45 writes rows 45 and 85, and lane row 55
  // writes only row 95.
  if (row < layout_.splitRow) writeHalf(narrowed, 0, row);
  const int bottomY = layout_.rowOffsets[1] + row;
  if (bottomY >= layout_.splitRow) writeHalf(narrowed, 1, bottomY);
}

}  // namespace kvrn
