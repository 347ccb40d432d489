#include "fusion/fuse_and_post_process.h"

#include <algorithm>
#include <cmath>

#include "enhance/edge_filter/edge_aware_filter.h"
#include "enhance/pipeline/enhance_pipeline.h"
#include "enhance/sharpen/sharpen_detail.h"
#include "fusion/fuse_mono_colour.h"

namespace kvrn {

namespace {

// Each stage after the fusion runs only when its value is at least this.
constexpr float kMinEffect = 0.01f;
constexpr int kFilterIterations = 3;

}  // namespace

namespace detail {

// The pipeline works on whole chroma pairs: an odd last column or row (a colour-only window over
// an odd-sized frame) is left as the fusion wrote it.
cv::Size pipelineSize(const cv::Mat& outY) { return {outY.cols & ~1, outY.rows & ~1}; }

void enhanceInPlace(EnhancePipeline& pipeline, const cv::Mat& outY, const cv::Mat& outUV,
                    cv::Size size) {
  const cv::Mat y = outY(cv::Rect(cv::Point(0, 0), size));
  const cv::Mat uv = outUV(cv::Rect(0, 0, size.width / 2, size.height / 2));
  pipeline.run(y, uv, y, uv, y, uv);
}

void filterNoise(cv::Mat& outY, cv::Mat& outUV, const cv::Mat& guide, float noise,
                 const EngineSettings& s) {
  const float lumaSide = static_cast<float>(std::max(outY.rows, outY.cols));
  const float chromaSide = static_cast<float>(std::max(outUV.rows, outUV.cols));
  EdgeAwareFilter filter;
  // The pre-pass smooths the luma into the edge image of the main pass, so that noise does not
  // read as edges there.
  cv::Mat edges;
  filter.apply(outY, outY, cv::noArray(), edges, cv::noArray(),
               lumaSide * s.guideSpatialFactor * noise, noise * s.guideRangeFactor, 0.0, 0.0,
               guide, kFilterIterations);
  filter.apply(edges, outY, outUV, outY, outUV, lumaSide * s.lumaSpatialFactor * noise,
               noise * s.lumaRangeFactor, chromaSide * s.chromaSpatialFactor * noise,
               noise * s.chromaRangeFactor, guide, kFilterIterations);
}

cv::Mat guideCut(const cv::Mat& map, cv::Point offset, cv::Size window) {
  if (map.empty()) return map;
  const cv::Rect cut(static_cast<int>(offset.x * 0.25), static_cast<int>(offset.y * 0.25),
                     static_cast<int>(std::ceil(window.width * 0.25)),
                     static_cast<int>(std::ceil(window.height * 0.25)));
  return map(cut & cv::Rect(0, 0, map.cols, map.rows));
}

}  // namespace detail

int fuseAndPostProcess(const cv::Mat& mergedMono, const cv::Mat& mergedY, const cv::Mat& mergedUV,
                       cv::Mat& outY, cv::Mat& outUV, const cv::Mat& monoNoiseMap,
                       const cv::Mat& colourNoiseMap, float monoResidualNoise,
                       float colourResidualNoise, const EngineSettings& settings,
                       float focalRatio) {
  const FusionResult fused =
      fuseMonoColour(mergedMono, mergedY, mergedUV, outY, outUV, focalRatio, settings);
  if (!fused.inHostPlanes) return 0;

  // The pipeline lives to the end of the call: its destruction logs its rates.
  EnhanceSettings enhanceSettings;
  enhanceSettings.strength = settings.enhanceStrength;
  const cv::Size enhanced = detail::pipelineSize(outY);
  EnhancePipeline pipeline(enhanced, settings.enhanceStrength >= kMinEffect, false,
                           enhanceSettings);
  detail::enhanceInPlace(pipeline, outY, outUV, enhanced);

  const bool monoResult = fused.mode != 0;
  const float noise = monoResult ? monoResidualNoise : colourResidualNoise;
  if (noise >= kMinEffect) {
    // The map covers the merged frame: its cut follows the result's place there, wherever the
    // window sits in the host's planes.
    const cv::Mat guide = detail::guideCut(monoResult ? monoNoiseMap : colourNoiseMap,
                                           fused.origin, outY.size());
    detail::filterNoise(outY, outUV, guide, noise, settings);
  }
  if (settings.sharpenEnabled && settings.sharpenAmount >= kMinEffect) {
    sharpenDetail(outY, outY, settings.sharpenAmount);
  }
  return 1;
}

}  // namespace kvrn
