#include "fusion/burst/merge_noise_estimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace kvrn {

namespace {

constexpr int kSampleStep = 4;
constexpr float kQuantile = 0.8f;
constexpr float kMomentScale = 6.3f;

}  // namespace

double estimateMergeNoise(const std::vector<cv::Mat>& frames, const cv::Mat& merged) {
  if (frames.empty() || merged.empty() || merged.type() != CV_8UC1) return 0.0;
  const int samples = static_cast<int>(std::ceil(merged.cols * 0.25)) *
                      static_cast<int>(std::ceil(merged.rows * 0.25));
  std::vector<float> moments;
  moments.reserve(frames.size());
  for (const cv::Mat& frame : frames) {
    std::array<uint32_t, 256> histogram{};
    if (frame.type() == CV_8UC1) {
      const int rows = std::min(frame.rows, merged.rows);
      const int cols = std::min(frame.cols, merged.cols);
      for (int y = 0; y < rows; y += kSampleStep) {
        const uint8_t* f = frame.ptr<uint8_t>(y);
        const uint8_t* m = merged.ptr<uint8_t>(y);
        for (int x = 0; x < cols; x += kSampleStep) ++histogram[std::abs(f[x] - m[x])];
      }
    }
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
