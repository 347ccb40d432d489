/*
 * Checks image types, sizes and table once at construction, so that each row can then be mapped
 * independently through raw pointers.
 */
#include "common/lut_apply_task.h"

namespace kvrn {

LutApplyTask::LutApplyTask(int rowCount, int window, int rowMargin, const cv::Mat& src,
                           const cv::Mat& dst, const cv::Mat& table)
    : RowTask(rowCount, window, rowMargin), src(src), dst(dst), table(table) {
  CV_Assert(src.type() == CV_8UC1 && dst.type() == CV_8UC1 && dst.size() == src.size());
  // 256 contiguous entries give every possible byte value an entry, so processRow indexes without
  // a range test.
  CV_Assert(table.type() == CV_8UC1 && table.total() == 256 && table.isContinuous());
  CV_Assert(rowCount <= src.rows);
}

void LutApplyTask::processRow(int row) {
  const uint8_t* in = src.ptr<uint8_t>(row);
  uint8_t* out = dst.ptr<uint8_t>(row);
  const uint8_t* lut = table.ptr<uint8_t>();
  for (int x = 0; x < src.cols; ++x) {
    out[x] = lut[in[x]];
  }
}

}  // namespace kvrn
