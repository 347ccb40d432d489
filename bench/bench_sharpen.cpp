// The Laplacian sharpening of a fused luma plane against what a user would write with OpenCV:
// cv::Laplacian and a weighted add (no smoothing), and the same with the Laplacian smoothed by the
// 5-tap Gaussian first, which is the operation ours performs.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/thread_pool.h"
#include "enhance/sharpen/sharpen_detail.h"
#include "peer_report.h"

namespace {

constexpr float kAmount = 0.5f;

const cv::Mat& luma() {
  static const cv::Mat image = [] {
    cv::Mat m(kvrn::bench::frameHeight(), kvrn::bench::frameWidth(), CV_8UC1);
    cv::randu(m, 0, 256);
    return m;
  }();
  return image;
}

void SharpenOurs(benchmark::State& state) {
  cv::Mat out;
  for (auto _ : state) {
    kvrn::sharpenDetail(luma(), out, kAmount);
    benchmark::ClobberMemory();
  }
}

void SharpenLaplacianAdd(benchmark::State& state) {
  cv::Mat laplacian, out;
  for (auto _ : state) {
    cv::Laplacian(luma(), laplacian, CV_16S, 1, 1.0, 0.0, cv::BORDER_REFLECT_101);
    cv::addWeighted(luma(), 1.0, laplacian, -kAmount, 0.0, out, CV_8U);
    benchmark::ClobberMemory();
  }
}

void SharpenLaplacianGaussianAdd(benchmark::State& state) {
  cv::Mat laplacian, smoothed, out;
  for (auto _ : state) {
    cv::Laplacian(luma(), laplacian, CV_16S, 1, 1.0, 0.0, cv::BORDER_REFLECT_101);
    cv::GaussianBlur(laplacian, smoothed, cv::Size(5, 5), 0.9, 0.9, cv::BORDER_REFLECT_101);
    cv::addWeighted(luma(), 1.0, smoothed, -kAmount, 0.0, out, CV_8U);
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(kvrn::kPoolWorkers);
  kvrn::bench::frameBenchmark(benchmark::RegisterBenchmark("Sharpen/vantoril", SharpenOurs));
  kvrn::bench::frameBenchmark(
      benchmark::RegisterBenchmark("Sharpen/opencv-laplacian-add", SharpenLaplacianAdd));
  kvrn::bench::frameBenchmark(benchmark::RegisterBenchmark("Sharpen/opencv-laplacian-gaussian-add",
                                                           SharpenLaplacianGaussianAdd));
  return kvrn::bench::runWithPeerReport(argc, argv);
}
