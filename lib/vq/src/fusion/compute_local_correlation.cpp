#include "fusion/compute_local_correlation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/box_kernels.h"
#include "common/reflect_index.h"
#include "common/resize_area.h"
#include "common/row_arith.h"
#include "common/row_resample.h"
#include "common/row_task.h"
#include "common/task_graph.h"

namespace kvrn {

namespace {

// Where either plane is this flat, the correlation says nothing.
constexpr float kFlatCorrelation = 0.001f;

int levelSide(int side, int level) {
  if (level == 0) return side;
  const int four = (side + 3) / 4;
  if (level == 1) return (side + 1) / 2;
  const int more = 1 << (level - 2);
  return (four + more - 1) / more;
}

// Level 3 and above: the 4 x 4 means shrunk by area to the level size.
void shrinkFurther(cv::Mat& fourByFour, int level, cv::Mat& out) {
  if (level < 3) {
    out = fourByFour;
    return;
  }
  const cv::Size size(levelSide(fourByFour.cols * 4, level), levelSide(fourByFour.rows * 4, level));
  resizeArea(fourByFour, out, size, 0, 0, cv::INTER_AREA);
}

template <typename Row>
void shrinkRows(int rows, int cols, int level, cv::Mat& out, Row&& meansRow) {
  const int factor = level == 1 ? 2 : 4;
  cv::Mat means((rows + factor - 1) / factor, (cols + factor - 1) / factor, CV_32FC1);
  for (int i = 0; i < means.rows; ++i) meansRow(i, means.ptr<float>(i));
  shrinkFurther(means, level, out);
}

// Row i of the 2 x 2 (level 1) or 4 x 4 (level 2 and above) means of a plane.
void shrinkRowToFloat(const cv::Mat& plane, int level, int i, float* dst) {
  const int rows = plane.rows;
  const int cols = plane.cols;
  if (level == 1) {
    const int r = 2 * i;
    boxDown2x2ToFloat(plane.ptr(r), plane.ptr(reflectIndex(r + 1, rows)), cols, dst);
  } else {
    const int r = 4 * i;
    boxDown4x4ToFloat(plane.ptr(r), plane.ptr(reflectIndex(r + 1, rows)),
                      plane.ptr(reflectIndex(r + 2, rows)), plane.ptr(reflectIndex(r + 3, rows)), cols,
                      dst);
  }
}

// The same of the products of two planes; products holds four rows of a.cols 16-bit values.
void shrinkProductRowToFloat(const cv::Mat& a, const cv::Mat& b, int level, int i,
                             uint16_t* products, float* dst) {
  const int rows = a.rows;
  const int cols = a.cols;
  auto product = [&](int k, int r) {
    uint16_t* row = products + static_cast<size_t>(k) * static_cast<size_t>(cols);
    const int source = reflectIndex(r, rows);
    multiplyU8ToU16(a.ptr(source), b.ptr(source), cols, row);
    return row;
  };
  if (level == 1) {
    const int r = 2 * i;
    boxDown2x2U16ToFloat(product(0, r), product(1, r + 1), cols, dst);
  } else {
    const int r = 4 * i;
    boxDown4x4U16ToFloat(product(0, r), product(1, r + 1), product(2, r + 2), product(3, r + 3),
                         cols, dst);
  }
}

// Floats of scratch that correlationRow needs for a level width.
size_t correlationScratch(int cols) { return 9 * static_cast<size_t>(cols); }

// The scratch rows of correlationRow: a window sum, the five planes' window means (A, B, AB, AA,
// BB), then covariance and the two variances.
struct CorrelationScratch {
  float* sums;
  float* means[5];
  float *cov, *varA, *varB;
  CorrelationScratch(float* scratch, int cols) {
    const size_t width = static_cast<size_t>(cols);
    sums = scratch;
    for (size_t k = 0; k < 5; ++k) means[k] = scratch + (1 + k) * width;
    cov = scratch + 6 * width;
    varA = scratch + 7 * width;
    varB = scratch + 8 * width;
  }
  // Row i of plane k's window means.
  void windowMeans(const cv::Mat& plane, int k, int i, int w) {
    sumWindowRows(plane, i, w, sums);
    boxMeanRowF32(sums, plane.cols, w, means[k]);
  }
  // The correlation row from the five rows of means.
  void correlate(int cols, float t, float* dst) {
    subtractProduct(means[2], means[0], means[1], cols, cov);
    subtractProduct(means[3], means[0], means[0], cols, varA);
    subtractProduct(means[4], means[1], means[1], cols, varB);
    for (int j = 0; j < cols; ++j) {
      dst[j] = varA[j] <= t || varB[j] <= t ? kFlatCorrelation
                                            : cov[j] / std::sqrt(varA[j] * varB[j]);
    }
  }
};

// Row i of the correlation map from the level means of A, B, AB, AA and BB.
void correlationRow(const cv::Mat* const planes[5], int i, int w, float t, float* scratch,
                    float* dst) {
  const int cols = planes[0]->cols;
  CorrelationScratch rows(scratch, cols);
  for (int k = 0; k < 5; ++k) rows.windowMeans(*planes[k], k, i, w);
  rows.correlate(cols, t, dst);
}

int correlationN(const cv::Mat& a, double divisor) {
  const float longSide = static_cast<float>(std::max(a.rows, a.cols));
  return static_cast<int>(std::lround(longSide / static_cast<float>(divisor)));
}

}  // namespace

CorrelationWindow correlationWindow(int n) {
  float f = static_cast<float>(n);
  int level = 0;
  while (static_cast<int>(f) > 9) {
    f *= 0.5f;
    ++level;
  }
  int c = static_cast<int>(f);
  if (c % 2 == 0) ++c;
  return {level, c == 5 || c == 7 ? c : 9};
}

void shrinkToFloat(const cv::Mat& plane, int level, cv::Mat& out) {
  if (level == 0) {
    plane.convertTo(out, CV_32F);
    return;
  }
  shrinkRows(plane.rows, plane.cols, level, out,
             [&](int i, float* dst) { shrinkRowToFloat(plane, level, i, dst); });
}

void shrinkProductToFloat(const cv::Mat& a, const cv::Mat& b, int level, cv::Mat& out) {
  if (level == 0) {
    cv::multiply(a, b, out, 1.0, CV_32F);
    return;
  }
  std::vector<uint16_t> products(static_cast<size_t>(4) * static_cast<size_t>(a.cols));
  shrinkRows(a.rows, a.cols, level, out, [&](int i, float* dst) {
    shrinkProductRowToFloat(a, b, level, i, products.data(), dst);
  });
}

void sumWindowRows(const cv::Mat& plane, int row, int w, float* sum) {
  const int h = (w - 1) / 2;
  const int last = plane.rows - 1;
  auto reflected = [&](int r) {
    if (r < 0) return -r;
    if (r > last) return 2 * last - r;
    return r;
  };
  std::copy_n(plane.ptr<float>(reflected(row - h)), plane.cols, sum);
  for (int r = row - h + 1; r <= row + h; ++r) {
    addRowsF32(sum, plane.ptr<float>(reflected(r)), plane.cols, sum);
  }
}

void boxMeanRowF32(const float* sums, int width, int w, float* out) {
  if (w == 5) {
    boxMean5F32(sums, width, out);
  } else if (w == 7) {
    boxMean7F32(sums, width, out);
  } else {
    boxMean9F32(sums, width, out);
  }
}

void computeLocalCorrelation(const cv::Mat& a, const cv::Mat& b, cv::Mat& out, int n,
                             float threshold) {
  const CorrelationWindow window = correlationWindow(n);
  const int w = window.window;
  const int h = (w - 1) / 2;
  const int rows = levelSide(a.rows, window.level);
  const int cols = levelSide(a.cols, window.level);
  const bool usable = !a.empty() && a.type() == CV_8UC1 && b.type() == CV_8UC1 &&
                      a.size() == b.size();
  if (!usable || rows <= h || cols < 2 * h) {
    // Too small for the window's reflections: nothing there is known to agree.
    out.create(a.empty() ? 0 : rows, a.empty() ? 0 : cols, CV_32FC1);
    out.setTo(kFlatCorrelation);
    return;
  }

  cv::Mat planes[5];  // means of A, B, AB, AA, BB
  shrinkToFloat(a, window.level, planes[0]);
  shrinkToFloat(b, window.level, planes[1]);
  shrinkProductToFloat(a, b, window.level, planes[2]);
  shrinkProductToFloat(a, a, window.level, planes[3]);
  shrinkProductToFloat(b, b, window.level, planes[4]);

  cv::Mat result(rows, cols, CV_32FC1);
  std::vector<float> scratch(correlationScratch(cols));
  const cv::Mat* const levelPlanes[5] = {&planes[0], &planes[1], &planes[2], &planes[3],
                                         &planes[4]};
  const float t = threshold * threshold;
  for (int i = 0; i < rows; ++i) {
    correlationRow(levelPlanes, i, w, t, scratch.data(), result.ptr<float>(i));
  }
  out = result;
}

void computeCorrelationCost(const cv::Mat& a, const cv::Mat& b, cv::Mat& out, double divisor,
                            float threshold) {
  computeLocalCorrelation(a, b, out, correlationN(a, divisor), threshold);
  out = cv::abs(out);
}

namespace {

constexpr int kCostWindow = 8;  // rows in flight per task; scratch slots are row & 7

// Row i: level row i of A's and AA's means, once for all candidates, and of B, AB and BB per
// candidate. Each row writes only its own rows of the level planes, so no margin.
class LevelMeansTask : public RowTask {
 public:
  LevelMeansTask(const cv::Mat& a, const std::vector<cv::Mat>& bs, int level,
                 std::vector<cv::Mat>& planes)
      : RowTask(planes[0].rows, kCostWindow, 0),
        a_(a),
        bs_(bs),
        level_(level),
        planes_(planes),
        products_(kCostWindow, 4 * a.cols, CV_16UC1) {}
  void processRow(int i) override {
    uint16_t* products = products_.ptr<uint16_t>(i & (kCostWindow - 1));
    shrinkRowToFloat(a_, level_, i, planes_[0].ptr<float>(i));
    shrinkProductRowToFloat(a_, a_, level_, i, products, planes_[1].ptr<float>(i));
    for (size_t k = 0; k < bs_.size(); ++k) {
      const cv::Mat& b = bs_[k];
      shrinkRowToFloat(b, level_, i, planes_[2 + 3 * k].ptr<float>(i));
      shrinkProductRowToFloat(a_, b, level_, i, products, planes_[3 + 3 * k].ptr<float>(i));
      shrinkProductRowToFloat(b, b, level_, i, products, planes_[4 + 3 * k].ptr<float>(i));
    }
  }

 private:
  const cv::Mat& a_;
  const std::vector<cv::Mat>& bs_;
  int level_;
  std::vector<cv::Mat>& planes_;
  cv::Mat products_;
};

// Row i: |correlation| row i of every candidate. It reads level rows i - h .. i + h reflected
// into the plane, all at most i + h: with the producer's row count its own, the margin h holds
// the row back until rows 0 .. i + h are complete (or the producer is).
class CorrelationCostTask : public RowTask {
 public:
  CorrelationCostTask(LevelMeansTask* producer, const std::vector<cv::Mat>& planes, int w,
                      float threshold, std::vector<cv::Mat>& costs)
      : RowTask(planes[0].rows, kCostWindow, (w - 1) / 2),
        planes_(planes),
        w_(w),
        t_(threshold * threshold),
        costs_(costs),
        scratch_(kCostWindow, static_cast<int>(correlationScratch(planes[0].cols)), CV_32FC1) {
    linkAfter(producer);
  }
  // A's and AA's window means are the same for every candidate: taken once per row.
  void processRow(int i) override {
    const int cols = planes_[0].cols;
    CorrelationScratch rows(scratch_.ptr<float>(i & (kCostWindow - 1)), cols);
    rows.windowMeans(planes_[0], 0, i, w_);
    rows.windowMeans(planes_[1], 3, i, w_);
    for (size_t k = 0; k < costs_.size(); ++k) {
      rows.windowMeans(planes_[2 + 3 * k], 1, i, w_);
      rows.windowMeans(planes_[3 + 3 * k], 2, i, w_);
      rows.windowMeans(planes_[4 + 3 * k], 4, i, w_);
      float* dst = costs_[k].ptr<float>(i);
      rows.correlate(cols, t_, dst);
      for (int j = 0; j < cols; ++j) dst[j] = std::abs(dst[j]);
    }
  }

 private:
  const std::vector<cv::Mat>& planes_;
  int w_;
  float t_;
  std::vector<cv::Mat>& costs_;
  cv::Mat scratch_;
};

// One row per candidate, on a worker each: the levels whose means need a whole-plane resize.
class WholeCostTask : public RowTask {
 public:
  WholeCostTask(const cv::Mat& a, const std::vector<cv::Mat>& bs, std::vector<cv::Mat>& costs,
                double divisor, float threshold)
      : RowTask(static_cast<int>(bs.size()), std::min(static_cast<int>(bs.size()), 32), 0),
        a_(a),
        bs_(bs),
        costs_(costs),
        divisor_(divisor),
        threshold_(threshold) {}
  void processRow(int k) override {
    computeCorrelationCost(a_, bs_[static_cast<size_t>(k)], costs_[static_cast<size_t>(k)],
                           divisor_, threshold_);
  }

 private:
  const cv::Mat& a_;
  const std::vector<cv::Mat>& bs_;
  std::vector<cv::Mat>& costs_;
  double divisor_;
  float threshold_;
};

}  // namespace

void computeCorrelationCosts(const cv::Mat& a, const std::vector<cv::Mat>& bs,
                             std::vector<cv::Mat>& costs, double divisor, float threshold) {
  costs.assign(bs.size(), cv::Mat());
  if (bs.empty()) return;
  const CorrelationWindow window = correlationWindow(correlationN(a, divisor));
  const int h = (window.window - 1) / 2;
  const int rows = levelSide(a.rows, window.level);
  const int cols = levelSide(a.cols, window.level);
  bool streamed = (window.level == 1 || window.level == 2) && !a.empty() &&
                  a.type() == CV_8UC1 && rows > h && cols >= 2 * h;
  for (const cv::Mat& b : bs) streamed = streamed && b.type() == CV_8UC1 && b.size() == a.size();
  TaskGraph graph;
  if (!streamed) {
    WholeCostTask task(a, bs, costs, divisor, threshold);
    graph.addTask(task);
    runTaskGraph(graph);
    return;
  }
  std::vector<cv::Mat> planes(2 + 3 * bs.size());
  for (cv::Mat& plane : planes) plane.create(rows, cols, CV_32FC1);
  for (cv::Mat& cost : costs) cost.create(rows, cols, CV_32FC1);
  LevelMeansTask means(a, bs, window.level, planes);
  CorrelationCostTask correlation(&means, planes, window.window, threshold, costs);
  graph.addTask(means);
  graph.addTask(correlation);
  runTaskGraph(graph);
}

}  // namespace kvrn
