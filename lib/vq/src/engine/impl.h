// The engine that one init builds: its settings, the merged burst (or the pass-through frame of a
// dark scene) and the per-call production of the result.
#ifndef VQ_ENGINE_IMPL_H
#define VQ_ENGINE_IMPL_H

#include <opencv2/core.hpp>
#include <vector>

#include "fusion/engine_settings.h"
#include "vantoril.h"

namespace kvrn {

class VantorilProcess::Impl {
 public:
  // All lists hold one entry per frame, in burst order; frame 0 is always usable. The engine
  // keeps copies of what it needs, so the frames may be views of host memory.
  VANTORIL_EXPORT Impl(
      const std::vector<cv::Mat>& monoFrames, const std::vector<cv::Rect>& monoRects,
      const std::vector<cv::Mat>& colourYFrames, const std::vector<cv::Mat>& colourUVFrames,
      const std::vector<cv::Rect>& colourRects, const std::vector<float>& sharpnessValues,
      const std::vector<bool>& usableFlags, float focalRatio, float enhanceStrength,
      float residualNoiseScale, float maxLowCorrelationPercent, float offsetPercentile,
      float offsetTolerance, float minMatchScore);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // outY/outUV: headers over the host's planes (luma CV_8UC1, chroma CV_8UC2 at half size); they
  // may be narrowed to the window that is filled. Returns 1 with rect set when a result was
  // written into them. Returns 0 with rect untouched, and the planes as they were, when either
  // plane is empty, the engine holds no merged frames, a dark scene's frame is not of the planes'
  // size and type, or not even the colour-only window fits the planes.
  VANTORIL_EXPORT int process(cv::Mat& outY, cv::Mat& outUV, cv::Rect& rect);

  // The settings come first and stand for the engine's 28 tunables, in their order; the fusion
  // reads them through this member.
  EngineSettings settings;
  cv::Mat mergedMono;      // CV_8UC1
  cv::Mat mergedY;         // CV_8UC1
  cv::Mat mergedUV;        // CV_8UC2
  cv::Mat monoNoiseMap;    // CV_8UC1, quarter resolution
  cv::Mat colourNoiseMap;  // CV_8UC1, quarter resolution
  float monoResidualNoise = 0.0f;
  float colourResidualNoise = 0.0f;
  double monoAspect = 0.0;  // width / height of mono frame 0
  float focalRatio = 0.0f;  // aux / main normalised focal length
  cv::Mat passThroughY;     // colour frame 0 of a dark scene
  cv::Mat passThroughUV;
};

// The rectangle reported for a result window: its place in the host's plane (whose own offset in
// the window's parent is hostOrigin), cropped around its centre to the mono frame's
// width-to-height ratio and made even.
cv::Rect resultRectangle(const cv::Mat& window, double monoAspect,
                         cv::Point hostOrigin = cv::Point(0, 0));

}  // namespace kvrn

#endif  // VQ_ENGINE_IMPL_H
