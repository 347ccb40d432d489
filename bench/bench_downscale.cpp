// The library's own shrinking of byte images against the cv::resize INTER_AREA it stands in for.
// resizeArea takes a different first step per ratio, so each path gets its ratio.
#include <benchmark/benchmark.h>

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/downscale4x.h"
#include "common/resize_area.h"
#include "common/thread_pool.h"
#include "peer_report.h"

namespace {

using kvrn::bench::frameHeight;
using kvrn::bench::frameWidth;

const cv::Mat& luma() {
  static const cv::Mat image = [] {
    cv::Mat m(frameHeight(), frameWidth(), CV_8UC1);
    cv::randu(m, 0, 256);
    return m;
  }();
  return image;
}

cv::Size scaled(double factor) {
  return cv::Size(static_cast<int>(frameWidth() * factor),
                  static_cast<int>(frameHeight() * factor));
}

void Downscale4xOurs(benchmark::State& state) {
  cv::Mat out;
  for (auto _ : state) {
    kvrn::downscale4x(luma(), out);
    benchmark::ClobberMemory();
  }
}

// kvrn::resizeArea takes cv::resize's arguments, so one loop serves both.
using Resize = void (*)(cv::InputArray, cv::OutputArray, cv::Size, double, double, int);

void Shrink(benchmark::State& state, Resize resize, double factor) {
  const cv::Size size = scaled(factor);
  cv::Mat out;
  for (auto _ : state) {
    resize(luma(), out, size, 0, 0, cv::INTER_AREA);
    benchmark::ClobberMemory();
  }
}

void registerPair(const char* operation, double factor, bool viaDownscale4x) {
  const std::string name(operation);
  benchmark::internal::Benchmark* ours =
      viaDownscale4x ? benchmark::RegisterBenchmark((name + "/vantoril").c_str(), Downscale4xOurs)
                     : benchmark::RegisterBenchmark((name + "/vantoril").c_str(), Shrink,
                                                    &kvrn::resizeArea, factor);
  benchmark::internal::Benchmark* peer = benchmark::RegisterBenchmark(
      (name + "/opencv-resize-area").c_str(), Shrink, &cv::resize, factor);
  kvrn::bench::frameBenchmark(ours);
  kvrn::bench::frameBenchmark(peer);
}

}  // namespace

int main(int argc, char** argv) {
  // OpenCV on as many threads as our pool, inside resizeArea and as the peer.
  cv::setNumThreads(kvrn::kPoolWorkers);
  registerPair("Downscale4x", 0.25, true);
  registerPair("ResizeAreaQuarter", 0.25, false);  // one 4x4 box step, nothing after it
  registerPair("ResizeAreaThird", 1.0 / 3.0, false);  // 2x2 box step, then area
  registerPair("ResizeArea0.6", 0.6, false);  // two-thirds area pre-shrink, then area
  return kvrn::bench::runWithPeerReport(argc, argv);
}
