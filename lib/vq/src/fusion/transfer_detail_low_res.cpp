/*
 * Lays the low frequencies of the colour luma under the monochrome plane. Both planes are shrunk
 * and blurred the same way, the difference of the two small images is stretched to full size and
 * added to the monochrome plane, and a weight map then mixes that result with the colour luma
 * pixel by pixel.
 */
#include "fusion/transfer_detail_low_res.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/row_arith.h"
#include "fusion/make_colour_pass_through.h"
#include "platform/log.h"

namespace kvrn {

void downscaleAndBlur(const cv::Mat& src, cv::Mat& dst) {
  if (src.empty()) {
    dst.release();
    return;
  }
  // A fifth of the long side, halved together with the scale: 4000x3000 starts at 800 and takes
  // seven halvings to 6.25, so the scale is 1/128, the small image 31x23 and the box below 7 wide.
  float d = static_cast<float>(std::max(src.rows, src.cols)) * 0.2f;
  double scale = 1.0;
  while (d > 10.0f) {
    d *= 0.5f;
    scale *= 0.5;
  }
  // Scale factors rather than a size, so that whole-block shrinks keep OpenCV's exact block path;
  // only a side that would round to nothing gets an explicit size.
  const bool thin = std::lround(src.cols * scale) < 1 || std::lround(src.rows * scale) < 1;
  if (thin) {
    const cv::Size size(std::max(1, static_cast<int>(std::lround(src.cols * scale))),
                        std::max(1, static_cast<int>(std::lround(src.rows * scale))));
    cv::resize(src, dst, size, 0, 0, cv::INTER_AREA);
  } else {
    cv::resize(src, dst, cv::Size(), scale, scale, cv::INTER_AREA);
  }
  // Setting the low bit makes the box odd: 6 becomes 7, and 0 becomes 1, which blurs nothing.
  const int k = static_cast<int>(std::lround(d)) | 1;
  cv::blur(dst, dst, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
}

void transferDetailLowRes(const cv::Mat& a, const cv::Mat& b, cv::Mat& out) {
  if (a.empty() || a.size() != b.size() || a.type() != CV_8UC1 || b.type() != CV_8UC1) {
    a.copyTo(out);
    return;
  }
  cv::Mat smallA;
  cv::Mat smallB;
  downscaleAndBlur(a, smallA);
  downscaleAndBlur(b, smallB);
  cv::Mat difference;
  // The difference runs from -255 to 255, so it needs signed 16 bits; 8 bits would clip every
  // negative value to 0.
  cv::subtract(smallB, smallA, difference, cv::noArray(), CV_16S);
  cv::resize(difference, difference, a.size(), 0, 0, cv::INTER_LINEAR);
  cv::add(a, difference, out, cv::noArray(), CV_8U);
}

bool fuseLowResDetail(const cv::Mat& mr, const cv::Mat& yr, const cv::Mat& uvr,
                      const cv::Mat& weights, cv::Mat& outY, cv::Mat& outUV) {
  logPrint(kLogError, "lx", "Mode 1\n");
  const bool inHostPlanes = makeColourPassThrough(mr, outY, outUV);
  cv::Mat stretched;
  if (weights.empty()) {
    stretched = cv::Mat::zeros(mr.size(), CV_8UC1);
  } else {
    cv::resize(weights, stretched, mr.size(), 0, 0, cv::INTER_LINEAR);
  }
  cv::Mat detail;
  transferDetailLowRes(mr, yr, detail);
  // create keeps the current buffer when size and type already match.
  outY.create(mr.size(), CV_8UC1);
  for (int y = 0; y < mr.rows; ++y) {
    lerpRowPerPixel(yr.ptr(y), detail.ptr(y), yr.cols, stretched.ptr(y), outY.ptr(y));
  }
  uvr.copyTo(outUV);
  return inHostPlanes;
}

}  // namespace kvrn
