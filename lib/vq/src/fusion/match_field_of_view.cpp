#include "fusion/match_field_of_view.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace kvrn {

namespace {

// A resize to the plane's own size is a copy in cv::resize; the crops are only read, so the plane
// itself gives the same pixels without the copy.
cv::Mat resizedTo(const cv::Mat& plane, cv::Size size, int interpolation) {
  if (plane.size() == size) return plane;
  cv::Mat resized;
  cv::resize(plane, resized, size, 0, 0, interpolation);
  return resized;
}

}  // namespace

FieldOfView matchFieldOfView(const cv::Mat& m, const cv::Mat& y, const cv::Mat& uv, float ratio) {
  // Written so that NaN fails too.
  if (!(ratio >= kMinFocalRatio && ratio <= kMaxFocalRatio)) return {};
  const int scaledCols = static_cast<int>(0.5f + static_cast<float>(uv.cols) * ratio);
  const int scaledRows = static_cast<int>(0.5f + static_cast<float>(uv.rows) * ratio);
  const int pairs = std::min(m.cols / 2, scaledCols);
  const int pairRows = std::min(m.rows / 2, scaledRows);
  if (pairs <= 0 || pairRows <= 0) return {};

  const int interpolation = scaledCols < uv.cols ? cv::INTER_AREA : cv::INTER_LINEAR;
  const cv::Mat resizedY = resizedTo(y, cv::Size(2 * scaledCols, 2 * scaledRows), interpolation);
  const cv::Mat resizedUV = resizedTo(uv, cv::Size(scaledCols, scaledRows), interpolation);

  const int x = (scaledCols - pairs) / 2;
  const int yOffset = (scaledRows - pairRows) / 2;
  // The mono crop's offset is kept even (rounded down, so the crop stays inside m): the fused
  // window sits at this offset in the mono frame, and at an odd one its chroma would be half a
  // sample off its luma.
  const int monoX = ((m.cols - 2 * pairs) / 2) & ~1;
  const int monoY = ((m.rows - 2 * pairRows) / 2) & ~1;
  FieldOfView view;
  view.colourUV = resizedUV(cv::Rect(x, yOffset, pairs, pairRows));
  view.colourY = resizedY(cv::Rect(2 * x, 2 * yOffset, 2 * pairs, 2 * pairRows));
  view.mono = m(cv::Rect(monoX, monoY, 2 * pairs, 2 * pairRows));
  return view;
}

}  // namespace kvrn
