// Mode 2 of the fusion: the colour planes merged over a few horizontal disparities, each pixel
// taking the shifts that best match the monochrome frame, a quadratic colour model that predicts
// the colour luma from the monochrome luma and the chroma, and the monochrome detail under it.
#ifndef VQ_FUSION_FUSE_DISPARITY_AWARE_H
#define VQ_FUSION_FUSE_DISPARITY_AWARE_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace kvrn {

// table: 1 x 256 CV_8UC1, entry i = 256 / (1 + exp(-(i - centre) / scale)) rounded and saturated.
void makeSigmoidLut(cv::Mat& table, double centre, double scale);

// outY = sat_u8(mono + the 4x bilinear upsampling of the CV_16SC1 correction), streamed by groups
// of four rows: correction row i lands on output row 4i, rows past the last reflect back (a single
// row repeats itself), and output columns past 4 x correction.cols repeat the last column. outY
// has mono's size and type.
void addCorrection4x(const cv::Mat& mono, const cv::Mat& correction, cv::Mat& outY);

// Logs "Mode 2".
// mr: the registered monochrome plane at full resolution, a view into the merged monochrome frame
// (its window there is the result's place); uvr: the warped colour chroma, half of mr's size.
// mw, yw: monochrome and colour luma at the working size (mr / scale, truncated); uvw: the colour
// chroma at that same full working size (CV_8UC2). scale: 1, 2 or 4. Empty planes, or working
// planes of different sizes, give mr with the warped chroma.
// candidates: horizontal disparities in working pixels (integral values; c means the colour pixel
// at x - c belongs to the monochrome pixel x); empty is taken as {0}.
// The window is mr cut by the candidates' margins, each cut kept even (an odd one cuts one more
// working column), so it keeps even offset and size when mr has them. outY / outUV are narrowed to it by makeColourPassThrough and
// filled with the fused NV21 result. Returns whether the result is in the host's planes.
bool fuseDisparityAware(const cv::Mat& mr, const cv::Mat& uvr, const cv::Mat& mw,
                        const cv::Mat& yw, const cv::Mat& uvw, int scale,
                        const std::vector<float>& candidates, cv::Mat& outY, cv::Mat& outUV);

}  // namespace kvrn

#endif  // VQ_FUSION_FUSE_DISPARITY_AWARE_H
