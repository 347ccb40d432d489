// Two in-place steps the pipeline builder applies to its curve tables.
#ifndef VQ_ENHANCE_PIPELINE_IN_PLACE_MATRIX_OPS_H
#define VQ_ENHANCE_PIPELINE_IN_PLACE_MATRIX_OPS_H

#include <opencv2/core.hpp>

namespace kvrn {

// image := image - scalar, saturating in the image's own depth.
void subtractScalarInPlace(cv::Mat& image, double scalar);

// image := image * alpha, in the image's own depth (integer depths round and saturate).
void scaleInPlace(cv::Mat& image, double alpha);

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_IN_PLACE_MATRIX_OPS_H
