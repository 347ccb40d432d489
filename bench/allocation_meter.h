// A counting allocator for one benchmark program: linking allocation_meter.cpp into a program
// replaces malloc and its family there (operator new, OpenCV's aligned allocations and every
// library and thread included), forwarding to the C library's allocator and counting the bytes in
// use. Sizes are malloc_usable_size, so they count what the allocator hands out. Memory mapped
// without malloc (thread stacks) is not seen.
#ifndef VQ_BENCH_ALLOCATION_METER_H
#define VQ_BENCH_ALLOCATION_METER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvrn::bench {

// One allocation of at least kTrackedBytes, with the stage that was set when it was made.
struct TrackedBlock {
  std::size_t bytes;
  const char* stage;
};

struct StageMeasure {
  const char* stage;
  int64_t peak;         // most bytes in use while the stage was set, above the baseline
  int64_t allocated;    // every byte allocated while it was set
  int64_t allocations;  // their number
  std::vector<std::size_t> largest;  // its largest allocations, largest first
  std::vector<TrackedBlock> atPeak;  // tracked blocks in use at its peak, largest first
};

constexpr std::size_t kTrackedBytes = 64 * 1024;

// Counting starts with the bytes in use at startMeasure as the baseline (the host's buffers, the
// program's own state) and stops at stopMeasure. stage must be a string literal.
void startMeasure(const char* stage);
void setStage(const char* stage);
void stopMeasure();

// Results of the last measure.
int64_t peakBytes();                          // above the baseline
std::vector<StageMeasure> stageMeasures();    // in the order the stages were first set
const char* peakStage();                      // the stage in which the peak fell

}  // namespace kvrn::bench

#endif  // VQ_BENCH_ALLOCATION_METER_H
