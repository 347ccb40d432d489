// The single-shot register-and-warp export against the pipeline a user would write with OpenCV
// instead: ORB features, brute-force Hamming matches, RANSAC homography, warpPerspective of both
// planes. Same generated pair for both; the counters say whether each one actually registered
// (mean absolute difference to the reference over the central part of the frame, in levels).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/thread_pool.h"
#include "orb_homography.h"
#include "peer_report.h"
#include "synthetic_scene.h"
#include "vantoril.h"

namespace {

using kvrn::bench::frameHeight;
using kvrn::bench::frameWidth;

const kvrn::bench::ViewPair& views() {
  static const kvrn::bench::ViewPair pair = kvrn::bench::viewPair(
      cv::Size(frameWidth(), frameHeight()), kvrn::bench::smallHomography(), 8);
  return pair;
}

// The border a small homography leaves unfilled stays outside this window.
double centralDifference(const cv::Mat& warped, const cv::Mat& reference) {
  const cv::Rect centre(reference.cols / 10, reference.rows / 10, reference.cols * 8 / 10,
                        reference.rows * 8 / 10);
  return cv::norm(warped(centre), reference(centre), cv::NORM_L1) / centre.area();
}

void SingleShotOurs(benchmark::State& state) {
  const kvrn::bench::ViewPair& v = views();
  cv::Mat outY(v.moving.y.size(), CV_8UC1), outUV(v.moving.uv.size(), CV_8UC2);
  float result[6] = {};
  for (auto _ : state) {
    vantoril_Uj9y4IUePe(v.reference.y.data, v.moving.y.data, v.moving.uv.data,
                        static_cast<unsigned>(outY.cols), static_cast<unsigned>(outY.rows),
                        static_cast<unsigned>(outY.step[0]), static_cast<unsigned>(outUV.step[0]),
                        outY.data, outUV.data, result);
    benchmark::ClobberMemory();
  }
  state.counters["accepted"] = result[4];
  state.counters["mad"] = centralDifference(outY, v.reference.y);
}

void SingleShotOrb(benchmark::State& state) {
  const kvrn::bench::ViewPair& v = views();
  kvrn::bench::OrbHomography registration;
  cv::Mat outY, outUV;
  bool found = false;
  for (auto _ : state) {
    // Reference to moving coordinates, so that both warps below pull from the moving frame.
    const cv::Mat h = registration(v.reference.y, v.moving.y);
    found = !h.empty();
    if (!found) {
      v.moving.y.copyTo(outY);
      v.moving.uv.copyTo(outUV);
      continue;
    }
    const cv::Mat half = (cv::Mat_<double>(3, 3) << 0.5, 0, 0, 0, 0.5, 0, 0, 0, 1);
    cv::warpPerspective(v.moving.y, outY, h, v.moving.y.size(),
                        cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                        cv::Scalar(0));
    cv::warpPerspective(v.moving.uv, outUV, half * h * half.inv(), v.moving.uv.size(),
                        cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                        cv::Scalar(128, 128));
    benchmark::ClobberMemory();
  }
  state.counters["accepted"] = found ? 1 : 0;
  state.counters["mad"] = centralDifference(outY, v.reference.y);
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(kvrn::kPoolWorkers);
  using kvrn::bench::frameBenchmark;
  frameBenchmark(benchmark::RegisterBenchmark("SingleShot/vantoril", SingleShotOurs), 1.0);
  frameBenchmark(
      benchmark::RegisterBenchmark("SingleShot/opencv-orb-ransac-warp", SingleShotOrb), 1.0);
  return kvrn::bench::runWithPeerReport(argc, argv);
}
