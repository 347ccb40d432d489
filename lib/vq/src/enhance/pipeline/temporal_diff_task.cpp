/*
 * Each row is smoothed vertically to 8 bits, then horizontally to 16, and compared with the same
 * row of the previous run; the change goes through the compacted table and is scaled by the weight
 * map. The stored image carries state between runs, so a row must be processed once per run: a
 * second pass over the same source would find no change.
 */
#include "enhance/pipeline/temporal_diff_task.h"

#include <algorithm>
#include <cstdlib>

#include "common/blend_kernels.h"
#include "common/lut_kernels.h"
#include "common/row_arith.h"
#include "enhance/pipeline/filter_row5_to16.h"
#include "common/reflect_index.h"

namespace kvrn {

// The rows reach two above and below: the margin a streamed producer would have to be ahead.
TemporalDiffTask::TemporalDiffTask(const cv::Mat& source, const std::array<uint8_t, 5>& kernel,
                                   const cv::Mat& differenceTable, const cv::Mat& weightMap,
                                   const cv::Mat& output)
    : RowTask(source.rows, 1, 2),
      source(source),
      kernel(kernel),
      weightMap(weightMap),
      tableRow(source.cols),
      output(output),
      smoothedRow(source.cols),
      smoothedRow16(source.cols),
      stored(source.size(), CV_16UC1, cv::Scalar(0)) {
  CV_Assert(source.type() == CV_8UC1 && weightMap.type() == CV_8UC1 &&
            output.type() == CV_8UC1);
  CV_Assert(weightMap.size() == source.size() && output.size() == source.size());
  CV_Assert(differenceTable.type() == CV_8UC1 && differenceTable.total() == 256 &&
            differenceTable.isContinuous());
  // The table is compacted once, so later edits to differenceTable have no effect on this task.
  compactLut256(differenceTable.ptr<uint8_t>(), differenceValues, differenceSlopes);
}

void TemporalDiffTask::processRow(int row) {
  const int rows = source.rows, n = source.cols;
  const auto sourceRow = [&](int offset) {
    return source.ptr<uint8_t>(reflectIndex(row + offset, rows));
  };
  blend5U8(kernel.data(), sourceRow(-2), sourceRow(-1), sourceRow(0), sourceRow(1), sourceRow(2),
           n, smoothedRow.data());
  filterRow5To16(kernel.data(), smoothedRow.data(), n, smoothedRow16.data());
  uint8_t* out = output.ptr<uint8_t>(row);
  uint16_t* last = stored.ptr<uint16_t>(row);
  for (int i = 0; i < n; ++i) {
    const int s = smoothedRow16[i];
    // The difference is taken in int, so it cannot wrap: 1000 against 980 gives 20, while 1400
    // against 1000 is capped to 255, the table's last index.
    out[i] = static_cast<uint8_t>(std::min(255, std::abs(s - last[i])));
    last[i] = static_cast<uint16_t>(s);
  }
  // The output row serves as the table's input first, hence the separate tableRow, and then
  // receives the weighted result.
  applyCompactLut(out, n, differenceValues, differenceSlopes, tableRow.data());
  multiplyU8Q8(tableRow.data(), weightMap.ptr<uint8_t>(row), n, out);
}

}  // namespace kvrn
