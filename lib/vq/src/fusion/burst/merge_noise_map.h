// How much noise the weighted merge removed, per weight-map pixel, relative to a plain average of
// all frames: about 256 x sqrt(Neff / N), Neff the effective number of frames averaged there.
#ifndef VQ_FUSION_BURST_MERGE_NOISE_MAP_H
#define VQ_FUSION_BURST_MERGE_NOISE_MAP_H

#include <vector>

#include <opencv2/core.hpp>

namespace kvrn {

// out is (re)created as CV_8UC1 at the weight maps' size. Like mergeFrames, only the first ten
// maps count. No maps, or maps of mixed size or type, release out.
void computeMergeNoiseMap(const std::vector<cv::Mat>& weights, cv::Mat& out);

}  // namespace kvrn

#endif  // VQ_FUSION_BURST_MERGE_NOISE_MAP_H
