// Whether the registered colour luma and the mono frame still show parallax at the working scale,
// and the disparity candidates that the disparity-aware fusion tries when they do not.
#ifndef VQ_FUSION_MEASURE_PARALLAX_H
#define VQ_FUSION_MEASURE_PARALLAX_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "fusion/engine_settings.h"

namespace kvrn {

// colour, mono: the working planes (8-bit, one size). shiftFlag: set when the registration
// already moves the frame too far, which skips every measurement (candidates stay empty).
// Returns the parallax flag: 0 for nearly identical planes or small block offsets without a
// Farneback parallax, else 1.
uint8_t measureParallax(const cv::Mat& colour, const cv::Mat& mono, uint8_t shiftFlag,
                        const EngineSettings& settings, std::vector<float>& candidates);

namespace detail {

// Fewer than 0.05% of the pixels differ by more than 80.
bool nearlyIdentical(const cv::Mat& colour, const cv::Mat& mono);

// The Farneback flow between the 4x downscaled planes: true when the given percentile of the
// horizontal flow lengths (per mille of the width, only rows that hardly move vertically, only
// lengths of 0.5 or more) exceeds maxPerMille.
bool flowShowsParallax(const cv::Mat& colour, const cv::Mat& mono, float percentile,
                       float maxPerMille);

}  // namespace detail

}  // namespace kvrn

#endif  // VQ_FUSION_MEASURE_PARALLAX_H
