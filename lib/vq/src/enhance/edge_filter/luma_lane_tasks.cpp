#include "enhance/edge_filter/luma_lane_tasks.h"

#include <cstring>

#include "common/row_arith.h"
#include "enhance/edge_filter/lane_kernels.h"

namespace kvrn {
namespace {

size_t laneRowBytes(const LaneLayout& layout) {
  return static_cast<size_t>(kLanes * layout.elements);
}

// Ring bytes for a step's intermediate rows, which only the NEON build stages: on x86 the fused
// kernels go from the source rows to the lane row directly.
size_t stagedBytes(size_t bytes) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  return bytes;
#else
  (void)bytes;
  return 0;
#endif
}

// The eight runs of a lane row, lane v * 4 + s reading half v's row from strip s's offset.
struct LaneRuns {
  const uint8_t* runs[kLanes];
  LaneRuns(const uint8_t* const halfRows[2], const LaneLayout& layout) {
    for (int v = 0; v < 2; ++v) {
      for (int s = 0; s < 4; ++s) runs[4 * v + s] = halfRows[v] + layout.columnOffsets[s];
    }
  }
};

// A whole lane row of the halves in Q7; staged holds the bytes between the steps where they are
// two.
void halvesToQ7(const uint8_t* const halfRows[2], const LaneLayout& layout, uint8_t* staged,
                int16_t* dst) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  interleaveRows8(LaneRuns(halfRows, layout).runs, layout.elements, staged);
  widenToQ7(staged, kLanes * layout.elements, dst);
#else
  (void)staged;
  interleaveRows8ToQ7(LaneRuns(halfRows, layout).runs, layout.elements, dst);
#endif
}

// The lane row of |a - b| over the halves' rows a and b (elements per run); staged holds the two
// difference rows where they are a step of their own.
void interleaveDiffHalves(const uint8_t* const a[2], const uint8_t* const b[2],
                          const LaneLayout& layout, int elements, uint8_t* staged, uint8_t* dst) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  // The differences over the whole span the runs read: elements from the last strip's offset.
  const int span = layout.columnOffsets[3] + elements;
  const uint8_t* diffs[2];
  for (int v = 0; v < 2; ++v) {
    uint8_t* diff = staged + v * layout.width;
    absDiffRowsU8(a[v], b[v], span, diff);
    diffs[v] = diff;
  }
  interleaveRows8(LaneRuns(diffs, layout).runs, elements, dst);
#else
  (void)staged;
  interleaveAbsDiffRows8(LaneRuns(a, layout).runs, LaneRuns(b, layout).runs, elements, dst);
#endif
}

}  // namespace

LumaToLanesTask::LumaToLanesTask(cv::Mat values, cv::Mat lanes, const LaneLayout& layout)
    : LaneTask(layout.rows, 0, std::move(values), std::move(lanes), layout,
               stagedBytes(laneRowBytes(layout))) {}

void LumaToLanesTask::processRow(int row) {
  uint8_t* staged = ringRow(row);
  const uint8_t* halves[2] = {source_.ptr<uint8_t>(layout_.rowOffsets[0] + row),
                              source_.ptr<uint8_t>(layout_.rowOffsets[1] + row)};
  halvesToQ7(halves, layout_, staged, target_.ptr<int16_t>(row));
}

// A margin of one: row t also reads edge row t + 1.
LumaVerticalDiffTask::LumaVerticalDiffTask(cv::Mat edge, cv::Mat weights,
                                           const LaneLayout& layout)
    : LaneTask(layout.rows - 1, 1, std::move(edge), std::move(weights), layout,
               stagedBytes(2 * static_cast<size_t>(layout.width))) {}

void LumaVerticalDiffTask::processRow(int row) {
  const uint8_t* halves[2];
  const uint8_t* below[2];
  for (int v = 0; v < 2; ++v) {
    const int y = layout_.rowOffsets[v] + row;
    halves[v] = source_.ptr<uint8_t>(y);
    below[v] = source_.ptr<uint8_t>(y + 1);
  }
  interleaveDiffHalves(halves, below, layout_, layout_.elements, ringRow(row),
                       target_.ptr<uint8_t>(row));
}

LumaHorizontalDiffTask::LumaHorizontalDiffTask(cv::Mat edge, cv::Mat weights,
                                               const LaneLayout& layout)
    : LaneTask(layout.rows, 0, std::move(edge), std::move(weights), layout,
               stagedBytes(2 * static_cast<size_t>(layout.width))) {}

void LumaHorizontalDiffTask::processRow(int row) {
  const uint8_t* halves[2];
  const uint8_t* right[2];
  for (int v = 0; v < 2; ++v) {
    halves[v] = source_.ptr<uint8_t>(layout_.rowOffsets[v] + row);
    right[v] = halves[v] + 1;
  }
  interleaveDiffHalves(halves, right, layout_, layout_.elements - 1, ringRow(row),
                       target_.ptr<uint8_t>(row));
}

LumaGuideLanesTask::LumaGuideLanesTask(cv::Mat guide, cv::Mat guideLanes,
                                       const LaneLayout& layout)
    : LaneTask(layout.rows, 0, std::move(guide), std::move(guideLanes), layout,
               2 * static_cast<size_t>(layout.width) + stagedBytes(laneRowBytes(layout))) {}

void LumaGuideLanesTask::processRow(int row) {
  uint8_t* up = ringRow(row);
  uint8_t* staged = up + 2 * layout_.width;
  const uint8_t* halves[2];
  for (int v = 0; v < 2; ++v) {
    const uint8_t* g = source_.ptr<uint8_t>((layout_.rowOffsets[v] + row) / 4);
    uint8_t* half = up + v * layout_.width;
    repeatBytes4(g, layout_.width, half);
    halves[v] = half;
  }
  halvesToQ7(halves, layout_, staged, target_.ptr<int16_t>(row % target_.rows));
}

LanesToLumaTask::LanesToLumaTask(cv::Mat lanes, cv::Mat output, const LaneLayout& layout)
    : LaneTask(layout.rows, 0, std::move(lanes), std::move(output), layout,
               laneRowBytes(layout)) {}

void LanesToLumaTask::writeHalf(const uint8_t* narrowed, int half, int y) {
  uint8_t* out = target_.ptr<uint8_t>(y);
  for (int s = 0; s < 4; ++s) {
    const int first = layout_.splitColumns[s];
    const int end = s == 3 ? layout_.width : layout_.splitColumns[s + 1];
    const int element = first - layout_.columnOffsets[s];
    const int lane = 4 * half + s;
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
    extractLane(narrowed + kLanes * element, lane, end - first, out + first);
#else
    std::memcpy(out + first, narrowed + lane * layout_.elements + element,
                static_cast<size_t>(end - first));
#endif
  }
}

// On x86 the narrowed ring row holds each lane's elements as a row of its own (lane-major), so
// that the halves are plain copies.
void LanesToLumaTask::processRow(int row) {
  uint8_t* narrowed = ringRow(row);
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  narrowFromQ7(source_.ptr<int16_t>(row), static_cast<int>(ringRowBytes_), narrowed);
#else
  uint8_t* laneRows[kLanes];
  for (int k = 0; k < kLanes; ++k) laneRows[k] = narrowed + k * layout_.elements;
  narrowLanesFromQ7(source_.ptr<int16_t>(row), layout_.elements, laneRows);
#endif
  if (row < layout_.splitRow) writeHalf(narrowed, 0, row);
  const int bottomY = layout_.rowOffsets[1] + row;
  if (bottomY >= layout_.splitRow) writeHalf(narrowed, 1, bottomY);
}

}  // namespace kvrn
