#include "fusion/match_strong_blocks.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/histogram_tasks.h"
#include "common/row_task.h"
#include "common/task_graph.h"
#include "registration/match_block_grid.h"

namespace kvrn {

namespace {

constexpr int kMinGridStep = 30;
constexpr int kCornerThreshold = 35;
constexpr int kTemplateSide = 21;
constexpr int kNarrowReach = 2;
constexpr int kTile = 10;  // mosaic tile and patch side
constexpr float kWeakShare = 0.2f;
constexpr int kBandRows = 16;

int bandsOf(const cv::Mat& image) { return (image.rows + kBandRows - 1) / kBandRows; }

// Band k blurs rows 16k to 16k + 15 of both planes (where they have them). cv::blur of a view
// reads the rows around it from its parent and sums integers, so the bands give exactly the blur
// of the whole plane. Bands read only the sources: no producer, no margin.
class BlurBandsTask : public RowTask {
 public:
  BlurBandsTask(const cv::Mat& a, const cv::Mat& b, const cv::Mat& outA, const cv::Mat& outB)
      : RowTask(std::max(bandsOf(a), bandsOf(b)), 8, 0), a_(a), b_(b), outA_(outA), outB_(outB) {}
  void processRow(int band) override {
    blurBand(a_, outA_, band);
    blurBand(b_, outB_, band);
  }

 private:
  static void blurBand(const cv::Mat& in, const cv::Mat& out, int band) {
    const int first = band * kBandRows;
    if (first >= in.rows) return;
    const cv::Range rows(first, std::min(in.rows, first + kBandRows));
    cv::Mat target = out.rowRange(rows);
    cv::blur(in.rowRange(rows), target, cv::Size(3, 3), cv::Point(-1, -1),
             cv::BORDER_REFLECT_101);
  }

  cv::Mat a_, b_, outA_, outB_;
};

// The 3 x 3 blurs of both planes, and the equalisation table of a's.
void blurBoth(const cv::Mat& a, const cv::Mat& b, cv::Mat& blurredA, cv::Mat& blurredB,
              cv::Mat& lut) {
  blurredA.create(a.size(), a.type());
  blurredB.create(b.size(), b.type());
  BlurBandsTask blur(a, b, blurredA, blurredB);
  // Histogram row r reads blurred row r, in band r / 16. The producer rule holds the row back
  // until more than r x bands / rows bands are complete, and bands / rows >= 1 / 16, so that band
  // is among them: no margin.
  RowHistogramTask histogram(&blur, blurredA, lut);
  TaskGraph graph;
  graph.addTask(blur);
  graph.addTask(histogram);
  runTaskGraph(graph);
}

}  // namespace

namespace detail {

std::vector<float> cornerStrengths(const cv::Mat& image, const std::vector<cv::Point2f>& points) {
  const int n = static_cast<int>(points.size());
  if (n == 0) return {};
  const int c = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  cv::Mat mosaic = cv::Mat::zeros(kTile * c, kTile * c, CV_8UC1);
  const cv::Rect inside(0, 0, image.cols, image.rows);
  // Tiles past the last pair repeat the first pairs' patches.
  for (int p = 0; p < c; ++p) {
    for (int q = 0; q < c; ++q) {
      const cv::Point2f& point = points[(p * c + q) % n];
      const cv::Rect patch(static_cast<int>(std::rint(point.x)) - kTile / 2,
                           static_cast<int>(std::rint(point.y)) - kTile / 2, kTile, kTile);
      if ((patch & inside) == patch) {
        image(patch).copyTo(mosaic(cv::Rect(kTile * q, kTile * p, kTile, kTile)));
      }
    }
  }
  cv::Mat eigen;
  cv::cornerEigenValsAndVecs(mosaic, eigen, 8, 3, cv::BORDER_REFLECT_101);
  std::vector<float> strengths(n);
  for (int k = 0; k < n; ++k) {
    const int p = k / c, q = k % c;
    const cv::Vec6f& e = eigen.at<cv::Vec6f>(kTile * p + kTile / 2, kTile * q + kTile / 2);
    strengths[k] = 1000.0f * e[1];
  }
  return strengths;
}

}  // namespace detail

void matchStrongBlocks(const cv::Mat& a, const cv::Mat& b, double minScore, bool narrow,
                       std::vector<cv::Point2f>& pointsA, std::vector<cv::Point2f>& pointsB) {
  pointsA.clear();
  pointsB.clear();
  // The grid matches only byte planes; nothing else can give a pair.
  if (a.type() != CV_8UC1 || b.type() != CV_8UC1 || a.empty() || b.empty()) return;
  cv::Mat blurredA, blurredB, lut;
  blurBoth(a, b, blurredA, blurredB, lut);

  const double longSide = std::max(a.rows, a.cols);
  long reachX = std::lround(longSide * 0.0225);
  if (narrow) reachX = std::min<long>(reachX, kNarrowReach);
  const long reachY = std::lround(longSide * 0.001);
  const cv::Size templateSize(kTemplateSide, kTemplateSide);
  const cv::Size searchSize(kTemplateSide + 2 * static_cast<int>(reachX),
                            kTemplateSide + 2 * static_cast<int>(reachY));
  std::vector<cv::Point2f> matchedA, matchedB;
  matchBlockGrid(blurredA, blurredB, lut, cv::Mat::eye(3, 3, CV_64F), kMinGridStep,
                 kCornerThreshold, matchedA, matchedB, templateSize, searchSize, minScore);
  // Nothing matched (flat or very noisy planes, or a score no block can reach): nothing to rank.
  if (matchedA.empty()) return;

  const std::vector<float> strengths = detail::cornerStrengths(blurredA, matchedA);
  std::vector<float> sorted = strengths;
  std::sort(sorted.begin(), sorted.end());
  const float weak = sorted[static_cast<unsigned>(static_cast<float>(sorted.size()) * kWeakShare)];
  for (size_t k = 0; k < strengths.size(); ++k) {
    if (strengths[k] > weak) {
      pointsA.push_back(matchedA[k]);
      pointsB.push_back(matchedB[k]);
    }
  }
}

}  // namespace kvrn
