#include "registration/estimate_alignment.h"

#include <algorithm>
#include <cmath>

#include "common/histogram_tasks.h"
#include "common/task_graph.h"
#include "common/truncate_to_int.h"
#include "registration/estimate_homography_ransac.h"
#include "registration/estimate_similarity.h"
#include "registration/match_block.h"
#include "registration/match_block_grid.h"

namespace kvrn {

namespace {

constexpr int kLevels = 4;

int baseFactorFor(const cv::Mat& a) {
  const int m = std::min(a.rows, a.cols);
  if (m <= 300) {
    return 1;
  }
  return m < 1200 ? 2 : 4;
}

// Rank-n/2 value of the truncated displacements along one axis, by a histogram over their range.
int rankHalf(const std::vector<float>& d) {
  int lo = truncateToInt(d[0]), hi = lo;
  for (float v : d) {
    lo = std::min(lo, truncateToInt(v));
    hi = std::max(hi, truncateToInt(v));
  }
  const int64_t bins = static_cast<int64_t>(hi) - lo + 1;
  std::vector<int> histogram(static_cast<size_t>(bins), 0);
  for (float v : d) {
    // d - lo may fall just below 0 when lo is the truncation of a negative value.
    const int64_t bin = std::max(0, truncateToInt(v - static_cast<float>(lo)));
    ++histogram[static_cast<size_t>(std::min<int64_t>(bin, bins - 1))];
  }
  const int half = static_cast<int>(d.size() / 2);
  int sum = 0;
  for (int64_t i = 0; i < bins; ++i) {
    sum += histogram[static_cast<size_t>(i)];
    if (sum >= half) {
      return static_cast<int>(lo + i);
    }
  }
  return hi;
}

}  // namespace

namespace detail {

cv::Mat medianTranslation(const std::vector<cv::Point2f>& pointsA,
                          const std::vector<cv::Point2f>& pointsB) {
  std::vector<float> dx(pointsA.size()), dy(pointsA.size());
  for (size_t i = 0; i < pointsA.size(); ++i) {
    dx[i] = pointsB[i].x - pointsA[i].x;
    dy[i] = pointsB[i].y - pointsA[i].y;
  }
  cv::Mat t = cv::Mat::eye(3, 3, CV_64F);
  t.at<double>(0, 2) = rankHalf(dx);
  t.at<double>(1, 2) = rankHalf(dy);
  return t;
}

}  // namespace detail

cv::Mat scaleHomography(const cv::Mat& h, double s) {
  if (h.empty()) {
    return cv::Mat();
  }
  cv::Mat m;
  h.convertTo(m, CV_64F);
  m.at<double>(0, 2) *= s;
  m.at<double>(1, 2) *= s;
  m.at<double>(2, 0) /= s;
  m.at<double>(2, 1) /= s;
  return m;
}

void buildRegistrationPyramids(RowTask& levelZero, std::vector<cv::Mat>& pyramidA,
                               std::vector<cv::Mat>& pyramidB, std::vector<cv::Mat>& luts) {
  // Each task streams behind the one before it; the downscaling tasks' margin of one row covers
  // the block of rows each output row reads (levels 2 and 3 read the level two steps up, which
  // the level in between keeps ahead).
  Downscale2HistogramTask level1(&levelZero, pyramidA[0], pyramidB[0], pyramidA[1], pyramidB[1],
                                 luts[1]);
  Downscale4HistogramTask level2(&level1, pyramidA[0], pyramidB[0], pyramidA[2], pyramidB[2],
                                 luts[2]);
  Downscale4HistogramTask level3(&level2, pyramidA[1], pyramidB[1], pyramidA[3], pyramidB[3],
                                 luts[3]);
  TaskGraph graph;
  graph.addTask(levelZero);
  graph.addTask(level1);
  graph.addTask(level2);
  graph.addTask(level3);
  runTaskGraph(graph);
}

cv::Mat estimateAlignment(const cv::Mat& a, const cv::Mat& b, std::vector<cv::Mat>& pyramidA,
                          std::vector<cv::Mat>& pyramidB, std::vector<cv::Point2f>& inlierPoints,
                          int minGridStep, int cornerThreshold, double ransacThreshold) {
  // The pyramid tasks step through both images with A's rows and columns.
  if (a.type() != CV_8UC1 || b.type() != CV_8UC1 || a.size() != b.size() || a.empty()) {
    return cv::Mat();
  }
  const int baseFactor = baseFactorFor(a);
  // Fresh levels: a level left from an earlier call may share the pixels of that call's images
  // (level 0 with a base factor of 1), and creating into it would overwrite them.
  pyramidA.assign(kLevels, cv::Mat());
  pyramidB.assign(kLevels, cv::Mat());
  std::vector<cv::Mat> luts(kLevels);
  for (cv::Mat& lut : luts) {
    lut.create(1, 256, CV_8UC1);
  }

  if (baseFactor == 4) {
    Downscale4HistogramTask levelZero(nullptr, a, b, pyramidA[0], pyramidB[0], luts[0]);
    buildRegistrationPyramids(levelZero, pyramidA, pyramidB, luts);
  } else if (baseFactor == 2) {
    Downscale2HistogramTask levelZero(nullptr, a, b, pyramidA[0], pyramidB[0], luts[0]);
    buildRegistrationPyramids(levelZero, pyramidA, pyramidB, luts);
  } else {
    pyramidA[0] = a;
    pyramidB[0] = b;
    RowHistogramTask levelZero(nullptr, a, luts[0]);
    buildRegistrationPyramids(levelZero, pyramidA, pyramidB, luts);
  }

  cv::Mat t = cv::Mat::eye(3, 3, CV_64F);
  std::vector<cv::Point2f> pointsA, pointsB;
  cv::Mat mask;
  for (int level = kLevels - 1; level >= 0; --level) {
    matchBlockGrid(pyramidA[level], pyramidB[level], luts[level], t, minGridStep,
                   cornerThreshold, pointsA, pointsB, kRegistrationTemplate,
                   kRegistrationSearch, kRegistrationMinScore);
    if (level == 0) {
      t = estimateHomographyRansac(pointsA, pointsB, mask, ransacThreshold);
      break;
    }
    cv::Mat candidate;
    if (level >= 2) {
      if (!pointsA.empty()) {
        candidate = detail::medianTranslation(pointsA, pointsB);
      }
    } else if (pointsA.size() >= 3) {
      const cv::Mat similarity = estimateSimilarity(pointsA, pointsB);
      if (!similarity.empty()) {
        candidate = cv::Mat::eye(3, 3, CV_64F);
        similarity.copyTo(candidate.rowRange(0, 2));
      }
    }
    if (!candidate.empty()) {
      t = candidate;
    }
    t = scaleHomography(t, 2.0);
  }
  if (t.empty()) {
    return cv::Mat();
  }
  inlierPoints.clear();
  const float factor = static_cast<float>(baseFactor);
  for (size_t i = 0; i < pointsA.size(); ++i) {
    if (mask.at<uint8_t>(static_cast<int>(i))) {
      inlierPoints.emplace_back(pointsA[i].x * factor, pointsA[i].y * factor);
    }
  }
  return scaleHomography(t, baseFactor);
}

}  // namespace kvrn
