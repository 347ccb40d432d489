// Mode 1 of the fusion: the colour luma's lowest frequencies under the monochrome detail, the
// colour luma itself where the two views disagree, and the warped colour chroma.
#ifndef VQ_FUSION_TRANSFER_DETAIL_LOW_RES_H
#define VQ_FUSION_TRANSFER_DETAIL_LOW_RES_H

#include <opencv2/core.hpp>

namespace kvrn {

// dst = src shrunk by a power of two until its long side is at most 50 (never enlarged), then box
// blurred over a fifth of that side (odd box, reflected border). A side that the shrink would
// round to 0 is kept at 1; an empty src gives an empty dst.
void downscaleAndBlur(const cv::Mat& src, cv::Mat& dst);

// out = a + upsample(small(b) - small(a)), saturated to 8 bits, at a's size. a and b: CV_8UC1 of
// one size (otherwise out is a copy of a).
void transferDetailLowRes(const cv::Mat& a, const cv::Mat& b, cv::Mat& out);

// Logs "Mode 1". mr: the registered monochrome plane, a view into the merged monochrome frame;
// yr: the warped colour luma (mr's size); uvr: the warped colour chroma (half of mr's size);
// weights: CV_8UC1 low-correlation map of any size (0 agree .. 255 disagree), stretched to mr.
// outY / outUV are narrowed by makeColourPassThrough to mr's window and filled: luma blended from
// the detail transfer towards yr by the weights, chroma a copy of uvr. Returns whether the result
// is in the host's planes (makeColourPassThrough).
bool fuseLowResDetail(const cv::Mat& mr, const cv::Mat& yr, const cv::Mat& uvr,
                      const cv::Mat& weights, cv::Mat& outY, cv::Mat& outUV);

}  // namespace kvrn

#endif  // VQ_FUSION_TRANSFER_DETAIL_LOW_RES_H
