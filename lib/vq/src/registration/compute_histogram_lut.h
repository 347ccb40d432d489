// Histogram-equalisation table of one image, for callers that have none.
#ifndef VQ_REGISTRATION_COMPUTE_HISTOGRAM_LUT_H
#define VQ_REGISTRATION_COMPUTE_HISTOGRAM_LUT_H

#include <opencv2/core.hpp>

namespace kvrn {

// lut receives the 1x256 8-bit equalisation table of image (8-bit, one channel). For another
// type or an empty image lut is left as it was.
void computeHistogramLut(const cv::Mat& image, cv::Mat& lut);

}  // namespace kvrn

#endif  // VQ_REGISTRATION_COMPUTE_HISTOGRAM_LUT_H
