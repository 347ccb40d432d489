#include "common/nv21_rgba_conversion.h"

#include <algorithm>

#include "common/nv21_rgba_kernels.h"
#include "common/task_graph.h"

namespace kvrn {
namespace {

// Rows are independent: no margin, and a window of 8 keeps every worker busy.
constexpr int kConversionWindow = 8;

}  // namespace

// Only rows and columns that have a chroma pair are converted, so the chroma plane is never read
// past its end.
Nv21ToRgbaTask::Nv21ToRgbaTask(const cv::Mat& luma, const cv::Mat& chroma, const cv::Mat& rgba)
    : RowTask(std::min(luma.rows, 2 * chroma.rows), kConversionWindow, 0), luma(luma),
      chroma(chroma), rgba(rgba) {}

void Nv21ToRgbaTask::processRow(int row) {
  const int width = std::min(luma.cols, 2 * chroma.cols);
  nv21RowToRgba(luma.ptr<uint8_t>(row), chroma.ptr<uint8_t>(row / 2), width,
                rgba.ptr<uint8_t>(row));
}

RgbaToNv21Task::RgbaToNv21Task(const cv::Mat& rgba, const cv::Mat& chroma, const cv::Mat& luma)
    : RowTask(rgba.rows / 2, kConversionWindow, 0), rgba(rgba), chroma(chroma), luma(luma) {}

void RgbaToNv21Task::processRow(int row) {
  const int width = rgba.cols;
  rgbaRowToLuma(rgba.ptr<uint8_t>(2 * row), width, luma.ptr<uint8_t>(2 * row));
  rgbaRowToLuma(rgba.ptr<uint8_t>(2 * row + 1), width, luma.ptr<uint8_t>(2 * row + 1));
  rgbaRowToChroma(rgba.ptr<uint8_t>(2 * row), width, chroma.ptr<uint8_t>(row));
}

void nv21ToRgbaRows(const cv::Mat& luma, const cv::Mat& chroma, cv::Mat& rgba) {
  CV_Assert(luma.type() == CV_8UC1 && chroma.type() == CV_8UC2);
  rgba.create(luma.size(), CV_8UC4);
  Nv21ToRgbaTask task(luma, chroma, rgba);
  TaskGraph graph;
  graph.addTask(task);
  runTaskGraph(graph);
}

void rgbaToNv21Rows(const cv::Mat& rgba, cv::Mat& luma, cv::Mat& chroma) {
  CV_Assert(rgba.type() == CV_8UC4);
  luma.create(rgba.size(), CV_8UC1);
  chroma.create(rgba.rows / 2, rgba.cols / 2, CV_8UC2);
  RgbaToNv21Task task(rgba, chroma, luma);
  TaskGraph graph;
  graph.addTask(task);
  runTaskGraph(graph);
}

}  // namespace kvrn
