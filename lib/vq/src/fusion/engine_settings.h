// The engine's tunables. The engine holds one copy, fixed for its life; the merge and the fusion
// read it.
#ifndef VQ_FUSION_ENGINE_SETTINGS_H
#define VQ_FUSION_ENGINE_SETTINGS_H

#include <cstdint>

namespace kvrn {

// The member initialisers are the compiled-in defaults; init overrides six of them.
struct EngineSettings {
  // Post-fusion sharpening.
  bool sharpenEnabled = false;
  float sharpenAmount = 0.5f;  // runs only when >= 0.01
  // Enhancement pipeline strength (init); tone stages only when >= 0.01.
  float enhanceStrength = 0.0f;
  // Mode decision.
  float maxSharpnessRatio = 2.5f;  // mono/colour sharpness ratio, either direction
  float maxShiftPercent = 2.9f;    // horizontal shift of the warped corners, % of the width
  float offsetPercentile = 0.95f;  // (init) of the matched blocks' absolute horizontal offsets
  float offsetTolerance = 0.004f;  // (init) that percentile <= this x max(rows, cols)
  float minMatchScore = 0.9f;      // (init) block-match acceptance
  float parallaxPercentile = 0.95f;
  float maxParallaxPerMille = 7.0f;        // of the width
  float maxLowCorrelationPercent = -1.0f;  // (init) negative: Mode 1 never allowed
  // Ghost weights of the burst merge.
  float ghostCentre = 12.0f;  // logistic curve centre
  float ghostWidth = 2.0f;    // logistic curve scale
  float ghostBlurRatio = 0.009f;
  float ghostBlurRatioBright = 0.003f;  // when the reference frame is over-exposed
  float ghostMaskBlurDivisor = 25.0f;
  std::uint8_t ghostThreshold = 1;
  float ghostMaskBlurRatio = 0.01f;
  bool ghostMatchBrightness = true;
  bool ghostToneCurve = true;
  float ghostAdjacentScale = 1.3f;
  // Edge-aware post filter.
  float lumaSpatialFactor = 0.006f;
  float lumaRangeFactor = 6.0f;
  float chromaSpatialFactor = 0.002f;
  float chromaRangeFactor = 6.0f;
  float guideSpatialFactor = 0.004f;
  float guideRangeFactor = 8.0f;
  // Multiplier of the merges' residual-noise values (init).
  float residualNoiseScale = 0.5f;
};

}  // namespace kvrn

#endif  // VQ_FUSION_ENGINE_SETTINGS_H
