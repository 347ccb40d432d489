// The init-time half of the engine: turns the host's burst into one merged frame per sensor, the
// merge's noise maps and residual-noise values.
#ifndef VQ_FUSION_BURST_PREPARE_BURST_H
#define VQ_FUSION_BURST_PREPARE_BURST_H

#include <vector>

#include <opencv2/core.hpp>

#include "fusion/engine_settings.h"

namespace kvrn {

// Keeps the usable frames whose sharpness is within 0.9 of the best (at most ten, always with the
// sharpest as reference), crops every frame to the even area all of them cover and merges each
// sensor with ghost suppression. With one frame left, frames that share no area, or a shared area
// too small to merge (under 8 pixels a side, or too small for the ghost blurs), the merged frames
// are copies of a single frame's crop (frame 0's whole frame in the last two cases), the noise
// maps are empty and both residual-noise values are residualNoiseScale. The lists hold one entry
// per frame (the shortest list sets the count); frame 0 is always usable. Outputs are images of
// their own. Always returns true.
bool prepareBurst(const std::vector<cv::Mat>& monoFrames, const std::vector<cv::Rect>& monoRects,
                  const std::vector<cv::Mat>& colourYFrames,
                  const std::vector<cv::Mat>& colourUVFrames,
                  const std::vector<cv::Rect>& colourRects,
                  const std::vector<float>& sharpnessValues, const std::vector<bool>& usableFlags,
                  cv::Mat& mergedMono, cv::Mat& mergedY, cv::Mat& mergedUV, cv::Mat& monoNoiseMap,
                  cv::Mat& colourNoiseMap, float& monoResidualNoise, float& colourResidualNoise,
                  const EngineSettings& settings);

}  // namespace kvrn

#endif  // VQ_FUSION_BURST_PREPARE_BURST_H
