// The post chain's two edge-aware filter calls on a fused NV21 result (the pre-pass on the luma,
// then luma and chroma guided by the noise map, three iterations each) against the edge-preserving
// filters a user has in OpenCV: the bilateral filter on the luma and the recursive domain
// transform on the colour image. Beside them, the vertical passes of one luma stage alone against
// a plain stream of the same planes through memory, to show how close to memory speed they run.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "common/task_graph.h"
#include "common/thread_pool.h"
#include "enhance/edge_filter/edge_aware_filter.h"
#include "enhance/edge_filter/lane_layout.h"
#include "enhance/edge_filter/recursive_pass_tasks.h"
#include "peer_report.h"

namespace {

using kvrn::bench::frameHeight;
using kvrn::bench::frameWidth;

constexpr float kResidualNoise = 2.0f;

// A noisy gradient with a few hard edges, the kind of image the filter exists for.
struct FilterInput {
  cv::Mat y, uv, guide, bgr;
  FilterInput()
      : y(frameHeight(), frameWidth(), CV_8UC1),
        uv(frameHeight() / 2, frameWidth() / 2, CV_8UC2),
        guide((frameHeight() + 3) / 4, (frameWidth() + 3) / 4, CV_8UC1) {
    cv::RNG rng(3);
    for (int r = 0; r < y.rows; ++r) {
      for (int c = 0; c < y.cols; ++c) {
        const int base = (c * 200 / y.cols) + ((r / 300 + c / 400) % 2 ? 40 : 0);
        y.at<uint8_t>(r, c) = cv::saturate_cast<uint8_t>(base + rng.gaussian(6));
      }
    }
    cv::randn(uv, cv::Scalar(128, 128), cv::Scalar(6, 6));
    cv::randu(guide, 40, 200);
    cv::Mat nv21(y.rows * 3 / 2, y.cols, CV_8UC1);
    y.copyTo(nv21.rowRange(0, y.rows));
    uv.reshape(1, uv.rows).copyTo(nv21.rowRange(y.rows, nv21.rows));
    cv::cvtColor(nv21, bgr, cv::COLOR_YUV2BGR_NV21);
  }
};

const FilterInput& input() {
  static const FilterInput in;
  return in;
}

// The two calls with the engine's default factors.
void PostFilterOurs(benchmark::State& state) {
  const FilterInput& in = input();
  const float longSide = static_cast<float>(std::max(in.y.rows, in.y.cols));
  const float chromaLongSide = static_cast<float>(std::max(in.uv.rows, in.uv.cols));
  cv::Mat y = in.y.clone(), uv = in.uv.clone(), edge;
  for (auto _ : state) {
    state.PauseTiming();
    in.y.copyTo(y);
    in.uv.copyTo(uv);
    state.ResumeTiming();
    kvrn::EdgeAwareFilter filter;
    filter.apply(y, y, cv::noArray(), edge, cv::noArray(), longSide * 0.004f * kResidualNoise,
                 8.0f * kResidualNoise, 0, 0, in.guide, 3);
    filter.apply(edge, y, uv, y, uv, longSide * 0.006f * kResidualNoise, 6.0f * kResidualNoise,
                 chromaLongSide * 0.002f * kResidualNoise, 6.0f * kResidualNoise, in.guide, 3);
    benchmark::ClobberMemory();
  }
}

void BilateralLumaOpenCv(benchmark::State& state) {
  const FilterInput& in = input();
  cv::Mat out;
  for (auto _ : state) {
    cv::bilateralFilter(in.y, out, 9, 6.0 * kResidualNoise, 9.0);
    benchmark::ClobberMemory();
  }
}

void RecursiveColourOpenCv(benchmark::State& state) {
  const FilterInput& in = input();
  cv::Mat out;
  for (auto _ : state) {
    cv::edgePreservingFilter(in.bgr, out, cv::RECURS_FILTER, 60, 0.4f);
    benchmark::ClobberMemory();
  }
}

// A luma stage's lane plane and vertical weights at the frame's size, the values in the Q7 range.
struct VerticalPlanes {
  cv::Mat lanes, weights;
  VerticalPlanes() {
    const kvrn::LaneLayout l = kvrn::lumaLaneLayout(frameWidth(), frameHeight());
    lanes.create(l.rows, l.elements, kvrn::kLaneValueType);
    weights.create(l.rows - 1, l.elements, kvrn::kLaneWeightType);
    cv::randu(lanes, 0, 32640);
    cv::randu(weights, 0, 256);
  }
};

constexpr int kIterations = 3;

// The downward and upward pass of each iteration, four column bands each: the plain chain of the
// row steps the filter's iteration task runs, without the work it streams along them.
void VerticalPassesOurs(benchmark::State& state) {
  VerticalPlanes p;
  for (auto _ : state) {
    kvrn::TaskGraph graph;
    // Each pass task waits for the whole of the one before it.
    auto add = [&graph](std::shared_ptr<kvrn::RowTask> pass) {
      pass->linkAfter(graph.tasks.empty() ? nullptr : graph.tasks.back().get());
      graph.addTask(std::move(pass));
    };
    for (int i = 0; i < kIterations; ++i) {
      add(std::make_shared<kvrn::VerticalRecursiveDownTask>(p.lanes, p.weights, i));
      add(std::make_shared<kvrn::VerticalRecursiveUpTask>(p.lanes, p.weights, i));
    }
    kvrn::runTaskGraph(graph);
    benchmark::ClobberMemory();
  }
}

// Each pass's planes once through memory, a quarter on each of four threads: the lanes read and
// written, the weights read and written back (a pass only reads them), each quarter one
// contiguous stretch. What the passes would cost with no arithmetic and no rows of the pass
// before still in cache: the upward passes, which start where the downward ones end, beat it.
void VerticalPassesStream(benchmark::State& state) {
  VerticalPlanes p;
  // One channel (scalars have four at most), and the same memory as a single row to cut.
  cv::Mat lanes = p.lanes.reshape(1, 1), weights = p.weights.reshape(1, 1);
  auto quarter = [](const cv::Mat& row, int q) {
    return row.colRange(row.cols * q / kvrn::kPoolWorkers, row.cols * (q + 1) / kvrn::kPoolWorkers);
  };
  for (auto _ : state) {
    for (int pass = 0; pass < 2 * kIterations; ++pass) {
      cv::parallel_for_(cv::Range(0, kvrn::kPoolWorkers), [&](const cv::Range& quarters) {
        for (int q = quarters.start; q < quarters.end; ++q) {
          cv::Mat l = quarter(lanes, q), w = quarter(weights, q);
          cv::add(l, cv::Scalar::all(1), l);
          cv::bitwise_not(w, w);
        }
      }, kvrn::kPoolWorkers);
    }
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(kvrn::kPoolWorkers);
  using kvrn::bench::frameBenchmark;
  frameBenchmark(benchmark::RegisterBenchmark("EdgeAwarePostFilter/vantoril", PostFilterOurs), 1.0);
  frameBenchmark(benchmark::RegisterBenchmark("EdgeAwarePostFilter/opencv-bilateral-luma",
                                              BilateralLumaOpenCv), 1.0);
  frameBenchmark(benchmark::RegisterBenchmark("EdgeAwarePostFilter/opencv-recursive-colour",
                                              RecursiveColourOpenCv), 1.0);
  frameBenchmark(benchmark::RegisterBenchmark("VerticalPasses/vantoril", VerticalPassesOurs), 1.0);
  frameBenchmark(benchmark::RegisterBenchmark("VerticalPasses/opencv-stream-same-planes",
                                              VerticalPassesStream),
                 1.0);
  return kvrn::bench::runWithPeerReport(argc, argv);
}
