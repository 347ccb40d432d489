// Weighted average of up to ten aligned frames of one sensor, each pixel weighted by its frame's
// ghost map: weight 3 - (g >> 6), so a ghost value of 192 or more drops the frame there.
#ifndef VQ_FUSION_BURST_MERGE_FRAMES_H
#define VQ_FUSION_BURST_MERGE_FRAMES_H

#include <vector>

#include <opencv2/core.hpp>

#include "fusion/burst/merge_noise_estimate.h"

namespace kvrn {

// The most frames one merge averages: ten weights of 3 keep the weight sum inside the 32-entry
// reciprocal table and the per-pixel accumulator inside 16 bits.
constexpr int kMaxMergeFrames = 10;

// What the merge can take on its way through the weight rows and luma rows, so that neither the
// frames nor the maps need a second pass: the samples of the noise statistic, added to counts
// (never cleared here; skipped when counts hold fewer frames than are merged), and the noise map,
// which is computeMergeNoiseMap of the weights (made from the maps alone when the merge refuses
// or has no frames).
struct MergeByproducts {
  MergeDifferenceCounts* counts = nullptr;
  cv::Mat* noiseMap = nullptr;
};

// luma: CV_8UC1 frames of one size (may be empty); chroma: CV_8UC2 interleaved VU frames of one
// size (empty for a mono burst); weights: one CV_8UC1 ghost map per frame, all of one size W x Wc.
// Each weight pixel covers 4 x 4 luma pixels, or 2 x 2 when the luma rows are about twice W, and
// 2 rows x 4 bytes of chroma. outLuma / outChroma are created like the first frame of their list;
// outChroma may be cv::noArray() when chroma is empty.
// Frames after the tenth are ignored and the result is false. Lists of unequal length, frames of
// mixed size or type, or planes larger than their weight maps cover are refused: the result is
// false and both outputs are released.
bool mergeFrames(const std::vector<cv::Mat>& luma, const std::vector<cv::Mat>& chroma,
                 const std::vector<cv::Mat>& weights, cv::OutputArray outLuma,
                 cv::OutputArray outChroma, const MergeByproducts& byproducts = {});

}  // namespace kvrn

#endif  // VQ_FUSION_BURST_MERGE_FRAMES_H
