/*
 * Sets up the row window and the staging ring that lane tasks share.
 */
#include "enhance/edge_filter/lane_task.h"

namespace kvrn {
namespace {

// Serves as both task window and ring size, which must match: rows 3 and 11 share a ring row.
constexpr int kWindow = 8;

}  // namespace

LaneTask::LaneTask(int rowCount, int rowMargin, cv::Mat source, cv::Mat target,
                   const LaneLayout& layout, size_t ringRowBytes)
    : RowTask(rowCount, kWindow, rowMargin), source_(std::move(source)),
      target_(std::move(target)), layout_(layout), ringRowBytes_(ringRowBytes),
      ring_(kWindow * ringRowBytes) {}

uint8_t* LaneTask::ringRow(int row) {
  return ring_.data() + static_cast<size_t>(row % kWindow) * ringRowBytes_;
}

}  // namespace kvrn
