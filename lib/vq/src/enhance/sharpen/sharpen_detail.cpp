#include "enhance/sharpen/sharpen_detail.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/planes_overlap.h"
#include "common/task_graph.h"
#include "enhance/sharpen/sharpen_kernels.h"

namespace kvrn {

namespace {

constexpr double kSmoothingSigma = 0.9;
constexpr int kTaskWindow = 8;
// The filter's staging rings hold one row per row in flight.
constexpr int kStagingRows = kTaskWindow;
constexpr int kStagingMask = kStagingRows - 1;
// The smallest plane in which every reflected neighbour of the two passes exists.
constexpr int kMinRows = 3;
constexpr int kMinCols = 4;

// Reflects a row index of -2 .. rows + 1 into the plane without repeating the edge row.
int reflectRow(int y, int rows) { return y < 0 ? -y : (y >= rows ? 2 * rows - 2 - y : y); }

// OpenCV 4.6's convertTo to 16 bits goes through a 32-bit integer on x86 and wraps what lies
// beyond it: a huge strength gave coefficients of -32768. Clamping first saturates every
// coefficient on both targets; in-range values round to nearest, ties to even, as convertTo does.
// NaN gives 0.
int16_t saturateToS16(double v) {
  if (!(v == v)) {
    return 0;
  }
  if (v >= INT16_MAX) {
    return INT16_MAX;
  }
  if (v <= INT16_MIN) {
    return INT16_MIN;
  }
  return static_cast<int16_t>(std::nearbyint(v));
}

std::array<int16_t, 5> scaledGaussianQ15(double sigma, float strength) {
  const cv::Mat gaussian = cv::getGaussianKernel(5, sigma, CV_64F);
  cv::Mat scaled;
  gaussian.convertTo(scaled, CV_64F, static_cast<double>(strength));
  std::array<int16_t, 5> kernel{};
  for (int i = 0; i < 5; ++i) {
    kernel[static_cast<size_t>(i)] = saturateToS16(scaled.at<double>(i) * 32767.0);
  }
  return kernel;
}

bool samePlane(const cv::Mat& a, const cv::Mat& b) {
  return a.data == b.data && a.step[0] == b.step[0] && a.size() == b.size() && a.type() == b.type();
}

}  // namespace

// Row y reads source rows y - 1 .. y + 1; the source is no task, so the margin only records that.
LaplacianRowTask::LaplacianRowTask(const cv::Mat& src, const cv::Mat& laplacian)
    : RowTask(src.rows, kTaskWindow, 1), src(src), laplacian(laplacian) {}

void LaplacianRowTask::processRow(int row) {
  const int rows = src.rows;
  const uint8_t* above = src.ptr<uint8_t>(reflectRow(row - 1, rows));
  const uint8_t* below = src.ptr<uint8_t>(reflectRow(row + 1, rows));
  laplacianRow(above, src.ptr<uint8_t>(row), below, src.cols,
               laplacian.ptr<int16_t>(row & ringMask));
}

// Row y reads Laplacian rows y - 2 .. y + 2, hence the margin of 2. It also makes the in-place
// write of source row y wait until every Laplacian row that reads it (y - 1 .. y + 1) is done.
// The consumer rule lets the Laplacian claim rows at most 17 past this task's next row (window +
// margin + its own window - 1), and this task's oldest unfinished row reads from 10 rows before it
// (window + 2): the 28 rows from one to the other fit the 32-row ring in every schedule, and the
// consumer rule orders the finished rows' reads before a ring row is written again.
SeparableFilterTask::SeparableFilterTask(LaplacianRowTask* producer, const cv::Mat& src,
                                         const cv::Mat& laplacian, cv::Mat& dst, double sigma,
                                         float strength)
    : RowTask(src.rows, kTaskWindow, 2), src(src), laplacian(laplacian) {
  linkAfter(producer);
  dst.create(src.size(), CV_8UC1);
  this->dst = dst;
  kernel = scaledGaussianQ15(sigma, strength);
  vertical.create(kStagingRows, src.cols, CV_16SC1);
}

void SeparableFilterTask::processRow(int row) {
  const int rows = src.rows;
  const int16_t* taps[5];
  for (int k = 0; k < 5; ++k) {
    taps[k] = laplacian.ptr<int16_t>(reflectRow(row - 2 + k, rows) & ringMask);
  }
  int16_t* v = vertical.ptr<int16_t>(row & kStagingMask);
  filterColumnsQ15(taps, kernel.data(), src.cols, v);
  filterRowQ15SubtractFrom(v, kernel.data(), src.cols, src.ptr<uint8_t>(row),
                           dst.ptr<uint8_t>(row));
}

void sharpenDetail(const cv::Mat& src, cv::Mat& dst, float strength) {
  if (src.type() != CV_8UC1 || src.dims > 2) {
    return;
  }
  if (!samePlane(src, dst) && planesOverlap(src, dst)) {
    dst = cv::Mat();
  }
  if (src.rows < kMinRows || src.cols < kMinCols) {
    if (!samePlane(src, dst)) {
      src.copyTo(dst);
    }
    return;
  }
  cv::Mat laplacian(kLaplacianRingRows, src.cols, CV_16SC1);
  LaplacianRowTask laplacianTask(src, laplacian);
  SeparableFilterTask filterTask(&laplacianTask, src, laplacian, dst, kSmoothingSigma, strength);
  TaskGraph graph;
  graph.addTask(laplacianTask);
  graph.addTask(filterTask);
  runTaskGraph(graph);
}

}  // namespace kvrn
