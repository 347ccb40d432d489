// Row tasks that histogram an image (optionally while box-downscaling it and a second image) and
// finish with the histogram-equalisation table of the histogrammed image.
#ifndef VQ_COMMON_HISTOGRAM_TASKS_H
#define VQ_COMMON_HISTOGRAM_TASKS_H

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>

#include "common/row_task.h"

namespace kvrn {

// Eight partial histograms, one per row slot r & 7: the scheduler keeps at most eight rows of a
// task in flight (window 8), so concurrent rows never share counters.
class PartialHistogram {
 public:
  PartialHistogram();
  void clear();
  void addRow(int row, const uint8_t* pixels, int count);

  cv::Mat counts;  // 8 x 256 CV_32S
};

// Histogram of image; finish writes its equalisation table into lut.
class RowHistogramTask : public RowTask {
 public:
  // predecessor (may be null) becomes the producer and this task its consumer.
  RowHistogramTask(RowTask* predecessor, const cv::Mat& image, cv::Mat& lut);
  void processRow(int row) override;
  void finish() override;
  void reset() override;

  cv::Mat image;
  cv::Mat lut;
  PartialHistogram histogram;
};

// Destination A and B receive the factor x factor block means of sources A and B (whole blocks
// only); the histogram and table are those of destination A.
class BoxHistogramTask : public RowTask {
 public:
  void processRow(int row) override;
  void finish() override;
  void reset() override;

  cv::Mat srcA, srcB, dstA, dstB;
  cv::Mat lut;
  PartialHistogram histogram;

 protected:
  using RowKernel = void (*)(const uint8_t*, ptrdiff_t, int, uint8_t*);
  BoxHistogramTask(int factor, RowKernel kernel, RowTask* predecessor, const cv::Mat& srcA,
                   const cv::Mat& srcB, cv::Mat& dstA, cv::Mat& dstB, cv::Mat& lut);

 private:
  int factor_;
  RowKernel kernel_;
};

class Downscale4HistogramTask : public BoxHistogramTask {
 public:
  Downscale4HistogramTask(RowTask* predecessor, const cv::Mat& srcA, const cv::Mat& srcB,
                          cv::Mat& dstA, cv::Mat& dstB, cv::Mat& lut);
};

class Downscale2HistogramTask : public BoxHistogramTask {
 public:
  Downscale2HistogramTask(RowTask* predecessor, const cv::Mat& srcA, const cv::Mat& srcB,
                          cv::Mat& dstA, cv::Mat& dstB, cv::Mat& lut);
};

}  // namespace kvrn

#endif  // VQ_COMMON_HISTOGRAM_TASKS_H
