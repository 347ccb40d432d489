// Sharpness of an 8-bit image as its mean squared gradient, sampled on horizontal strips.
#ifndef VQ_COMMON_GRADIENT_ENERGY_H
#define VQ_COMMON_GRADIENT_ENERGY_H

#include <opencv2/core.hpp>

namespace kvrn {

// Every caller measures on strips this high, this far apart.
constexpr int kSharpnessStripHeight = 16;
constexpr int kSharpnessStripStep = 160;

// image: 8-bit, one channel, any step. Strips of stripHeight rows start every step rows; a strip
// is used while its first row plus stripHeight lies inside the image. Returns 0 when no strip
// fits, when the image has fewer than 2 columns, or when stripHeight < 2 or step < 1. The strips
// are measured on the worker pool: not for calling from a pool worker.
double gradientEnergy(const cv::Mat& image, int stripHeight, int step);

}  // namespace kvrn

#endif  // VQ_COMMON_GRADIENT_ENERGY_H
