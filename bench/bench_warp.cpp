// The NV21 homography warp against cv::warpPerspective, both planes as the library warps them and
// luma alone: a whole NV21 frame of ours should cost less than OpenCV's luma plane.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/thread_pool.h"
#include "peer_report.h"
#include "registration/warp_nv21.h"
#include "synthetic_scene.h"

namespace {

using kvrn::bench::frameHeight;
using kvrn::bench::frameWidth;

struct WarpInput {
  cv::Mat y;
  cv::Mat uv;
  cv::Mat h;  // output to source coordinates, CV_32F
  WarpInput()
      : y(frameHeight(), frameWidth(), CV_8UC1), uv(frameHeight() / 2, frameWidth() / 2, CV_8UC2) {
    cv::randu(y, 0, 256);
    cv::randu(uv, 0, 256);
    // smallHomography returns CV_64F; this copy is CV_32F.
    kvrn::bench::smallHomography().convertTo(h, CV_32F);
  }
};

// Built on the first call, which each benchmark makes before its timed loop, so generating the
// planes is not measured and the three benchmarks warp the same pixels.
const WarpInput& input() {
  static const WarpInput in;
  return in;
}

void WarpNv21Ours(benchmark::State& state) {
  const WarpInput& in = input();
  cv::Mat outY, outUV;
  for (auto _ : state) {
    kvrn::warpNv21(in.y, in.uv, outY, outUV, in.h, cv::Size());
    benchmark::ClobberMemory();
  }
}

void WarpNv21OpenCv(benchmark::State& state) {
  const WarpInput& in = input();
  // Worked out once outside the loop, so the peer's time holds only the two warps.
  const cv::Mat chromaH = kvrn::chromaHomography(in.h);
  cv::Mat outY, outUV;
  for (auto _ : state) {
    // WARP_INVERSE_MAP because h already maps output to source; without it OpenCV would invert the
    // matrix first and warp the other way.
    cv::warpPerspective(in.y, outY, in.h, in.y.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_CONSTANT, cv::Scalar(0));
    // 128 is neutral chroma, so pixels from outside the source come out black together with the
    // luma border of 0.
    cv::warpPerspective(in.uv, outUV, chromaH, in.uv.size(),
                        cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                        cv::Scalar(128, 128));
    benchmark::ClobberMemory();
  }
}

void WarpLumaOpenCv(benchmark::State& state) {
  const WarpInput& in = input();
  cv::Mat outY;
  for (auto _ : state) {
    cv::warpPerspective(in.y, outY, in.h, in.y.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_CONSTANT, cv::Scalar(0));
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(kvrn::kPoolWorkers);
  using kvrn::bench::frameBenchmark;
  // Registration order matters: printRatios takes the first implementation it meets in an
  // operation as the base, and the shared prefix before the slash puts all three in one group.
  frameBenchmark(benchmark::RegisterBenchmark("WarpNv21/vantoril", WarpNv21Ours));
  frameBenchmark(benchmark::RegisterBenchmark("WarpNv21/opencv-luma+chroma", WarpNv21OpenCv));
  frameBenchmark(benchmark::RegisterBenchmark("WarpNv21/opencv-luma-only", WarpLumaOpenCv));
  return kvrn::bench::runWithPeerReport(argc, argv);
}
