// The host's format operations: NV21 resize and the NV21 <-> RGBA conversions, straight between
// the caller's buffers.
#include <opencv2/imgproc.hpp>

#include <climits>

#include "common/host_plane.h"
#include "common/nv21_rgba_conversion.h"
#include "vantoril.h"

namespace kvrn {
namespace {

// A plane the caller hands us; stride 0 means packed rows. Planes we cannot wrap without
// reaching OpenCV's error path (no pixels, no buffer, a stride shorter than a row, sizes past
// int) come back empty, and the export then leaves every buffer alone. Widths stay within a
// quarter of int so that the RGBA side's rows fit too.
cv::Mat wrapPlane(const unsigned char* data, unsigned rows, unsigned cols, int type,
                  unsigned stride) {
  if (data == nullptr || rows == 0 || cols == 0 || cols > INT_MAX / 4 ||
      !hostPlaneWrappable(rows, cols, CV_ELEM_SIZE(type), stride)) {
    return cv::Mat();
  }
  return wrapHostPlane(static_cast<int>(rows), static_cast<int>(cols), type, data, stride);
}

}  // namespace
}  // namespace kvrn

using kvrn::wrapPlane;

extern "C" int vqcommon_xqO2U0T3wU(const unsigned char* srcY, const unsigned char* srcUV,
                                   unsigned int width, unsigned int height,
                                   unsigned int srcStrideY, unsigned int srcStrideUV,
                                   unsigned char* dstY, unsigned char* dstUV,
                                   unsigned int dstWidth, unsigned int dstHeight,
                                   unsigned int dstStrideY, unsigned int dstStrideUV) {
  const cv::Mat inY = wrapPlane(srcY, height, width, CV_8UC1, srcStrideY);
  cv::Mat outY = wrapPlane(dstY, dstHeight, dstWidth, CV_8UC1, dstStrideY);
  if (inY.empty() || outY.empty()) {
    return 1;
  }
  // Only the widths decide: bilinear when the width grows, area averaging otherwise.
  const int interpolation = dstWidth > width ? cv::INTER_LINEAR : cv::INTER_AREA;
  const cv::Mat inUV = wrapPlane(srcUV, height / 2, width / 2, CV_8UC2, srcStrideUV);
  cv::Mat outUV = wrapPlane(dstUV, dstHeight / 2, dstWidth / 2, CV_8UC2, dstStrideUV);
  cv::resize(inY, outY, outY.size(), 0, 0, interpolation);
  // An image one pixel wide or high has no chroma pairs to resize.
  if (!inUV.empty() && !outUV.empty()) {
    cv::resize(inUV, outUV, outUV.size(), 0, 0, interpolation);
  }
  return 1;
}

extern "C" int vqcommon_OXEGJHWLJa(const unsigned char* srcY, const unsigned char* srcUV,
                                   unsigned int width, unsigned int height,
                                   unsigned int strideY, unsigned int strideUV,
                                   unsigned char* dstRGBA, unsigned int strideRGBA) {
  const cv::Mat luma = wrapPlane(srcY, height, width, CV_8UC1, strideY);
  const cv::Mat chroma = wrapPlane(srcUV, height / 2, width / 2, CV_8UC2, strideUV);
  cv::Mat rgba = wrapPlane(dstRGBA, height, width, CV_8UC4, strideRGBA);
  if (luma.empty() || chroma.empty() || rgba.empty()) {
    return 1;
  }
  kvrn::nv21ToRgbaRows(luma, chroma, rgba);
  return 1;
}

extern "C" int vqcommon_3QHx3Ewwnl(const unsigned char* srcRGBA, unsigned int width,
                                   unsigned int height, unsigned int strideRGBA,
                                   unsigned char* dstY, unsigned char* dstUV,
                                   unsigned int strideY, unsigned int strideUV) {
  const cv::Mat rgba = wrapPlane(srcRGBA, height, width, CV_8UC4, strideRGBA);
  cv::Mat luma = wrapPlane(dstY, height, width, CV_8UC1, strideY);
  cv::Mat chroma = wrapPlane(dstUV, height / 2, width / 2, CV_8UC2, strideUV);
  if (rgba.empty() || luma.empty() || chroma.empty()) {
    return 1;
  }
  kvrn::rgbaToNv21Rows(rgba, luma, chroma);
  return 1;
}
