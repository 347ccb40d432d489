#include "fusion/make_colour_pass_through.h"

#include "common/offset_in_parent.h"

namespace kvrn {

namespace {

cv::Rect chromaWindow(cv::Point at, cv::Size luma) {
  return {at.x / 2, at.y / 2, luma.width / 2, luma.height / 2};
}

bool inside(const cv::Rect& window, const cv::Mat& plane) {
  return plane.rows >= window.br().y && plane.cols >= window.br().x;
}

// The place nearest to p, per axis, at which an extent of n ends inside a plane of `size`: p
// itself when it fits, else the largest even place that does; -1 when n is larger than the plane.
int placeInside(int p, int n, int size) {
  if (n > size) return -1;
  return p + n <= size ? p : (size - n) & ~1;
}

}  // namespace

bool windowFits(const cv::Mat& ref, const cv::Mat& outY, const cv::Mat& outUV) {
  const cv::Point at = offsetInParent(ref);
  return inside(cv::Rect(at, ref.size()), outY) && inside(chromaWindow(at, ref.size()), outUV);
}

bool makeColourPassThrough(const cv::Mat& ref, cv::Mat& outY, cv::Mat& outUV) {
  const cv::Point at = offsetInParent(ref);
  const cv::Rect luma(at, ref.size());
  const cv::Rect chroma = chromaWindow(at, ref.size());
  const bool fits = windowFits(ref, outY, outUV);
  if (fits) {
    outY = outY(luma);
    outUV = outUV(chroma);
  } else {
    // Both planes or neither: a result half in the host's planes would be a picture nobody made.
    outY = cv::Mat(luma.size(), CV_8UC1);
    outUV = cv::Mat(chroma.size(), CV_8UC2);
  }
  return fits;
}

bool moveIntoHostPlanes(const cv::Mat& windowY, const cv::Mat& windowUV, cv::Point origin,
                        cv::Mat& outY, cv::Mat& outUV) {
  const cv::Point at(placeInside(origin.x, windowY.cols, outY.cols),
                     placeInside(origin.y, windowY.rows, outY.rows));
  if (at.x < 0 || at.y < 0) return false;
  const cv::Rect luma(at, windowY.size());
  const cv::Rect chroma(at.x / 2, at.y / 2, windowUV.cols, windowUV.rows);
  if (!inside(chroma, outUV)) return false;
  outY = outY(luma);
  outUV = outUV(chroma);
  windowY.copyTo(outY);
  windowUV.copyTo(outUV);
  return true;
}

}  // namespace kvrn
