// Init on a six-frame low-light dual-camera burst: calibration parsing, burst selection and the
// merge of both sensors. Init has no peer; its time is what a capture waits before process.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/thread_pool.h"
#include "engine/impl.h"
#include "low_light_burst.h"
#include "peer_report.h"
#include "platform/log.h"
#include "vantoril.h"

namespace {

using kvrn::bench::Burst;
using kvrn::bench::lowLightBurst;

void dropLine(void*, int, const std::string&, const std::string&) {}

void Init(benchmark::State& state) {
  const Burst& b = lowLightBurst();
  kvrn::setLogSink(dropLine, nullptr);  // the settings lines of every init would bury the table
  kvrn::VantorilProcess process;
  const std::string calib = kvrn::bench::burstCalibration();
  const auto init = [&] { kvrn::bench::initEngine(process, b, calib); };
  // A burst that built no engine, or one that selection cut down to a single frame (no noise
  // maps then), would time something other than the merge.
  init();
  const bool merged = process.impl != nullptr && !process.impl->monoNoiseMap.empty() &&
                      !process.impl->colourNoiseMap.empty();
  process._n3CLqZqB74();
  if (!merged) state.SkipWithError("the burst was not merged");
  for (auto _ : state) {
    init();
    state.PauseTiming();
    process._n3CLqZqB74();
    state.ResumeTiming();
  }
  kvrn::setLogSink(nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // The merge may call OpenCV; it gets as many threads as our pool.
  cv::setNumThreads(kvrn::kPoolWorkers);
  using kvrn::bench::frameBenchmark;
  frameBenchmark(benchmark::RegisterBenchmark("Init6Frames/vantoril", Init), 2.0);
  return kvrn::bench::runWithPeerReport(argc, argv);
}
