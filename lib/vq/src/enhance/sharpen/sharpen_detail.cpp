#include "enhance/sharpen/sharpen_detail.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/planes_overlap.h"
#include "common/reflect_index.h"
#include "common/task_graph.h"
#include "enhance/sharpen/sharpen_kernels.h"

namespace kvrn {

namespace {

constexpr double kSmoothingSigma = 0.9;
// Bands in flight: each has its own Laplacian ring and vertical row, slot band & 7.
constexpr int kBandWindow = 8;
constexpr int kBandSlotMask = kBandWindow - 1;
constexpr int kEdgeWindow = 8;
// A band's Laplacian ring: the five rows a filtered row reads, rounded up to a power of two.
constexpr int kLaplacianRingRows = 8;
constexpr int kLaplacianRingMask = kLaplacianRingRows - 1;
// The smallest plane in which every reflected neighbour of the two passes exists.
constexpr int kMinRows = 3;
constexpr int kMinCols = 4;

static_assert((kSharpenEdgeSlots & (kSharpenEdgeSlots - 1)) == 0, "the edge ring is a mask");
// The band task claims a band only while its watermark is at most the edge task's next row +
// kEdgeWindow + 1 (its consumer rule, margin 1), and at most kBandWindow - 1 past its watermark;
// the edge task's next row is at most kEdgeWindow past its own watermark. So the bands holding
// edge rows lie within 2 kEdgeWindow + kBandWindow + 1 of the oldest band still to be written,
// and a slot is written again only after the edge task's watermark has passed its last read.
static_assert(2 * kEdgeWindow + kBandWindow + 1 <= kSharpenEdgeSlots, "edge ring too small");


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

// Bands read only the source and write only their own rows, so no producer. Band b's Laplacians
// read source rows 32b - 3 .. 32b + 34: the last three rows of band b - 1 and the first three of
// band b + 1, which is why those go through the edge ring. Within a band a row is written only
// after its last Laplacian row, and later Laplacian rows read source rows from two below it.
SharpenBandTask::SharpenBandTask(const cv::Mat& src, cv::Mat& dst, double sigma, float strength)
    : RowTask((src.rows + kSharpenBandRows - 1) / kSharpenBandRows, kBandWindow, 0), src(src) {
  dst.create(src.size(), CV_8UC1);
  this->dst = dst;
  kernel = scaledGaussianQ15(sigma, strength);
  laplacian.create(kBandWindow * kLaplacianRingRows, src.cols, CV_16SC1);
  vertical.create(kBandWindow, src.cols, CV_16SC1);
  edges.create(kSharpenEdgeSlots * 2 * kSharpenEdgeRows, src.cols, CV_8UC1);
}

bool SharpenBandTask::isEdgeRow(int y) const {
  const int first = y / kSharpenBandRows * kSharpenBandRows;
  const int end = std::min(first + kSharpenBandRows, src.rows);
  return y < first + kSharpenEdgeRows || y >= end - kSharpenEdgeRows;
}

uint8_t* SharpenBandTask::edgeRow(int y) {
  const int band = y / kSharpenBandRows;
  const int first = band * kSharpenBandRows;
  const int end = std::min(first + kSharpenBandRows, src.rows);
  // Top rows at 0 .. 2, bottom rows at 3 .. 5; in a band of fewer than six rows a row near both
  // ends counts as a top row.
  const int index =
      y < first + kSharpenEdgeRows ? y - first : kSharpenEdgeRows + y - (end - kSharpenEdgeRows);
  const int slot = band & (kSharpenEdgeSlots - 1);
  return edges.ptr<uint8_t>(slot * 2 * kSharpenEdgeRows + index);
}

void SharpenBandTask::processRow(int band) {
  const int rows = src.rows;
  const int first = band * kSharpenBandRows;
  const int end = std::min(first + kSharpenBandRows, rows);
  const int slot = band & kBandSlotMask;
  auto ringRow = [&](int r) {
    return laplacian.ptr<int16_t>(slot * kLaplacianRingRows + (r & kLaplacianRingMask));
  };
  int16_t* v = vertical.ptr<int16_t>(slot);
  int next = first;  // the band's next row to filter
  for (int r = std::max(first - 2, 0); r < std::min(end + 2, rows); ++r) {
    laplacianRow(src.ptr<uint8_t>(reflectIndex(r - 1, rows)), src.ptr<uint8_t>(r),
                 src.ptr<uint8_t>(reflectIndex(r + 1, rows)), src.cols, ringRow(r));
    // Rows past the plane reflect onto Laplacian rows the ring still holds: the last five.
    for (; next < end && std::min(next + 2, rows - 1) <= r; ++next) {
      const int16_t* taps[5];
      for (int k = 0; k < 5; ++k) taps[k] = ringRow(reflectIndex(next - 2 + k, rows));
      filterColumnsQ15(taps, kernel.data(), src.cols, v);
      uint8_t* out = isEdgeRow(next) ? edgeRow(next) : dst.ptr<uint8_t>(next);
      filterRowQ15SubtractFrom(v, kernel.data(), src.cols, src.ptr<uint8_t>(next), out);
    }
  }
}

// Band b's edge rows are source rows of bands b - 1 .. b + 1 only; with the band task's row count
// its own, the margin of 1 holds row b back until bands 0 .. b + 1 are complete (or all are).
BandEdgesTask::BandEdgesTask(SharpenBandTask* bands)
    : RowTask(bands->rowCount, kEdgeWindow, 1), bands(bands) {
  linkAfter(bands);
}

void BandEdgesTask::processRow(int band) {
  const int first = band * kSharpenBandRows;
  const int end = std::min(first + kSharpenBandRows, bands->src.rows);
  for (int y = first; y < end; ++y) {
    if (bands->isEdgeRow(y)) {
      std::copy_n(bands->edgeRow(y), bands->dst.cols, bands->dst.ptr<uint8_t>(y));
    }
  }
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
  SharpenBandTask bands(src, dst, kSmoothingSigma, strength);
  BandEdgesTask edges(&bands);
  TaskGraph graph;
  graph.addTask(bands);
  graph.addTask(edges);
  runTaskGraph(graph);
}

}  // namespace kvrn
