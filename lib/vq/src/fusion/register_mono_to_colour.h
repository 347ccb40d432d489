// The transform that carries the mono crop's coordinates onto the colour crop.
#ifndef VQ_FUSION_REGISTER_MONO_TO_COLOUR_H
#define VQ_FUSION_REGISTER_MONO_TO_COLOUR_H

#include <opencv2/core.hpp>

namespace kvrn {

// mono, colour: 8-bit luma crops of one size. Returns true with the accepted 3x3 CV_64F transform
// (mono to colour coordinates); false with an empty transform when the registration fails, is
// implausible, or rests on fewer than 20 supporting points.
bool registerMonoToColour(const cv::Mat& mono, const cv::Mat& colour, cv::Mat& transform);

}  // namespace kvrn

#endif  // VQ_FUSION_REGISTER_MONO_TO_COLOUR_H
