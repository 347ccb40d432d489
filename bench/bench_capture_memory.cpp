// The library's memory over one whole capture: init and process of the six-frame low-light burst
// that bench_process runs, at the default settings and at enhanceStrength 0.5.
//
// How it measures: allocation_meter replaces malloc and its family in this program, so every
// allocation of the library, of OpenCV and of the C++ runtime on any thread is counted while a
// measure runs. The peak is the most bytes in use at once above the bytes in use when the measure
// starts: the host's frames, its output planes and this program's state are left out, as are the
// one-time allocations of a first capture (OpenCV's thread pool and its per-thread scratch, the
// worker pool), since one unmeasured capture runs before. Thread stacks are mapped without malloc
// and are not counted either. A block counts from its allocation to its release whether or not its
// pages are ever written, so this is the heap's peak, which the resident set stays below.
//
// Each benchmark reports, as counters, the peak of one capture through the exports and the most
// bytes in use during init and during process; its time includes the counting and is no figure.
// After the runs, a table shows the same capture with process taken apart in the post chain's
// steps (fusion, enhancement, filter, sharpening): each step's peak, its allocations, its largest
// blocks, and the blocks of 64 KB or more that were in use together at its peak.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "allocation_meter.h"
#include "common/thread_pool.h"
#include "engine/impl.h"
#include "enhance/pipeline/enhance_pipeline.h"
#include "enhance/sharpen/sharpen_detail.h"
#include "fusion/fuse_and_post_process.h"
#include "fusion/fuse_mono_colour.h"
#include "low_light_burst.h"
#include "peer_report.h"
#include "platform/log.h"
#include "vantoril.h"

namespace {

constexpr float kMinEffect = 0.01f;  // as the post chain tests its stages
constexpr double kMegabyte = 1e6;

void dropLine(void*, int, const std::string&, const std::string&) {}

// The burst's capture, all made before any measure.
class Capture : public kvrn::bench::BurstCapture {
 public:
  // The size of one luma plane, the unit the table reads best in.
  double lumaBytes() const { return static_cast<double>(hostY().total()); }
};

// The host's side, made before any measure, and one capture that no measure sees.
Capture& capture() {
  static Capture c = [] {
    Capture first;
    kvrn::VantorilProcess engine;
    first.init(engine, 0.0f);
    first.process(engine);
    engine._n3CLqZqB74();
    return first;
  }();
  return c;
}

// One capture through the exports; the engine is released after the measure.
bool measureCapture(float strength) {
  capture();
  kvrn::VantorilProcess engine;
  kvrn::bench::startMeasure("init");
  capture().init(engine, strength);
  kvrn::bench::setStage("process");
  const int result = capture().process(engine);
  kvrn::bench::stopMeasure();
  engine._n3CLqZqB74();
  return result == 1;
}

// One capture with process in the post chain's steps, on the engine's merged frames.
bool measureSteps(float strength) {
  capture();
  kvrn::VantorilProcess engine;
  kvrn::bench::startMeasure("init");
  capture().init(engine, strength);
  const kvrn::VantorilProcess::Impl* impl = engine.impl;
  if (impl == nullptr || impl->mergedMono.empty()) {
    kvrn::bench::stopMeasure();
    engine._n3CLqZqB74();
    return false;
  }
  const kvrn::EngineSettings& s = impl->settings;
  {
    kvrn::bench::setStage("fusion");
    cv::Mat y = capture().hostY(), uv = capture().hostUV();
    const kvrn::FusionResult fused =
        kvrn::fuseMonoColour(impl->mergedMono, impl->mergedY, impl->mergedUV, y, uv,
                             impl->focalRatio, s);

    kvrn::bench::setStage("enhancement");
    kvrn::EnhanceSettings enhance;
    enhance.strength = s.enhanceStrength;
    const cv::Size size = kvrn::detail::pipelineSize(y);
    kvrn::EnhancePipeline pipeline(size, s.enhanceStrength >= kMinEffect, false, enhance);
    kvrn::detail::enhanceInPlace(pipeline, y, uv, size);

    kvrn::bench::setStage("filter");
    const bool mono = fused.mode != 0;
    const float noise = mono ? impl->monoResidualNoise : impl->colourResidualNoise;
    if (noise >= kMinEffect) {
      const cv::Mat guide =
          kvrn::detail::guideCut(mono ? impl->monoNoiseMap : impl->colourNoiseMap,
                                 fused.origin, y.size());
      kvrn::detail::filterNoise(y, uv, guide, noise, s);
    }

    kvrn::bench::setStage("sharpening");
    if (s.sharpenEnabled && s.sharpenAmount >= kMinEffect) {
      kvrn::sharpenDetail(y, y, s.sharpenAmount);
    }
  }
  kvrn::bench::stopMeasure();
  engine._n3CLqZqB74();
  return true;
}

double megabytes(double bytes) { return bytes / kMegabyte; }

std::string megabyteList(const std::vector<std::size_t>& sizes) {
  std::string out;
  for (std::size_t b : sizes) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%.2f", out.empty() ? "" : " ", megabytes(b));
    out += text;
  }
  return out;
}

// The blocks in use at a stage's peak, those of one stage and one size taken together.
void printBlocks(const std::vector<kvrn::bench::TrackedBlock>& blocks, double plane) {
  std::vector<std::pair<std::pair<std::string, std::size_t>, int>> groups;
  for (const kvrn::bench::TrackedBlock& b : blocks) {
    const std::pair<std::string, std::size_t> key(b.stage, b.bytes);
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const auto& g) { return g.first == key; });
    if (it == groups.end()) {
      groups.push_back({key, 1});
    } else {
      ++it->second;
    }
  }
  for (const auto& [key, count] : groups) {
    std::printf("  %-8s %4d x %7.2f MB  %5.2f luma planes, made in %s\n", "", count,
                megabytes(key.second), count * key.second / plane, key.first.c_str());
  }
}

void printSteps(float strength) {
  const double plane = capture().lumaBytes();
  std::printf("\nOne capture at enhanceStrength %.1f, process in its steps: peak %.1f MB "
              "(%.2f luma planes of %.1f MB), in %s\n",
              static_cast<double>(strength), megabytes(kvrn::bench::peakBytes()),
              kvrn::bench::peakBytes() / plane, megabytes(plane), kvrn::bench::peakStage());
  std::printf("%-12s %9s %13s %8s  %s\n", "stage", "peak MB", "allocated MB", "count",
              "largest allocations, MB; then the blocks of 64 KB or more in use at its peak");
  for (const kvrn::bench::StageMeasure& m : kvrn::bench::stageMeasures()) {
    std::printf("%-12s %9.1f %13.1f %8lld  %s\n", m.stage, megabytes(m.peak),
                megabytes(m.allocated), static_cast<long long>(m.allocations),
                megabyteList(m.largest).c_str());
    printBlocks(m.atPeak, plane);
  }
}

void CaptureMemory(benchmark::State& state, float strength) {
  for (auto _ : state) {
    if (!measureCapture(strength)) state.SkipWithError("process produced nothing");
  }
  double init = 0, process = 0;
  for (const kvrn::bench::StageMeasure& m : kvrn::bench::stageMeasures()) {
    (std::string(m.stage) == "init" ? init : process) = megabytes(m.peak);
  }
  state.counters["peak_MB"] = megabytes(kvrn::bench::peakBytes());
  state.counters["init_MB"] = init;
  state.counters["process_MB"] = process;
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(kvrn::kPoolWorkers);
  kvrn::setLogSink(dropLine, nullptr);
  for (float strength : {0.0f, 0.5f}) {
    const std::string name = strength == 0.0f ? "CaptureMemory6Frames/vantoril"
                                              : "CaptureMemoryStrength0.5/vantoril";
    benchmark::RegisterBenchmark(name.c_str(),
                                 [strength](benchmark::State& s) { CaptureMemory(s, strength); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  }
  int status = kvrn::bench::runWithPeerReport(argc, argv);
  for (float strength : {0.0f, 0.5f}) {
    if (!measureSteps(strength)) {
      std::fprintf(stderr, "the burst was not merged\n");
      status = 1;
      continue;
    }
    printSteps(strength);
  }
  kvrn::setLogSink(nullptr, nullptr);
  return status;
}
