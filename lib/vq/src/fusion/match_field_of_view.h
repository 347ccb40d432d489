// The part of the scene that both cameras see, at one scale: the colour frame resized by the
// focal-length ratio and both frames cut to their common centre.
#ifndef VQ_FUSION_MATCH_FIELD_OF_VIEW_H
#define VQ_FUSION_MATCH_FIELD_OF_VIEW_H

#include <opencv2/core.hpp>

namespace kvrn {

// Focal-length ratios (colour to mono) that a dual-camera module can have. Outside this band, or
// not finite, the ratio cannot describe the module: a tiny one shrinks the colour frame to
// nothing, a large one asks for an image many times the frame's size.
constexpr float kMinFocalRatio = 0.25f;
constexpr float kMaxFocalRatio = 4.0f;

struct FieldOfView {
  cv::Mat mono;      // Mc: a view into the mono frame at an even offset
  cv::Mat colourY;   // Yc: a view into the resized colour luma, Mc's size
  cv::Mat colourUV;  // UVc: half of Mc's size
};

// m: 8-bit mono luma; y, uv: NV21 luma and chroma. All three crops are empty when the ratio is
// outside [kMinFocalRatio, kMaxFocalRatio] or the common area is empty. A colour plane that the
// ratio leaves at its size is cut without a copy, so its crop is a view into y or uv.
FieldOfView matchFieldOfView(const cv::Mat& m, const cv::Mat& y, const cv::Mat& uv, float ratio);

}  // namespace kvrn

#endif  // VQ_FUSION_MATCH_FIELD_OF_VIEW_H
