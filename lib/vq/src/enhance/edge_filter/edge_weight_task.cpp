/*
 * Derives the fixed-point distance constants from the sigmas and iteration count, and runs the
 * weight kernels as row tasks. Both tasks overwrite the weight plane in place, so each row must be
 * converted exactly once before it is squared.
 */
#include "enhance/edge_filter/edge_weight_task.h"

#include <algorithm>
#include <cmath>

#include "enhance/edge_filter/edge_weight_kernels.h"

namespace kvrn {
namespace {

constexpr int kRingRows = 8;  // the task's window: rows in flight never share a ring row
constexpr double kSqrt3 = 1.7320507764816284;  // sqrt(3) as a float
constexpr float kSqrt2 = 1.4142135381698608f;
constexpr double kLn2 = 0.6931471805599453;
// From here on 4^N - 1 rounds to 4^N and k no longer changes; larger N would overflow.
constexpr int kConstantIterations = 64;

// Only the upper end is clamped, so v must not be negative; the clamp comes before the callers'
// casts, which are undefined for out-of-range doubles.
double roundSaturate(double v, double hi) { return std::min(std::nearbyint(v), hi); }

}  // namespace

EdgeWeightConstants edgeWeightConstants(int iterations, double spatialSigma, double rangeSigma) {
  const int n = std::min(iterations, kConstantIterations);
  // iterations must be at least 1, as the divisor is 0 for n = 0. For n = 1, k is 1 and c about
  // 2.04, so sigmas of 60 and 30 give e = 9 and f = 17.
  const double k = std::pow(2.0, n - 1) * kSqrt3 / std::sqrt(std::pow(4.0, n) - 1.0);
  const float q = -kSqrt2 / static_cast<float>(k);
  const double c = std::fabs(static_cast<double>(q)) / kLn2;
  EdgeWeightConstants out;
  out.e = static_cast<uint16_t>(roundSaturate(256.0 * c / spatialSigma, 65535.0));
  out.f = static_cast<uint8_t>(roundSaturate(256.0 * c / rangeSigma, 255.0));
  return out;
}

// The table pointers are kept, not copied, so both tables must outlive the task. bytes_ is
// computed from the member because the parameter has been moved from by then.
EdgeWeightTask::EdgeWeightTask(cv::Mat weights, const uint8_t* expValues,
                               const int8_t* expSlopes, int iterations, double spatialSigma,
                               double rangeSigma, cv::Mat guideLanes)
    : RowTask(weights.rows, kRingRows, 0),
      constants(edgeWeightConstants(iterations, spatialSigma, rangeSigma)),
      weights_(std::move(weights)),
      guideLanes_(std::move(guideLanes)),
      expValues_(expValues),
      expSlopes_(expSlopes),
      bytes_(weights_.cols * weights_.channels()),
      lowRing_(static_cast<size_t>(kRingRows * bytes_)),
      highRing_(static_cast<size_t>(kRingRows * bytes_)) {}

void EdgeWeightTask::processRow(int row) {
  uint8_t* w = weights_.ptr<uint8_t>(row);
  // Rows 3 and 11 share a scratch row; the window of 8 keeps them from running at once.
  uint8_t* low = lowRing_.data() + (row % kRingRows) * bytes_;
  uint8_t* high = highRing_.data() + (row % kRingRows) * bytes_;
  const int16_t* guide =
      guideLanes_.empty() ? nullptr : guideLanes_.ptr<int16_t>(row % guideLanes_.rows);
  edgeWeightRow(w, bytes_, constants.e, constants.f, guide, expValues_, expSlopes_, low, high);
}

WeightSquareTask::WeightSquareTask(cv::Mat weights)
    : RowTask(weights.rows, 8, 0), weights_(std::move(weights)) {}

void WeightSquareTask::processRow(int row) {
  squareWeights(weights_.ptr<uint8_t>(row), weights_.cols * weights_.channels());
}

}  // namespace kvrn
