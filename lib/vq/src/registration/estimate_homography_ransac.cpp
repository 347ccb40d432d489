/*
 * Fits a homography to random four-pair samples, keeps the inlier list of the model that most
 * pairs support, and refits on that list. The loop shortens its own bound whenever a better model
 * turns up. Pairs are handled as 16-bit indices into the two point lists, which are read in place
 * through one shared pair set.
 */
#include "registration/estimate_homography_ransac.h"

#include <cmath>
#include <utility>

#include "registration/fit_homography.h"
#include "registration/homography_inliers.h"
#include "registration/point_pair_set.h"

namespace kvrn {
namespace detail {

// At ratio 0.5, ln(0.01) / ln(1 - 0.0625) is 71.4, cut to 71 draws. At ratio 1 the divisor is
// minus infinity and the bound is 0.
int ransacIterationBound(double inlierRatio) {
  const double logFailure = -4.605170185988091;  // ln(0.01)
  const double w = inlierRatio < 0.2 ? 0.2 : inlierRatio;
  return static_cast<int>(logFailure / std::log(1.0 - std::pow(w, 4.0)));
}

}  // namespace detail

cv::Mat estimateHomographyRansac(const std::vector<cv::Point2f>& pointsA,
                                 const std::vector<cv::Point2f>& pointsB, cv::Mat& inlierMask,
                                 double ransacThreshold) {
  const size_t pairs = pointsA.size();
  if (pairs <= 3 || pairs > detail::kRansacMaxPairs || pointsB.size() != pairs) {
    return cv::Mat();
  }
  const uint32_t n = static_cast<uint32_t>(pairs);
  const float threshold = static_cast<float>(ransacThreshold);

  // Allocated once; the sample list is permuted in place across iterations, never reset.
  std::vector<uint16_t> sample(n), listA(n), listB(n);
  for (uint32_t k = 0; k < n; ++k) {
    sample[k] = static_cast<uint16_t>(k);
  }
  uint16_t* current = listA.data();
  uint16_t* best = listB.data();

  PointPairSet set;
  set.srcPoints = &pointsA[0].x;
  set.dstPoints = &pointsB[0].x;
  set.srcStride = 2;
  set.dstStride = 2;
  set.pairCount = n;

  cv::Mat model(3, 3, CV_32F);
  float* h = model.ptr<float>();
  uint64_t state = detail::kRansacSeed;
  uint32_t bestCount = 0;
  int maxIterations = 2876;
  int iteration = 0;
  do {
    for (uint32_t k = 0; k < 4; ++k) {
      // Drawing from positions k to n - 1 makes the four indices distinct. Swapping keeps the list
      // a permutation, so the entries from 4 on are exactly the pairs outside the sample.
      const uint32_t j = k + detail::nextRansacDraw(state) % (n - k);
      std::swap(sample[k], sample[j]);
    }
    set.indices = sample.data();
    set.indexCount = 4;
    fitHomography(set, h);

    // A sample that does not fit its own model is degenerate; it still uses up an iteration, so
    // input where every sample is degenerate ends after the full bound.
    int32_t sampleInliers = 0;
    if (collectHomographyInliers(set, h, threshold, current, &sampleInliers) == 0) {
      set.indices = sample.data() + 4;
      set.indexCount = n - 4;
      int32_t others = 0;
      // The sample's own four inliers already fill the first slots of the list, so the others go
      // in behind them.
      collectHomographyInliers(set, h, threshold, current + 4, &others);
      const uint32_t total = static_cast<uint32_t>(others) + 4;
      // Ties keep the earlier model. Swapping the pointers saves the list without copying, and the
      // next iteration overwrites the losing one.
      if (total > bestCount) {
        std::swap(current, best);
        bestCount = total;
        maxIterations = detail::ransacIterationBound(static_cast<double>(total) / n);
      }
    }
    ++iteration;
  } while (iteration < maxIterations);

  inlierMask = cv::Mat::zeros(static_cast<int>(n), 1, CV_8U);
  if (bestCount == 0) {
    return cv::Mat();
  }
  uint8_t* mask = inlierMask.ptr<uint8_t>();
  for (uint32_t k = 0; k < bestCount; ++k) {
    mask[best[k]] = 1;
  }
  // The mask keeps the inliers of the winning sample's model; it is not recomputed after this
  // refit.
  set.indices = best;
  set.indexCount = bestCount;
  fitHomography(set, h);
  cv::Mat result;
  model.convertTo(result, CV_64F, 1.0, 0.0);
  return result;
}

}  // namespace kvrn
