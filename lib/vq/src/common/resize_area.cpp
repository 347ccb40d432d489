#include "common/resize_area.h"

#include <opencv2/imgproc.hpp>

#include "common/box_downsample.h"
#include "common/truncate_to_int.h"

namespace kvrn {
namespace {

cv::Mat boxStep(const cv::Mat& src, int factor) {
  cv::Mat step(src.rows / factor, src.cols / factor, CV_8UC1);
  (factor == 4 ? downsampleImage4x4 : downsampleImage2x2)(
      src.data, step.cols * factor, step.rows * factor, static_cast<ptrdiff_t>(src.step[0]),
      step.data, static_cast<ptrdiff_t>(step.step[0]));
  return step;
}

}  // namespace

void resizeArea(cv::InputArray srcArray, cv::OutputArray dst, cv::Size dsize, double fx,
                double fy, int interpolation) {
  // A header of our own: dst may be the caller's src object and be reallocated below.
  const cv::Mat src = srcArray.getMat();
  if (src.empty()) {
    return;
  }
  if (dsize.area() == 0) {
    if (fx <= 0) {
      return;
    }
    if (fy == 0) {
      fy = fx;
    }
    dsize = cv::Size(truncateToInt(src.cols * fx), truncateToInt(src.rows * fy));
    if (dsize.width <= 0 || dsize.height <= 0) {
      return;
    }
  }

  const int width = dsize.width;
  const int height = dsize.height;
  if (src.type() == CV_8UC1 && width < src.cols && height < src.rows &&
      interpolation == cv::INTER_AREA) {
    cv::Mat step;
    if (src.cols / 4 >= width && src.rows / 4 >= height) {
      step = boxStep(src, 4);
    } else if (src.cols / 2 < width || src.rows / 2 < height) {
      const cv::Size twoThirds((2 * src.cols) / 3, (2 * src.rows) / 3);
      if (twoThirds.width < width || twoThirds.height < height) {
        step = src;
      } else {
        cv::resize(src, step, twoThirds, 0, 0, cv::INTER_AREA);
      }
    } else {
      step = boxStep(src, 2);
    }
    if (step.size() == dsize) {
      step.copyTo(dst);
    } else {
      cv::resize(step, dst, dsize, 0, 0, cv::INTER_AREA);
    }
    return;
  }

  if (dsize == src.size()) {
    const bool alreadyThere = dst.kind() == cv::_InputArray::MAT && !dst.empty() &&
                              dst.getMat().data == src.data && dst.type() == src.type();
    if (!alreadyThere) {
      src.copyTo(dst);
    }
    return;
  }
  cv::resize(src, dst, dsize, 0, 0, interpolation);
}

}  // namespace kvrn
