// Where a fused or colour-only result goes in the host's output planes.
#ifndef VQ_FUSION_MAKE_COLOUR_PASS_THROUGH_H
#define VQ_FUSION_MAKE_COLOUR_PASS_THROUGH_H

#include <opencv2/core.hpp>

namespace kvrn {

// Narrows outY (CV_8UC1) and outUV (CV_8UC2, half size) to the window that ref occupies in its
// parent plane: luma (ox, oy, ref.cols, ref.rows), chroma (ox / 2, oy / 2, ref.cols / 2,
// ref.rows / 2). Returns true when both windows lie inside the host's planes. Otherwise both
// planes are replaced by planes of their own of the window sizes (never one of the two alone), so
// the result can still be written but the host will not see it, and the result is false: the
// caller must then report that nothing was produced.
bool makeColourPassThrough(const cv::Mat& ref, cv::Mat& outY, cv::Mat& outUV);

}  // namespace kvrn

#endif  // VQ_FUSION_MAKE_COLOUR_PASS_THROUGH_H
