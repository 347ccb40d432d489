// NV21 <-> RGBA conversion of whole images as one-task graphs on the worker pool.
#ifndef VQ_COMMON_NV21_RGBA_CONVERSION_H
#define VQ_COMMON_NV21_RGBA_CONVERSION_H

#include <opencv2/core.hpp>

#include "common/row_task.h"

namespace kvrn {

// Row a: RGBA row a from luma row a and chroma row a / 2.
class Nv21ToRgbaTask : public RowTask {
 public:
  Nv21ToRgbaTask(const cv::Mat& luma, const cv::Mat& chroma, const cv::Mat& rgba);
  void processRow(int row) override;

  cv::Mat luma;
  cv::Mat chroma;
  cv::Mat rgba;
};

// Row a: luma rows 2a and 2a + 1 and chroma row a from RGBA rows 2a and 2a + 1.
class RgbaToNv21Task : public RowTask {
 public:
  RgbaToNv21Task(const cv::Mat& rgba, const cv::Mat& chroma, const cv::Mat& luma);
  void processRow(int row) override;

  cv::Mat rgba;
  cv::Mat chroma;
  cv::Mat luma;
};

// luma CV_8UC1, chroma CV_8UC2 (V, U); rgba is (re)created at the luma's size as CV_8UC4 (a
// destination of that size keeps its buffer). Pixels without a chroma pair (an odd last column,
// an odd last row) are left unwritten.
void nv21ToRgbaRows(const cv::Mat& luma, const cv::Mat& chroma, cv::Mat& rgba);

// rgba CV_8UC4; luma is (re)created at its size (CV_8UC1) and chroma at half its rows and columns
// (CV_8UC2). An odd last luma row is left unwritten.
void rgbaToNv21Rows(const cv::Mat& rgba, cv::Mat& luma, cv::Mat& chroma);

}  // namespace kvrn

#endif  // VQ_COMMON_NV21_RGBA_CONVERSION_H
