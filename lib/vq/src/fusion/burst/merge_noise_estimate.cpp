#include "fusion/burst/merge_noise_estimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "common/row_task.h"
#include "common/task_graph.h"

namespace kvrn {

namespace {

constexpr int kSampleStep = 4;
constexpr float kQuantile = 0.8f;
constexpr float kMomentScale = 6.3f;
constexpr int kSlots = 8;

using Histogram = std::array<uint32_t, 256>;

// Row s histograms the absolute differences on sample row 4s of every frame, into slot s & 7 of
// that frame's partial histograms; the counts, and so the statistic, do not depend on which worker
// took which row.
class DifferenceHistogramTask : public RowTask {
 public:
  // Window 8: each row in flight owns its slot. Rows read only the inputs (no producer).
  DifferenceHistogramTask(const std::vector<cv::Mat>& frames, const cv::Mat& merged)
      : RowTask((merged.rows + kSampleStep - 1) / kSampleStep, kSlots, 0),
        frames_(frames),
        merged_(merged),
        partial_(frames.size() * kSlots) {}

  void reset() override {
    for (Histogram& h : partial_) h.fill(0);
  }

  void processRow(int s) override {
    const int y = s * kSampleStep;
    const uint8_t* m = merged_.ptr<uint8_t>(y);
    for (size_t j = 0; j < frames_.size(); ++j) {
      const cv::Mat& frame = frames_[j];
      if (frame.type() != CV_8UC1 || y >= frame.rows) continue;
      const uint8_t* f = frame.ptr<uint8_t>(y);
      const int cols = std::min(frame.cols, merged_.cols);
      Histogram& histogram = partial_[j * kSlots + static_cast<size_t>(s & (kSlots - 1))];
      for (int x = 0; x < cols; x += kSampleStep) ++histogram[std::abs(f[x] - m[x])];
    }
  }

  Histogram total(size_t frame) const {
    Histogram sum{};
    for (int k = 0; k < kSlots; ++k) {
      const Histogram& h = partial_[frame * kSlots + static_cast<size_t>(k)];
      for (size_t e = 0; e < sum.size(); ++e) sum[e] += h[e];
    }
    return sum;
  }

 private:
  std::vector<cv::Mat> frames_;
  cv::Mat merged_;
  std::vector<Histogram> partial_;
};

}  // namespace

double estimateMergeNoise(const std::vector<cv::Mat>& frames, const cv::Mat& merged) {
  if (frames.empty() || merged.empty() || merged.type() != CV_8UC1) return 0.0;
  const int samples = static_cast<int>(std::ceil(merged.cols * 0.25)) *
                      static_cast<int>(std::ceil(merged.rows * 0.25));
  DifferenceHistogramTask histograms(frames, merged);
  TaskGraph graph;
  graph.addTask(histograms);
  runTaskGraph(graph);
  std::vector<float> moments;
  moments.reserve(frames.size());
  for (size_t j = 0; j < frames.size(); ++j) {
    const Histogram histogram = histograms.total(j);
    float moment = 0.0f;
    float mass = 0.0f;
    int e = 0;
    int last = 0;
    do {
      const float p = static_cast<float>(histogram[e]) / static_cast<float>(samples);
      moment += p * static_cast<float>(e) * static_cast<float>(e);
      mass += p;
      last = e++;
    } while (mass < kQuantile && e < 256);
    const float q = static_cast<float>(last);
    moments.push_back((moment - (mass - kQuantile) * q * q) * kMomentScale);
  }
  std::sort(moments.begin(), moments.end());
  return std::sqrt(moments[moments.size() / 2]);
}

float scaleResidualNoise(int n, float x, float scale) {
  if (n < 1 || !(x > 2.0f || n == 1)) return 0.0f;
  float k = x > 0.0f ? 0.25f * x : 1.0f;
  k = std::min(2.0f, std::max(0.5f, k));
  return k / std::sqrt(static_cast<float>(n)) * scale;
}

}  // namespace kvrn
