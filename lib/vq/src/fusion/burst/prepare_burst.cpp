#include "fusion/burst/prepare_burst.h"

#include <algorithm>

#include "fusion/burst/burst_ghost_weights.h"
#include "fusion/burst/burst_selection.h"
#include "fusion/burst/compute_ghost_weights.h"
#include "fusion/burst/merge_frames.h"
#include "fusion/burst/merge_noise_estimate.h"

namespace kvrn {

namespace {

// The kept frames of one burst cropped to their common area: views into the host's planes.
struct CroppedBurst {
  std::vector<cv::Mat> mono;
  std::vector<cv::Mat> colourY;
  std::vector<cv::Mat> colourUV;
};

struct CommonAreas {
  cv::Rect mono;
  cv::Rect colour;
};

CommonAreas findCommonAreas(const std::vector<int>& frames, const std::vector<cv::Mat>& monoFrames,
                            const std::vector<cv::Rect>& monoRects,
                            const std::vector<cv::Mat>& colourYFrames,
                            const std::vector<cv::Mat>& colourUVFrames,
                            const std::vector<cv::Rect>& colourRects) {
  std::vector<cv::Size> monoSizes;
  std::vector<cv::Rect> monoValid;
  std::vector<cv::Size> colourSizes;
  std::vector<cv::Rect> colourValid;
  for (int i : frames) {
    monoSizes.push_back(monoFrames[i].size());
    monoValid.push_back(monoRects[i]);
    // The chroma plane bounds the luma area too: its rectangle is the luma one halved.
    colourSizes.push_back(colourYFrames[i].size());
    colourValid.push_back(colourRects[i] &
                          cv::Rect(0, 0, 2 * colourUVFrames[i].cols, 2 * colourUVFrames[i].rows));
  }
  return {commonRect(monoSizes, monoValid), commonRect(colourSizes, colourValid)};
}

// The smallest side of a crop worth merging: two quarter-resolution rows and columns. (With a
// single weight row, a two-row crop would also read as the merge's 2 x 2 layout.)
constexpr int kMinMergeSide = 8;

// Whether a crop can be merged: at least kMinMergeSide on each side, and its quarter-resolution
// frames hold the largest box of the ghost blurs in both directions (smaller ones would give
// ghost maps of a different scale than the settings ask for).
bool mergeable(const cv::Rect& area, const EngineSettings& settings) {
  if (area.width < kMinMergeSide || area.height < kMinMergeSide) return false;
  const int rows = (area.height + 3) / 4;
  const int cols = (area.width + 3) / 4;
  const GhostBoxSizes boxes = ghostBoxSizes(
      std::max(rows, cols), std::max(settings.ghostBlurRatio, settings.ghostBlurRatioBright),
      settings.ghostMaskBlurDivisor, settings.ghostMaskBlurRatio);
  const int largest = std::max({boxes.preBlur, boxes.differenceBlur, boxes.maskBlur});
  return std::min(rows, cols) >= largest;
}

CroppedBurst cropBurst(const std::vector<int>& frames, const CommonAreas& areas,
                       const std::vector<cv::Mat>& monoFrames,
                       const std::vector<cv::Mat>& colourYFrames,
                       const std::vector<cv::Mat>& colourUVFrames) {
  const cv::Rect& c = areas.colour;
  const cv::Rect chroma(c.x / 2, c.y / 2, c.width / 2, c.height / 2);
  CroppedBurst burst;
  for (int i : frames) {
    burst.mono.push_back(monoFrames[i](areas.mono));
    burst.colourY.push_back(colourYFrames[i](areas.colour));
    burst.colourUV.push_back(colourUVFrames[i](chroma));
  }
  return burst;
}

// Merges one sensor's cropped frames; returns the noise statistic of the merge.
float mergeSensor(const std::vector<cv::Mat>& luma, const std::vector<cv::Mat>& chroma,
                  int reference, const EngineSettings& settings, cv::Mat& mergedLuma,
                  cv::OutputArray mergedChroma, cv::Mat& noiseMap) {
  std::vector<cv::Mat> maps;
  computeBurstGhostWeights(luma, reference, maps, settings);
  // The merge itself counts the noise statistic's samples (selection keeps at most the ten frames
  // a merge takes) and makes the noise map, saving second passes over the frames and the maps.
  MergeDifferenceCounts counts(luma.size());
  mergeFrames(luma, chroma, maps, mergedLuma, mergedChroma, {&counts, &noiseMap});
  return static_cast<float>(mergeNoiseStatistic(counts, mergedLuma));
}

}  // namespace

bool prepareBurst(const std::vector<cv::Mat>& monoFrames, const std::vector<cv::Rect>& monoRects,
                  const std::vector<cv::Mat>& colourYFrames,
                  const std::vector<cv::Mat>& colourUVFrames,
                  const std::vector<cv::Rect>& colourRects,
                  const std::vector<float>& sharpnessValues, const std::vector<bool>& usableFlags,
                  cv::Mat& mergedMono, cv::Mat& mergedY, cv::Mat& mergedUV, cv::Mat& monoNoiseMap,
                  cv::Mat& colourNoiseMap, float& monoResidualNoise, float& colourResidualNoise,
                  const EngineSettings& settings) {
  const size_t count = std::min({monoFrames.size(), monoRects.size(), colourYFrames.size(),
                                 colourUVFrames.size(), colourRects.size()});
  if (count == 0) {
    for (cv::Mat* image : {&mergedMono, &mergedY, &mergedUV, &monoNoiseMap, &colourNoiseMap}) {
      image->release();
    }
    monoResidualNoise = colourResidualNoise = 0.0f;
    return true;
  }
  BurstSelection selection =
      selectSharpFrames(sharpnessValues, usableFlags, static_cast<int>(count), kMaxMergeFrames);
  CommonAreas areas = findCommonAreas(selection.frames, monoFrames, monoRects, colourYFrames,
                                      colourUVFrames, colourRects);
  const bool overlap = !areas.mono.empty() && !areas.colour.empty();
  const bool merging = selection.frames.size() > 1;
  if (!overlap ||
      (merging && (!mergeable(areas.mono, settings) || !mergeable(areas.colour, settings)))) {
    // Frame 0 alone, whole: its rectangles are its frames by definition.
    selection = {{0}, 0};
    areas = findCommonAreas(selection.frames, monoFrames,
                            {cv::Rect(cv::Point(0, 0), monoFrames[0].size())}, colourYFrames,
                            colourUVFrames, {cv::Rect(cv::Point(0, 0), colourYFrames[0].size())});
  }
  const CroppedBurst burst =
      cropBurst(selection.frames, areas, monoFrames, colourYFrames, colourUVFrames);
  const int frames = static_cast<int>(selection.frames.size());

  float monoStatistic = -1.0f;
  float colourStatistic = -1.0f;
  if (frames <= 1) {
    burst.mono[0].copyTo(mergedMono);
    burst.colourY[0].copyTo(mergedY);
    burst.colourUV[0].copyTo(mergedUV);
    monoNoiseMap = cv::Mat();
    colourNoiseMap = cv::Mat();
  } else {
    monoStatistic = mergeSensor(burst.mono, {}, selection.reference, settings, mergedMono,
                                cv::noArray(), monoNoiseMap);
    colourStatistic = mergeSensor(burst.colourY, burst.colourUV, selection.reference, settings,
                                  mergedY, mergedUV, colourNoiseMap);
  }
  monoResidualNoise = scaleResidualNoise(frames, monoStatistic, settings.residualNoiseScale);
  colourResidualNoise = scaleResidualNoise(frames, colourStatistic, settings.residualNoiseScale);
  return true;
}

}  // namespace kvrn
