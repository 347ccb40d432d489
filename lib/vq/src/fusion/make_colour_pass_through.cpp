#include "fusion/make_colour_pass_through.h"

namespace kvrn {

bool makeColourPassThrough(const cv::Mat& ref, cv::Mat& outY, cv::Mat& outUV) {
  cv::Size whole;
  cv::Point offset;
  ref.locateROI(whole, offset);
  const cv::Rect luma(offset.x, offset.y, ref.cols, ref.rows);
  const cv::Rect chroma(offset.x / 2, offset.y / 2, ref.cols / 2, ref.rows / 2);
  const bool fits = outY.rows >= luma.br().y && outY.cols >= luma.br().x &&
                    outUV.rows >= chroma.br().y && outUV.cols >= chroma.br().x;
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

}  // namespace kvrn
