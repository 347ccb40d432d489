#include "common/downscale4x.h"

#include <cstring>

#include "common/box_downsample.h"
#include "common/task_graph.h"

namespace kvrn {

// Rows stand alone, so no margin; a window of 8 keeps a few source bands in flight per worker.
BoxDownscaleTask::BoxDownscaleTask(const cv::Mat& src, const cv::Mat& dst)
    : RowTask(src.rows / 4, 8, 0), src(src), dst(dst) {}

void BoxDownscaleTask::processRow(int row) {
  const uint8_t* in = src.ptr<uint8_t>(4 * row);
  uint8_t* out = dst.ptr<uint8_t>(row);
  const ptrdiff_t stride = static_cast<ptrdiff_t>(src.step[0]);
  const int whole = src.cols / 4;
  downsampleRow4x4(in, stride, whole, out);
  const int rest = src.cols - 4 * whole;
  if (rest > 0) {
    int sum = 0;
    for (int y = 0; y < 4; ++y) {
      for (int x = 4 * whole; x < src.cols; ++x) {
        sum += in[y * stride + x];
      }
    }
    out[whole] = static_cast<uint8_t>(sum / (4 * rest));
  }
}

void downscale4x(const cv::Mat& src, cv::Mat& dst) {
  if (src.type() != CV_8UC1 || src.dims > 2) {
    dst.release();
    return;
  }
  const bool overlaps = dst.data != nullptr && src.data != nullptr &&
                        dst.datastart < src.dataend && src.datastart < dst.dataend;
  if (overlaps) {
    dst = cv::Mat();
  }
  dst.create((src.rows + 3) / 4, (src.cols + 3) / 4, CV_8UC1);
  BoxDownscaleTask task(src, dst);
  TaskGraph graph;
  graph.addTask(task);
  runTaskGraph(graph);
  // A source without columns leaves no row to clear (and no row pointer to clear it through).
  if (src.rows % 4 != 0 && !dst.empty()) {
    std::memset(dst.ptr<uint8_t>(dst.rows - 1), 0, static_cast<size_t>(dst.cols));
  }
}

}  // namespace kvrn
