// A whole capture: init and process of a six-frame low-light dual-camera burst with the default
// settings and with enhanceStrength 0.5, and process alone on one engine (fusion, enhancement,
// filter). Neither has a peer;
// the mode that the fusion chose is reported as a counter.
#include <benchmark/benchmark.h>

#include <string>

#include <opencv2/core.hpp>

#include "common/thread_pool.h"
#include "low_light_burst.h"
#include "peer_report.h"
#include "platform/log.h"
#include "vantoril.h"

namespace {

// Keeps the mode of the last "Mode N" line and drops every line.
void keepMode(void* context, int, const std::string& tag, const std::string& text) {
  if (tag == "lx" && text.compare(0, 5, "Mode ") == 0) *static_cast<int*>(context) = text[5] - '0';
}

// The burst's capture, keeping the mode of its last process call.
class Capture : public kvrn::bench::BurstCapture {
 public:
  Capture() { kvrn::setLogSink(keepMode, &mode); }
  ~Capture() { kvrn::setLogSink(nullptr, nullptr); }

  int mode = -1;
};

void WholeCapture(benchmark::State& state, float enhanceStrength) {
  Capture capture;
  kvrn::VantorilProcess engine;
  for (auto _ : state) {
    capture.init(engine, enhanceStrength);
    if (capture.process(engine) != 1) state.SkipWithError("process produced nothing");
    engine._n3CLqZqB74();
  }
  state.counters["mode"] = capture.mode;
}

void ProcessOnly(benchmark::State& state) {
  Capture capture;
  kvrn::VantorilProcess engine;
  capture.init(engine);
  for (auto _ : state) {
    if (capture.process(engine) != 1) state.SkipWithError("process produced nothing");
  }
  engine._n3CLqZqB74();
  state.counters["mode"] = capture.mode;
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(kvrn::kPoolWorkers);
  using kvrn::bench::frameBenchmark;
  frameBenchmark(benchmark::RegisterBenchmark("WholeCapture6Frames/vantoril",
                                              [](benchmark::State& s) { WholeCapture(s, 0.0f); }),
                 3.0);
  frameBenchmark(benchmark::RegisterBenchmark("WholeCaptureStrength0.5/vantoril",
                                              [](benchmark::State& s) { WholeCapture(s, 0.5f); }),
                 3.0);
  frameBenchmark(benchmark::RegisterBenchmark("Process/vantoril", ProcessOnly), 2.0);
  return kvrn::bench::runWithPeerReport(argc, argv);
}
