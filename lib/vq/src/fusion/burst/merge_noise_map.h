// How much noise the weighted merge removed, per weight-map pixel, relative to a plain average of
// all frames: about 256 x sqrt(Neff / N), Neff the effective number of frames averaged there.
#ifndef VQ_FUSION_BURST_MERGE_NOISE_MAP_H
#define VQ_FUSION_BURST_MERGE_NOISE_MAP_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace kvrn {

// The map's rows, for the merge and computeMergeNoiseMap alike: both have each frame's weights
// (0..3) and the Q15 reciprocal of their sum at hand for a weight row.
class NoiseMapRows {
 public:
  // For frames frames (1..10) and rows of cols pixels, with scratch for slots rows in flight.
  NoiseMapRows(int frames, int cols, int slots);
  // One map row from the frames' weight rows and the reciprocal row, using scratch slot slot.
  void row(int slot, const uint8_t* const* frameWeights, const int16_t* reciprocal,
           uint8_t* out);

 private:
  int frames_;
  int cols_;
  uint8_t table_[256];
  cv::Mat scratch_;  // per slot: a frame's share, its square, the sum of squares
};

// out is (re)created as CV_8UC1 at the weight maps' size. Like mergeFrames, only the first ten
// maps count. No maps, or maps of mixed size or type, release out.
void computeMergeNoiseMap(const std::vector<cv::Mat>& weights, cv::Mat& out);

}  // namespace kvrn

#endif  // VQ_FUSION_BURST_MERGE_NOISE_MAP_H
