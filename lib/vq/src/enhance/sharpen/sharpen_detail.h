// Unsharp masking of a luma plane: subtracts a scaled, Gaussian-smoothed 4-neighbour Laplacian,
// all in 16-bit fixed point, as a chain of two row tasks on the worker pool.
#ifndef VQ_ENHANCE_SHARPEN_SHARPEN_DETAIL_H
#define VQ_ENHANCE_SHARPEN_SHARPEN_DETAIL_H

#include <array>
#include <cstdint>

#include <opencv2/core.hpp>

#include "common/row_task.h"

namespace kvrn {

// Rows of one band of the sharpening (the last band may have fewer).
constexpr int kSharpenBandRows = 32;
// Rows at each end of a band that the neighbouring bands' Laplacians read: held back from the
// destination until both neighbours are done.
constexpr int kSharpenEdgeRows = 3;
// Bands whose edge rows can wait at once; the edge ring has a slot per band, band & (slots - 1).
constexpr int kSharpenEdgeSlots = 32;

// Row b sharpens band b: it streams the band's rows and two rows either side through the
// Laplacian (values -1020..1020) into a private ring, and filters each row with the scaled Q15
// Gaussian, vertically then horizontally, as soon as its five Laplacian rows exist, writing source
// row minus the result. The band's middle rows go straight to the destination, its edge rows to
// the edge ring. The Laplacians of the two rows either side of each boundary between bands are
// thus taken twice, once by each band.
class SharpenBandTask : public RowTask {
 public:
  // (Re)creates dst as CV_8UC1 at src's size; dst may be src itself.
  SharpenBandTask(const cv::Mat& src, cv::Mat& dst, double sigma, float strength);
  void processRow(int band) override;

  // Whether row y of its band waits in the edge ring, and at which row of the band's slot.
  bool isEdgeRow(int y) const;
  uint8_t* edgeRow(int y);

  cv::Mat src;
  cv::Mat dst;
  std::array<int16_t, 5> kernel{};  // Gaussian x strength in Q15
  cv::Mat laplacian;  // per band in flight (band & 7) a ring of 8 Laplacian rows, row r & 7
  cv::Mat vertical;   // per band in flight one vertically filtered row
  cv::Mat edges;      // kSharpenEdgeSlots slots of 2 x kSharpenEdgeRows destination rows
};

// Row b writes band b's edge rows from the edge ring into the destination, once the bands that
// read them as source rows (b - 1, b and b + 1) are done.
class BandEdgesTask : public RowTask {
 public:
  explicit BandEdgesTask(SharpenBandTask* bands);
  void processRow(int band) override;

  SharpenBandTask* bands;
};

// Sharpens src (CV_8UC1) by strength into dst, which is (re)created at src's size and may be src
// itself. A plane with fewer than 3 rows or 4 columns has no full neighbourhood anywhere and is
// copied unchanged. A dst that overlaps src without being the same plane gets its own buffer. Any
// other type of src leaves dst untouched.
void sharpenDetail(const cv::Mat& src, cv::Mat& dst, float strength);

}  // namespace kvrn

#endif  // VQ_ENHANCE_SHARPEN_SHARPEN_DETAIL_H
