// Row tasks that turn a weight plane's edge differences into feedback weights in place, and that
// square the weights between iterations (halving the domain transform's sigma each time).
#ifndef VQ_ENHANCE_EDGE_FILTER_EDGE_WEIGHT_TASK_H
#define VQ_ENHANCE_EDGE_FILTER_EDGE_WEIGHT_TASK_H

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Forms guide lane row t (`values` Q7 values) in dst, with stagingBytes of scratch.
struct GuideRowSource {
  std::function<void(int row, uint8_t* staging, int16_t* dst)> fill;
  size_t stagingBytes = 0;
  int values = 0;
};

// Row t: every difference d of weight row t becomes 256 * 2^(-D/256), D = e + f d, scaled by
// guide row t / 256 when guideLanes is not empty (the guide of the left or upper pixel), or when
// guideRows is given, the row it forms, which takes no guide plane nor task.
class EdgeWeightTask : public RowTask {
 public:
  EdgeWeightTask(cv::Mat weights, const uint8_t* expValues, const int8_t* expSlopes,
                 int iterations, double spatialSigma, double rangeSigma, cv::Mat guideLanes,
                 GuideRowSource guideRows = {});
  void processRow(int row) override;
  const EdgeWeightConstants constants;

 private:
  const int16_t* guideRow(int row);

  cv::Mat weights_;
  cv::Mat guideLanes_;
  GuideRowSource guideRows_;
  std::vector<int16_t> guideRing_;
  std::vector<uint8_t> guideStaging_;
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
