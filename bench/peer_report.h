// Benchmarks are registered as "Operation/implementation", ours first; after the usual console
// output, each peer's time is printed as a ratio to ours.
#ifndef VQ_BENCH_PEER_REPORT_H
#define VQ_BENCH_PEER_REPORT_H

namespace kvrn::bench {

// Frame size of a run: 4000x3000 (12 MP), or 640x480 when VQ_BENCH_SMALL is set, as in CI.
int frameWidth();
int frameHeight();

// Runs the registered benchmarks and prints the ratio table. Use as the program's main.
int runWithPeerReport(int argc, char** argv);

}  // namespace kvrn::bench

#endif  // VQ_BENCH_PEER_REPORT_H
