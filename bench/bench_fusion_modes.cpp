// The fusion modes at a 12 MP capture: Mode 2 with one and with ten disparity candidates (working
// planes at the scale the decision picks, the final addition and chroma blend at full size), Mode
// 1 at full size, and the correlation map they score with.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/thread_pool.h"
#include "fusion/compute_local_correlation.h"
#include "fusion/fuse_disparity_aware.h"
#include "fusion/transfer_detail_low_res.h"
#include "peer_report.h"
#include "platform/log.h"
#include "synthetic_scene.h"

namespace {

using kvrn::bench::frameHeight;
using kvrn::bench::frameWidth;

// The decision's working scale: halve the long side while it exceeds 1600, at most twice.
int workingScale(int longSide) {
  int s = 1;
  for (int i = 0; i < 2 && longSide > 1600; ++i) {
    s *= 2;
    longSide >>= 1;
  }
  return s;
}

struct FusionInput {
  cv::Mat mono, mr, yr, uvr;
  cv::Mat mw, yw, uvw;
  cv::Mat weights;
  cv::Mat hostY, hostUV;
  int scale;

  FusionInput() {
    const cv::Size size(frameWidth(), frameHeight());
    const kvrn::bench::Nv21 scene = kvrn::bench::syntheticScene(size, 5);
    mono = scene.y;
    // The valid rectangle a little inside the frame, even, height a multiple of 4.
    mr = mono(cv::Rect(8, 8, size.width - 16, (size.height - 16) / 4 * 4));
    // The colour view two full-resolution pixels to the side, a little brighter.
    const cv::Mat shifted = scene.y(cv::Rect(10, 8, mr.cols, mr.rows));
    cv::add(shifted, cv::Scalar(10), yr);
    cv::resize(scene.uv(cv::Rect(5, 4, mr.cols / 2, mr.rows / 2)), uvr, mr.size() / 2);
    scale = workingScale(std::max(size.width, size.height));
    const cv::Size working(mr.cols / scale, mr.rows / scale);
    cv::resize(mr, mw, working, 0, 0, cv::INTER_AREA);
    cv::resize(yr, yw, working, 0, 0, cv::INTER_AREA);
    cv::resize(uvr, uvw, working, 0, 0, cv::INTER_AREA);
    weights = cv::Mat(mw.rows / 4, mw.cols / 4, CV_8UC1);
    cv::randu(weights, 0, 256);
    hostY = cv::Mat(size, CV_8UC1);
    hostUV = cv::Mat(size / 2, CV_8UC2);
  }
};

const FusionInput& input() {
  static const FusionInput in;
  return in;
}

void quietLog(void*, int, const std::string&, const std::string&) {}

void DisparityAware(benchmark::State& state) {
  const FusionInput& in = input();
  std::vector<float> candidates = {0.0f};
  for (int k = 1; k < state.range(0); ++k) {
    candidates.push_back(static_cast<float>(k % 2 ? (k + 1) / 2 : -k / 2));
  }
  for (auto _ : state) {
    cv::Mat outY = in.hostY, outUV = in.hostUV;
    kvrn::fuseDisparityAware(in.mr, in.uvr, in.mw, in.yw, in.uvw, in.scale, candidates, outY,
                             outUV);
    benchmark::ClobberMemory();
  }
}

void LowResDetail(benchmark::State& state) {
  const FusionInput& in = input();
  for (auto _ : state) {
    cv::Mat outY = in.hostY, outUV = in.hostUV;
    kvrn::fuseLowResDetail(in.mr, in.yr, in.uvr, in.weights, outY, outUV);
    benchmark::ClobberMemory();
  }
}

void CorrelationCost(benchmark::State& state) {
  const FusionInput& in = input();
  cv::Mat cost;
  for (auto _ : state) {
    kvrn::computeCorrelationCost(in.mw, in.yw, cost, 50.0, 5.0f);
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(kvrn::kPoolWorkers);
  kvrn::setLogSink(quietLog, nullptr);
  using kvrn::bench::frameBenchmark;
  frameBenchmark(benchmark::RegisterBenchmark("FuseDisparityAware/vantoril", DisparityAware))
      ->Arg(1)
      ->Arg(10);
  frameBenchmark(benchmark::RegisterBenchmark("FuseLowResDetail/vantoril", LowResDetail));
  frameBenchmark(benchmark::RegisterBenchmark("CorrelationCost/vantoril", CorrelationCost));
  return kvrn::bench::runWithPeerReport(argc, argv);
}
