// The four 256-entry tables of the block tone blend. Per 8x8 block the final stage blends liftCurve
// (shadows lifted) and contrastCurve by a weight that rampCurve derives from the block's base-image
// value, and scales the chroma by chromaGainCurve (Q5, 32 = 1.0).
#ifndef VQ_ENHANCE_PIPELINE_TONE_CURVES_H
#define VQ_ENHANCE_PIPELINE_TONE_CURVES_H

#include <array>
#include <cstdint>

#include "enhance/pipeline/enhance_settings.h"

namespace kvrn {

struct ToneCurves {
  std::array<uint8_t, 256> contrast;
  std::array<uint8_t, 256> ramp;
  std::array<uint8_t, 256> lift;
  std::array<uint8_t, 256> chromaGain;
};

// Closed forms, or with closedFormCurves off the accumulated contrast curve and the plain lift and
// gain curves. Computed in floating point and rounded to the nearest byte.
ToneCurves computeToneCurves(const EnhanceSettings& settings);

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_TONE_CURVES_H
