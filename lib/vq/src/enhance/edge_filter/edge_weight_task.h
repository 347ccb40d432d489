// Row tasks that turn a weight plane's edge differences into feedback weights in place, and that
// square the weights between iterations (halving the domain transform's sigma each time).
#ifndef VQ_ENHANCE_EDGE_FILTER_EDGE_WEIGHT_TASK_H
#define VQ_ENHANCE_EDGE_FILTER_EDGE_WEIGHT_TASK_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "common/row_task.h"

namespace kvrn {

struct EdgeWeightConstants {
  uint16_t e;  // 256 c / sigma_s: the distance every step carries
  uint8_t f;   // 256 c / sigma_r: the distance per level of edge difference
};

// c = |-sqrt2 / k| / ln 2 with k = 2^(N-1) sqrt3 / sqrt(4^N - 1), so that 2^(-(e + f d)/256) is
// the first iteration's domain-transform feedback exp(-sqrt2 / (k sigma_s) (1 + sigma_s / sigma_r
// d)). Both rounded to nearest even and saturated to their widths; the sigmas must be positive.
EdgeWeightConstants edgeWeightConstants(int iterations, double spatialSigma, double rangeSigma);

// Row t: every difference d of weight row t becomes 256 * 2^(-D/256), D = e + f d, scaled by
// guide lane row t / 256 when guideLanes is not empty (the guide of the left or upper pixel).
// The guide lanes are a ring: lane row t is guide row t mod its rows.
class EdgeWeightTask : public RowTask {
 public:
  EdgeWeightTask(cv::Mat weights, const uint8_t* expValues, const int8_t* expSlopes,
                 int iterations, double spatialSigma, double rangeSigma, cv::Mat guideLanes);
  void processRow(int row) override;
  const EdgeWeightConstants constants;

 private:
  cv::Mat weights_;
  cv::Mat guideLanes_;
  const uint8_t* expValues_;
  const int8_t* expSlopes_;
  int bytes_;
  std::vector<uint8_t> lowRing_;
  std::vector<uint8_t> highRing_;
};

// Row t: w = (w * w + 128) >> 8 on weight row t.
class WeightSquareTask : public RowTask {
 public:
  explicit WeightSquareTask(cv::Mat weights);
  void processRow(int row) override;

 private:
  cv::Mat weights_;
};

}  // namespace kvrn

#endif  // VQ_ENHANCE_EDGE_FILTER_EDGE_WEIGHT_TASK_H
