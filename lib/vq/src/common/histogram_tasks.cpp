#include "common/histogram_tasks.h"

#include "common/box_downsample.h"
#include "common/equalisation_lut.h"

namespace kvrn {
namespace {

constexpr int kHistogramWindow = 8;  // one partial histogram per row in flight

void createTable(cv::Mat& lut) { lut.create(1, 256, CV_8UC1); }

}  // namespace

PartialHistogram::PartialHistogram() : counts(8, 256, CV_32SC1, cv::Scalar(0)) {}

void PartialHistogram::clear() { counts.setTo(cv::Scalar(0)); }

void PartialHistogram::addRow(int row, const uint8_t* pixels, int count) {
  int32_t* bins = counts.ptr<int32_t>(row & 7);
  for (int x = 0; x < count; ++x) {
    ++bins[pixels[x]];
  }
}

// Only its own rows are read.
RowHistogramTask::RowHistogramTask(RowTask* predecessor, const cv::Mat& image, cv::Mat& lut)
    : RowTask(image.rows, kHistogramWindow, 0), image(image) {
  CV_Assert(image.type() == CV_8UC1);
  createTable(lut);
  this->lut = lut;
  linkAfter(predecessor);
}

void RowHistogramTask::processRow(int row) {
  histogram.addRow(row, image.ptr<uint8_t>(row), image.cols);
}

void RowHistogramTask::finish() {
  buildEqualisationLut(histogram.counts, image.cols, image.rows, lut);
}

// The counts are zeroed before every run, so a graph run twice gives the same table.
void RowHistogramTask::reset() { histogram.clear(); }

// Row r reads source rows factor * r .. factor * r + factor - 1: a margin of one producer block
// keeps those complete when the producer streams the source.
BoxHistogramTask::BoxHistogramTask(int factor, RowKernel kernel, RowTask* predecessor,
                                   const cv::Mat& srcA, const cv::Mat& srcB, cv::Mat& dstA,
                                   cv::Mat& dstB, cv::Mat& lut)
    : RowTask(srcA.rows / factor, kHistogramWindow, 1), srcA(srcA), srcB(srcB),
      factor_(factor), kernel_(kernel) {
  CV_Assert(srcA.type() == CV_8UC1 && srcB.type() == CV_8UC1);
  dstA.create(srcA.rows / factor, srcA.cols / factor, CV_8UC1);
  dstB.create(srcB.rows / factor, srcB.cols / factor, CV_8UC1);
  createTable(lut);
  this->dstA = dstA;
  this->dstB = dstB;
  this->lut = lut;
  linkAfter(predecessor);
}

void BoxHistogramTask::processRow(int row) {
  kernel_(srcA.ptr<uint8_t>(factor_ * row), static_cast<ptrdiff_t>(srcA.step[0]), dstA.cols,
          dstA.ptr<uint8_t>(row));
  // A shorter B has fewer rows to give.
  if (row < dstB.rows) {
    kernel_(srcB.ptr<uint8_t>(factor_ * row), static_cast<ptrdiff_t>(srcB.step[0]), dstB.cols,
            dstB.ptr<uint8_t>(row));
  }
  histogram.addRow(row, dstA.ptr<uint8_t>(row), dstA.cols);
}

void BoxHistogramTask::finish() {
  buildEqualisationLut(histogram.counts, dstA.cols, dstA.rows, lut);
}

void BoxHistogramTask::reset() { histogram.clear(); }

Downscale4HistogramTask::Downscale4HistogramTask(RowTask* predecessor, const cv::Mat& srcA,
                                                 const cv::Mat& srcB, cv::Mat& dstA,
                                                 cv::Mat& dstB, cv::Mat& lut)
    : BoxHistogramTask(4, downsampleRow4x4, predecessor, srcA, srcB, dstA, dstB, lut) {}

Downscale2HistogramTask::Downscale2HistogramTask(RowTask* predecessor, const cv::Mat& srcA,
                                                 const cv::Mat& srcB, cv::Mat& dstA,
                                                 cv::Mat& dstB, cv::Mat& lut)
    : BoxHistogramTask(2, downsampleRow2x2, predecessor, srcA, srcB, dstA, dstB, lut) {}

}  // namespace kvrn
