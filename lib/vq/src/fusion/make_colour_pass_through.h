// Where a fused or colour-only result goes in the host's output planes.
#ifndef VQ_FUSION_MAKE_COLOUR_PASS_THROUGH_H
#define VQ_FUSION_MAKE_COLOUR_PASS_THROUGH_H

#include <opencv2/core.hpp>

namespace kvrn {

// Whether the luma window of ref (its size at its place in its parent) and the chroma window
// (offset and size halved, truncated) both lie inside outY and outUV.
bool windowFits(const cv::Mat& ref, const cv::Mat& outY, const cv::Mat& outUV);

// Narrows outY (CV_8UC1) and outUV (CV_8UC2, half size) to the window that ref occupies in its
// parent plane: luma (ox, oy, ref.cols, ref.rows), chroma (ox / 2, oy / 2, ref.cols / 2,
// ref.rows / 2). Returns true when both windows lie inside the host's planes. Otherwise both
// planes are replaced by planes of their own of the window sizes (never one of the two alone), so
// the result can still be written but the host will not see it, and the result is false: the
// caller must then report that nothing was produced.
bool makeColourPassThrough(const cv::Mat& ref, cv::Mat& outY, cv::Mat& outUV);

// Copies a result window (windowY, windowUV at half its size) whose place in the frame it was cut
// from is origin into the host's planes: at origin where it fits there, else moved up and left
// just enough, to an even place so that each chroma pair stays under its two luma columns and
// rows. outY / outUV become the windows in the host's planes. False, with nothing written and
// outY / outUV as they were, when the window is larger than the planes.
bool moveIntoHostPlanes(const cv::Mat& windowY, const cv::Mat& windowUV, cv::Point origin,
                        cv::Mat& outY, cv::Mat& outUV);

}  // namespace kvrn

#endif  // VQ_FUSION_MAKE_COLOUR_PASS_THROUGH_H
