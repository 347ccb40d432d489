#include "peer_report.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace kvrn::bench {
namespace {

bool smallFrames() { return std::getenv("VQ_BENCH_SMALL") != nullptr; }

struct Timing {
  std::string operation;
  std::string implementation;
  double seconds;
};

class PeerReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      failed_ = failed_ || run.error_occurred;
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      const size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      const size_t end = name.find('/', slash + 1);
      timings_.push_back({name.substr(0, slash), name.substr(slash + 1, end - slash - 1),
                          run.GetAdjustedRealTime()});
    }
  }

  bool failed() const { return failed_; }

  void printRatios() const {
    std::map<std::string, const Timing*> ours;
    std::printf("\n%-28s %-22s %12s\n", "operation", "peer", "peer / ours");
    for (const Timing& timing : timings_) {
      auto found = ours.find(timing.operation);
      if (found == ours.end()) {
        ours.emplace(timing.operation, &timing);
        continue;
      }
      std::printf("%-28s %-22s %11.2fx\n", timing.operation.c_str(),
                  timing.implementation.c_str(), timing.seconds / found->second->seconds);
    }
  }

 private:
  std::vector<Timing> timings_;
  bool failed_ = false;
};

}  // namespace

int frameWidth() { return smallFrames() ? 640 : 4000; }
int frameHeight() { return smallFrames() ? 480 : 3000; }
double minTime(double seconds) { return smallFrames() ? 1e-9 : seconds; }

benchmark::internal::Benchmark* frameBenchmark(benchmark::internal::Benchmark* b, double seconds) {
  return b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(minTime(seconds));
}

int runWithPeerReport(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PeerReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return reporter.failed() ? 1 : 0;
}

}  // namespace kvrn::bench
