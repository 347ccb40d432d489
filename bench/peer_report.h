// Benchmarks are registered as "Operation/implementation", ours first; after the usual console
// output, each peer's time is printed as a ratio to ours (the median with --benchmark_repetitions).
#ifndef VQ_BENCH_PEER_REPORT_H
#define VQ_BENCH_PEER_REPORT_H

#include <benchmark/benchmark.h>

namespace kvrn::bench {

// Frame size of a run: 4000x3000 (12 MP), or 640x480 when VQ_BENCH_SMALL is set, as in CI.
int frameWidth();
int frameHeight();

// Minimum measuring time for a benchmark's MinTime: the given seconds, or so short that a single
// iteration is enough when VQ_BENCH_SMALL is set (CI runs every benchmark once to keep it working).
double minTime(double seconds);

// Settings of a whole-frame benchmark: milliseconds, wall-clock time (the work runs on other
// threads than the caller's) and minTime(seconds). Returns b.
benchmark::internal::Benchmark* frameBenchmark(benchmark::internal::Benchmark* b,
                                               double seconds = 0.3);

// Runs the registered benchmarks and prints the ratio table. Use as the program's main; returns
// non-zero when a benchmark reported an error, so that a run in CI fails on it.
int runWithPeerReport(int argc, char** argv);

}  // namespace kvrn::bench

#endif  // VQ_BENCH_PEER_REPORT_H
