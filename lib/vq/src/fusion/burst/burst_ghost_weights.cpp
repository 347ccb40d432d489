/*
 * Shrinks each frame of a burst, checks the reference for over-exposure at that small size, and
 * passes the frames on with the pre-blur ratio this selects.
 */
#include "fusion/burst/burst_ghost_weights.h"

#include "common/downscale4x.h"
#include "fusion/burst/compute_ghost_weights.h"

namespace kvrn {

bool isOverExposed(const cv::Mat& image) {
  if (image.empty()) return false;
  // The comparison yields 255 or 0 per pixel, so 6 bright pixels in 100 average 15.3 and pass the
  // limit of 15, while 5 give 12.75.
  const double bright = cv::mean(image > 220)[0];
  const double light = cv::mean(image > 180)[0];
  return bright > 15.0 || light > 35.0;
}

void computeBurstGhostWeights(const std::vector<cv::Mat>& frames, int reference,
                              std::vector<cv::Mat>& maps, const EngineSettings& settings) {
  std::vector<cv::Mat> small(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) downscale4x(frames[i], small[i]);
  // The range check guards the index; an invalid reference leaves maps empty.
  const bool over = reference >= 0 && reference < static_cast<int>(small.size()) &&
                    isOverExposed(small[reference]);
  computeGhostWeights(small, reference, maps, settings.ghostCentre, settings.ghostWidth,
                      over ? settings.ghostBlurRatioBright : settings.ghostBlurRatio,
                      settings.ghostMaskBlurDivisor, settings.ghostThreshold,
                      settings.ghostMaskBlurRatio, settings.ghostMatchBrightness,
                      settings.ghostToneCurve, settings.ghostAdjacentScale);
}

}  // namespace kvrn
