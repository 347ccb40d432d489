// Unsharp masking of a luma plane: subtracts a scaled, Gaussian-smoothed 4-neighbour Laplacian,
// all in 16-bit fixed point, as a chain of two row tasks on the worker pool.
#ifndef VQ_ENHANCE_SHARPEN_SHARPEN_DETAIL_H
#define VQ_ENHANCE_SHARPEN_SHARPEN_DETAIL_H

#include <array>
#include <cstdint>

#include <opencv2/core.hpp>

#include "common/row_task.h"

namespace kvrn {

// Laplacian rows live in a ring: image row y in ring row y & kLaplacianRingMask.
constexpr int kLaplacianRingRows = 32;
constexpr int kLaplacianRingMask = kLaplacianRingRows - 1;

// Row y writes the Laplacian of source row y (values -1020..1020) into the ring.
class LaplacianRowTask : public RowTask {
 public:
  // laplacian: CV_16SC1, at least kLaplacianRingRows rows of src.cols.
  LaplacianRowTask(const cv::Mat& src, const cv::Mat& laplacian);
  void processRow(int row) override;

  cv::Mat src;
  cv::Mat laplacian;
  int ringMask = kLaplacianRingMask;
};

// Row y smooths Laplacian rows y-2..y+2 with the scaled Q15 Gaussian, vertically then
// horizontally, and writes source row y minus the result. dst may be src itself.
class SeparableFilterTask : public RowTask {
 public:
  // Links itself after producer and (re)creates dst as CV_8UC1 at src's size.
  SeparableFilterTask(LaplacianRowTask* producer, const cv::Mat& src, const cv::Mat& laplacian,
                      cv::Mat& dst, double sigma, float strength);
  void processRow(int row) override;

  cv::Mat src;
  cv::Mat laplacian;
  cv::Mat dst;
  std::array<int16_t, 5> kernel{};  // Gaussian x strength in Q15
  // Image row y's vertically filtered row, in ring row y & 7; the horizontal pass goes straight
  // into the destination row.
  cv::Mat vertical;
  int ringMask = kLaplacianRingMask;
};

// Sharpens src (CV_8UC1) by strength into dst, which is (re)created at src's size and may be src
// itself. A plane with fewer than 3 rows or 4 columns has no full neighbourhood anywhere and is
// copied unchanged. A dst that overlaps src without being the same plane gets its own buffer. Any
// other type of src leaves dst untouched.
void sharpenDetail(const cv::Mat& src, cv::Mat& dst, float strength);

}  // namespace kvrn

#endif  // VQ_ENHANCE_SHARPEN_SHARPEN_DETAIL_H
