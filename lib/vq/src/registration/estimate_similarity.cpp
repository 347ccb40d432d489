/*
 * Draws three distinct pairs at a time, fits a similarity to them and counts the pairs that agree.
 * The first sample that at least half of the pairs support ends the search, and the same
 * least-squares fit then runs over its inliers. A later sample with more support is therefore not
 * looked for.
 */
#include "registration/estimate_similarity.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kvrn {

namespace {

constexpr double kInlierShareOfExtent = 0.05;

struct Similarity {
  double a, b, tx, ty;  // u = a x - b y + tx, v = b x + a y + ty
};

// Least squares over the listed pairs, in double precision about the centroids; false when the
// A points coincide.
bool fitSimilarity(const std::vector<cv::Point2f>& pa, const std::vector<cv::Point2f>& pb,
                   const std::vector<int>& idx, Similarity& s) {
  double mx = 0, my = 0, mu = 0, mv = 0;
  for (int i : idx) {
    mx += pa[i].x;
    my += pa[i].y;
    mu += pb[i].x;
    mv += pb[i].y;
  }
  const double n = static_cast<double>(idx.size());
  mx /= n;
  my /= n;
  mu /= n;
  mv /= n;
  double sxx = 0, dot = 0, cross = 0;
  for (int i : idx) {
    const double x = pa[i].x - mx, y = pa[i].y - my, u = pb[i].x - mu, v = pb[i].y - mv;
    // The sums hold scale times cosine and scale times sine, both multiplied by sxx. For A (0,0),
    // (2,0) and B (0,0), (0,2) they give sxx 2, dot 0, cross 2, so a = 0 and b = 1, a quarter
    // turn.
    sxx += x * x + y * y;
    dot += x * u + y * v;
    cross += x * v - y * u;
  }
  // Written as a negation so that a NaN sum is refused too.
  if (!(sxx > 0.0)) {
    return false;
  }
  s.a = dot / sxx;
  s.b = cross / sxx;
  // This translation carries the centroid of A onto the centroid of B.
  s.tx = mu - s.a * mx + s.b * my;
  s.ty = mv - s.b * mx - s.a * my;
  return std::isfinite(s.a) && std::isfinite(s.b) && std::isfinite(s.tx) && std::isfinite(s.ty);
}

// A fixed-seed linear congruential generator: equal inputs give equal results.
struct SampleGenerator {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t next(uint32_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The high bits are used because the low bits of a generator modulo a power of two repeat
    // after short periods.
    return static_cast<uint32_t>(state >> 33) % bound;
  }
};

}  // namespace

cv::Mat estimateSimilarity(const std::vector<cv::Point2f>& pointsA,
                           const std::vector<cv::Point2f>& pointsB) {
  const size_t n = pointsA.size();
  if (n < 3 || pointsB.size() != n) {
    return cv::Mat();
  }
  float xmin = pointsB[0].x, xmax = xmin, ymin = pointsB[0].y, ymax = ymin;
  for (const cv::Point2f& p : pointsB) {
    xmin = std::min(xmin, p.x);
    xmax = std::max(xmax, p.x);
    ymin = std::min(ymin, p.y);
    ymax = std::max(ymax, p.y);
  }
  // A 200 x 100 box gives a threshold of 10. If all B points coincide it is 0, no pair passes the
  // strict test below, and the result is empty.
  const double threshold =
      kInlierShareOfExtent * std::max(static_cast<double>(xmax) - xmin,
                                      static_cast<double>(ymax) - ymin);

  SampleGenerator rng;
  std::vector<int> sample(3), inliers;
  inliers.reserve(n);
  const uint32_t count = static_cast<uint32_t>(n);
  for (int k = 0; k < kSimilarityMaxSamples; ++k) {
    sample[0] = static_cast<int>(rng.next(count));
    // Redrawing can end only because n is at least 3, as checked at the top.
    do {
      sample[1] = static_cast<int>(rng.next(count));
    } while (sample[1] == sample[0]);
    do {
      sample[2] = static_cast<int>(rng.next(count));
    } while (sample[2] == sample[0] || sample[2] == sample[1]);
    Similarity s;
    if (!fitSimilarity(pointsA, pointsB, sample, s)) {
      continue;
    }
    inliers.clear();
    for (size_t i = 0; i < n; ++i) {
      const double x = pointsA[i].x, y = pointsA[i].y;
      const double du = s.a * x - s.b * y + s.tx - pointsB[i].x;
      const double dv = s.b * x + s.a * y + s.ty - pointsB[i].y;
      if (std::fabs(du) + std::fabs(dv) < threshold) {
        inliers.push_back(static_cast<int>(i));
      }
    }
    // Doubling the count avoids rounding for odd n: of 7 pairs, 3 inliers are too few and 4
    // suffice.
    if (2 * inliers.size() < n) {
      continue;
    }
    // A failed refit ends the search with an empty result; no further samples are tried.
    if (!fitSimilarity(pointsA, pointsB, inliers, s)) {
      return cv::Mat();
    }
    return (cv::Mat_<double>(2, 3) << s.a, -s.b, s.tx, s.b, s.a, s.ty);
  }
  return cv::Mat();
}

}  // namespace kvrn
