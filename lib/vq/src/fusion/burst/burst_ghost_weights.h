// Ghost maps of one sensor's burst, computed on 4x box-downscaled frames with the engine's
// ghost-weight settings.
#ifndef VQ_FUSION_BURST_BURST_GHOST_WEIGHTS_H
#define VQ_FUSION_BURST_BURST_GHOST_WEIGHTS_H

#include <vector>

#include <opencv2/core.hpp>

#include "fusion/engine_settings.h"

namespace kvrn {

// True when more than 15/255 of the pixels lie above 220 or more than 35/255 above 180; an empty
// image is not over-exposed.
bool isOverExposed(const cv::Mat& image);

// maps receives one CV_8UC1 map per frame at the downscaled size, map reference all zero. An
// over-exposed reference selects the smaller pre-blur (ghostBlurRatioBright).
void computeBurstGhostWeights(const std::vector<cv::Mat>& frames, int reference,
                              std::vector<cv::Mat>& maps, const EngineSettings& settings);

}  // namespace kvrn

#endif  // VQ_FUSION_BURST_BURST_GHOST_WEIGHTS_H
