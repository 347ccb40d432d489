/*
 * Runs the registered benchmarks, keeps one time per operation and implementation, and prints each
 * peer's time relative to ours. The library hands finished runs to PeerReporter::ReportRuns, which
 * fills timings_ in order of first appearance; printRatios reads that list once the runs are over.
 * That order alone marks an implementation as ours. One environment variable shrinks both the
 * frames and the measuring time.
 */
#include "peer_report.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace kvrn::bench {
namespace {

// Only the variable's presence counts, so setting it to 0 selects the small frames too.
bool smallFrames() { return std::getenv("VQ_BENCH_SMALL") != nullptr; }

struct Timing {
  std::string operation;
  std::string implementation;
  double seconds;  // per iteration, as the console shows it
};

// Three significant digits in the unit that suits the value.
std::string duration(double seconds) {
  const char* unit = "s";
  double value = seconds;
  if (seconds < 1e-3) {
    unit = "us";
    value = seconds * 1e6;
  } else if (seconds < 1.0) {
    unit = "ms";
    value = seconds * 1e3;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3g %s", value, unit);
  return text;
}

class PeerReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Sticky, and set before the filters below, so a run that never reaches the table still
      // makes the exit status non-zero.
      failed_ = failed_ || run.error_occurred;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration;
      if (run.error_occurred || run.iterations == 0 || !(single || median)) continue;
      const std::string name = run.benchmark_name();
      const size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      // The library appends settings to the name, so a second slash ends the implementation:
      // WarpNv21/vantoril/min_time:0.300/real_time gives WarpNv21 and vantoril. Without one, end
      // is npos and substr stops at the end of the name.
      const size_t end = name.find('/', slash + 1);
      // The multiplier is units per second: 25 ms becomes 25 / 1e3 = 0.025 s.
      const double seconds =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const Timing timing{name.substr(0, slash), name.substr(slash + 1, end - slash - 1), seconds};
      // With --benchmark_repetitions the table shows the median, which is reported last.
      auto seen = std::find_if(timings_.begin(), timings_.end(), [&](const Timing& t) {
        return t.operation == timing.operation && t.implementation == timing.implementation;
      });
      // Repetitions of 10, 12 and 11 ms store the 10, ignore the next two, then take the median
      // 11.
      if (seen == timings_.end()) {
        timings_.push_back(timing);
      } else if (median) {
        seen->seconds = timing.seconds;
      }
    }
  }

  bool failed() const { return failed_; }

  // Ours first in each operation, then every peer with its time over ours: above 1, ours is faster.
  void printRatios() const {
    // Points into timings_, so nothing may be appended there while the table is printed.
    std::map<std::string, const Timing*> ours;
    std::printf("\n%-28s %-28s %10s %12s\n", "operation", "implementation", "time",
                "peer / ours");
    for (const Timing& timing : timings_) {
      auto found = ours.find(timing.operation);
      if (found == ours.end()) {
        ours.emplace(timing.operation, &timing);
        std::printf("%-28s %-28s %10s\n", timing.operation.c_str(),
                    timing.implementation.c_str(), duration(timing.seconds).c_str());
        continue;
      }
      std::printf("%-28s %-28s %10s %11.2fx\n", "", timing.implementation.c_str(),
                  duration(timing.seconds).c_str(), timing.seconds / found->second->seconds);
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
  // Initialize removes the flags it knows from argv, so whatever is left is an error and ends the
  // program before any run.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PeerReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return reporter.failed() ? 1 : 0;
}

}  // namespace kvrn::bench
