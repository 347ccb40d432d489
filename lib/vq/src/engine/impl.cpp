#include "engine/impl.h"

#include "common/downscale4x.h"
#include "common/make_rect_even.h"
#include "common/offset_in_parent.h"
#include "engine/crop_to_ratio.h"
#include "fusion/fuse_and_post_process.h"
#include "fusion/burst/prepare_burst.h"
#include "platform/log.h"

namespace kvrn {
namespace {

constexpr const char* kSettingsTag = "lx";
constexpr float kDarkSceneMean = 10.0f;  // mean mono level below which a scene is dark

bool sameGeometry(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type();
}

void logSettings(const EngineSettings& s) {
  logPrint(kLogError, kSettingsTag, "set1: %f,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f\n",
           static_cast<double>(s.enhanceStrength), static_cast<int>(s.sharpenEnabled),
           static_cast<double>(s.sharpenAmount), static_cast<double>(s.maxLowCorrelationPercent),
           static_cast<double>(s.maxShiftPercent), static_cast<double>(s.offsetPercentile),
           static_cast<double>(s.offsetTolerance), static_cast<double>(s.maxSharpnessRatio),
           static_cast<double>(s.minMatchScore), static_cast<double>(s.parallaxPercentile),
           static_cast<double>(s.maxParallaxPerMille));
  logPrint(kLogError, kSettingsTag, "set2: %f,%f,%f,%f,%f,%d,%f,%d,%d,%f\n",
           static_cast<double>(s.ghostCentre), static_cast<double>(s.ghostWidth),
           static_cast<double>(s.ghostBlurRatio), static_cast<double>(s.ghostBlurRatioBright),
           static_cast<double>(s.ghostMaskBlurDivisor), static_cast<int>(s.ghostThreshold),
           static_cast<double>(s.ghostMaskBlurRatio), static_cast<int>(s.ghostMatchBrightness),
           static_cast<int>(s.ghostToneCurve), static_cast<double>(s.ghostAdjacentScale));
  logPrint(kLogError, kSettingsTag, "set3: %f,%f,%f,%f,%f,%f,%f\n",
           static_cast<double>(s.residualNoiseScale), static_cast<double>(s.lumaSpatialFactor),
           static_cast<double>(s.lumaRangeFactor), static_cast<double>(s.chromaSpatialFactor),
           static_cast<double>(s.chromaRangeFactor), static_cast<double>(s.guideSpatialFactor),
           static_cast<double>(s.guideRangeFactor));
}

}  // namespace

VantorilProcess::Impl::Impl(const std::vector<cv::Mat>& monoFrames,
                            const std::vector<cv::Rect>& monoRects,
                            const std::vector<cv::Mat>& colourYFrames,
                            const std::vector<cv::Mat>& colourUVFrames,
                            const std::vector<cv::Rect>& colourRects,
                            const std::vector<float>& sharpnessValues,
                            const std::vector<bool>& usableFlags, float focalRatio,
                            float enhanceStrength, float residualNoiseScale,
                            float maxLowCorrelationPercent, float offsetPercentile,
                            float offsetTolerance, float minMatchScore)
    : focalRatio(focalRatio) {
  settings.enhanceStrength = enhanceStrength;
  settings.maxLowCorrelationPercent = maxLowCorrelationPercent;
  settings.residualNoiseScale = residualNoiseScale;
  settings.offsetPercentile = offsetPercentile;
  settings.offsetTolerance = offsetTolerance;
  settings.minMatchScore = minMatchScore;
  // Without a mono frame there is no aspect to keep; cropToAspect then leaves the window alone.
  if (!monoFrames.empty()) {
    monoAspect = static_cast<double>(monoFrames[0].cols) / static_cast<double>(monoFrames[0].rows);
  }
  logSettings(settings);

  // A scene too dark to work with passes colour frame 0 through and is never merged, even when
  // that frame is empty. The test reads the quarter-size mono frame 0, whose partial last row (if
  // any) is 0; a NaN mean is not dark.
  bool dark = false;
  if (!monoFrames.empty() && !colourYFrames.empty() && !colourUVFrames.empty()) {
    cv::Mat quarter;
    downscale4x(monoFrames[0], quarter);
    dark = static_cast<float>(cv::mean(quarter)[0]) < kDarkSceneMean;
    if (dark) {
      passThroughY = colourYFrames[0].clone();
      passThroughUV = colourUVFrames[0].clone();
    }
  }

  // A scene that is not dark is merged: the merged frames, noise maps and residual-noise values.
  if (!dark) {
    prepareBurst(monoFrames, monoRects, colourYFrames, colourUVFrames, colourRects,
                 sharpnessValues, usableFlags, mergedMono, mergedY, mergedUV, monoNoiseMap,
                 colourNoiseMap, monoResidualNoise, colourResidualNoise, settings);
  }
}

VantorilProcess::Impl::~Impl() {
  mergedMono.release();
  mergedY.release();
  mergedUV.release();
  monoNoiseMap.release();
  colourNoiseMap.release();
  passThroughY.release();
  passThroughUV.release();
}

int VantorilProcess::Impl::process(cv::Mat& outY, cv::Mat& outUV, cv::Rect& rect) {
  // Planes without pixels have no room for a result, nor a place to report (an empty header's
  // step may be 0, which OpenCV's locateROI refuses).
  if (outY.empty() || outUV.empty()) return 0;
  if (!passThroughY.empty() && !passThroughUV.empty()) {
    // copyTo writes into the host's planes only when they have the frame's size and type; into
    // others it would make a fresh image that the host never sees.
    if (!sameGeometry(outY, passThroughY) || !sameGeometry(outUV, passThroughUV)) return 0;
    passThroughY.copyTo(outY);
    passThroughUV.copyTo(outUV);
    rect = cv::Rect(0, 0, outY.cols, outY.rows);
    return 1;
  }
  if (mergedMono.empty() || mergedY.empty() || mergedUV.empty()) return 0;

  const cv::Point hostOrigin = offsetInParent(outY);
  const int result =
      fuseAndPostProcess(mergedMono, mergedY, mergedUV, outY, outUV, monoNoiseMap, colourNoiseMap,
                         monoResidualNoise, colourResidualNoise, settings, focalRatio);
  // Without a result in the host's planes there is no window in them to report.
  if (result == 1) rect = resultRectangle(outY, monoAspect, hostOrigin);
  return result;
}

cv::Rect resultRectangle(const cv::Mat& window, double monoAspect, cv::Point hostOrigin) {
  const cv::Rect placed(offsetInParent(window) - hostOrigin, window.size());
  return makeRectEven(cropToAspect(placed, static_cast<float>(monoAspect)));
}

}  // namespace kvrn
