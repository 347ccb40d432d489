/*
 * Wraps two OpenCV calls that take one matrix as both source and destination.
 */
#include "enhance/pipeline/in_place_matrix_ops.h"

namespace kvrn {

void subtractScalarInPlace(cv::Mat& image, double scalar) {
  cv::subtract(image, cv::Scalar::all(scalar), image, cv::noArray(), -1);
}

void scaleInPlace(cv::Mat& image, double alpha) { image.convertTo(image, -1, alpha, 0.0); }

}  // namespace kvrn
