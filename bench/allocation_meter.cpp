/*
 * Replaces the C allocation functions, leaving the work to glibc and keeping a byte count beside
 * it. While a measure runs, counted adds a new block to the live total and the current stage, and
 * released takes it off the live total. Those totals are atomics; blocks of kTrackedBytes or more
 * also enter a table under a spin lock, from which a stage's peak is pictured. Call startMeasure,
 * setStage as the work moves on, stopMeasure, then the result functions.
 */
#include "allocation_meter.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

// The C library's own entry points, which the replacements below forward to (glibc exports them
// for exactly this).
extern "C" {
void* __libc_malloc(size_t bytes);
void __libc_free(void* p);
void* __libc_calloc(size_t count, size_t bytes);
void* __libc_realloc(void* p, size_t bytes);
void* __libc_memalign(size_t alignment, size_t bytes);
void* __libc_valloc(size_t bytes);
void* __libc_pvalloc(size_t bytes);
}

namespace kvrn::bench {
namespace {

constexpr int kMaxStages = 16;
constexpr int kLargestPerStage = 6;
constexpr int kMaxTracked = 4096;

struct Slot {
  void* p;
  std::size_t bytes;
  const char* stage;
};

struct Stage {
  const char* name;
  std::atomic<int64_t> peak;
  std::atomic<int64_t> allocated;
  std::atomic<int64_t> allocations;
  // Under the lock:
  std::size_t largest[kLargestPerStage];
  Slot atPeak[kMaxTracked];
  int atPeakCount;
};

// Everything is static storage: counting must not allocate.
std::atomic<bool> measuring{false};
std::atomic<int64_t> live{0};
std::atomic<int64_t> peak{0};
std::atomic<int> current{0};
int stageCount = 0;
Stage stages[kMaxStages];

std::atomic_flag lock = ATOMIC_FLAG_INIT;
Slot tracked[kMaxTracked];
int capturePeakStage = -1;

// Not reentrant: a large allocation made while it is held would come back through counted and spin
// forever on the flag its own thread set.
class Guard {
 public:
  Guard() {
    while (lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Guard() { lock.clear(std::memory_order_release); }
};

void raise(std::atomic<int64_t>& value, int64_t candidate) {
  int64_t seen = value.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so a candidate of 120 that meets 130 stored by another thread
  // stops instead of lowering it.
  while (candidate > seen && !value.compare_exchange_weak(seen, candidate)) {
  }
}

// Keeps the array sorted, largest first, with zeros as unfilled places. Noting 80 in 90, 70, 70,
// 50, 0, 0 shifts the tail and gives 90, 80, 70, 70, 50, 0. In a full list, a size that beats no
// entry is dropped.
void noteLargest(Stage& stage, std::size_t bytes) {
  std::size_t* end = stage.largest + kLargestPerStage;
  std::size_t* at = std::find_if(stage.largest, end, [&](std::size_t b) { return b < bytes; });
  if (at == end) return;
  std::move_backward(at, end - 1, end);
  *at = bytes;
}

void counted(void* p) {
  if (p == nullptr || !measuring.load(std::memory_order_relaxed)) return;
  const std::size_t bytes = malloc_usable_size(p);
  const int index = current.load(std::memory_order_relaxed);
  Stage& stage = stages[index];
  stage.allocated += static_cast<int64_t>(bytes);
  stage.allocations += 1;
  const int64_t now = live += static_cast<int64_t>(bytes);
  // Read before raise, which leaves the peak at now or higher; a comparison made afterwards could
  // never show that this block set a new one.
  const int64_t stageBefore = stage.peak.load(std::memory_order_relaxed);
  raise(stage.peak, now);
  const int64_t before = peak.load(std::memory_order_relaxed);
  raise(peak, now);
  if (bytes < kTrackedBytes) return;
  Guard guard;
  noteLargest(stage, bytes);
  Slot* free = std::find_if(tracked, tracked + kMaxTracked, [](const Slot& s) { return !s.p; });
  if (free != tracked + kMaxTracked) *free = {p, bytes, stage.name};
  // A large block that sets a new peak of its stage takes a picture of what is in use with it.
  if (now > stageBefore) {
    stage.atPeakCount = 0;
    for (const Slot& s : tracked) {
      if (s.p) stage.atPeak[stage.atPeakCount++] = s;
    }
  }
  if (now > before) capturePeakStage = index;
}

void released(void* p) {
  if (p == nullptr || !measuring.load(std::memory_order_relaxed)) return;
  const std::size_t bytes = malloc_usable_size(p);
  if (bytes >= kTrackedBytes) {
    // Only large blocks made during the measure are known; an older one was not counted in.
    Guard guard;
    Slot* slot =
        std::find_if(tracked, tracked + kMaxTracked, [&](const Slot& s) { return s.p == p; });
    if (slot == tracked + kMaxTracked) return;
    slot->p = nullptr;
  }
  live -= static_cast<int64_t>(bytes);
}

}  // namespace

void startMeasure(const char* stage) {
  std::memset(tracked, 0, sizeof tracked);
  capturePeakStage = -1;
  stageCount = 0;
  live = 0;  // the bytes already in use are the baseline
  peak = 0;
  // Follows the reset of live, which setStage takes as the new stage's starting peak. Counting is
  // switched on last, with the first stage in place.
  setStage(stage);
  measuring = true;
}

void setStage(const char* stage) {
  for (int i = 0; i < stageCount; ++i) {
    if (std::strcmp(stages[i].name, stage) == 0) {
      current = i;
      return;
    }
  }
  // A seventeenth name is ignored, and allocations keep going to the stage already set.
  if (stageCount == kMaxStages) return;
  Stage& s = stages[stageCount];
  s.name = stage;
  s.peak = live.load();
  s.allocated = 0;
  s.allocations = 0;
  std::fill(s.largest, s.largest + kLargestPerStage, 0);
  {
    // What is in use as the stage starts stands for its peak until a large block raises it.
    Guard guard;
    s.atPeakCount = 0;
    for (const Slot& slot : tracked) {
      if (slot.p) s.atPeak[s.atPeakCount++] = slot;
    }
  }
  // Set last, once the entry is filled in, since counted uses it to index stages from any thread.
  current = stageCount++;
}

void stopMeasure() { measuring = false; }

int64_t peakBytes() { return peak.load(); }

// Its vectors allocate through the functions below, so call it after stopMeasure or they are
// counted too.
std::vector<StageMeasure> stageMeasures() {
  std::vector<StageMeasure> out;
  for (int i = 0; i < stageCount; ++i) {
    const Stage& s = stages[i];
    StageMeasure m{s.name, s.peak.load(), s.allocated.load(), s.allocations.load(), {}, {}};
    for (std::size_t b : s.largest) {
      if (b != 0) m.largest.push_back(b);
    }
    for (int j = 0; j < s.atPeakCount; ++j) {
      m.atPeak.push_back({s.atPeak[j].bytes, s.atPeak[j].stage});
    }
    std::sort(m.atPeak.begin(), m.atPeak.end(),
              [](const TrackedBlock& a, const TrackedBlock& b) { return a.bytes > b.bytes; });
    out.push_back(m);
  }
  return out;
}

const char* peakStage() { return capturePeakStage < 0 ? "" : stages[capturePeakStage].name; }

}  // namespace kvrn::bench

// The replacements. Every block still comes from the C library, so its own free and
// malloc_usable_size stay valid for it.
extern "C" {

void* malloc(size_t bytes) {
  void* p = __libc_malloc(bytes);
  kvrn::bench::counted(p);
  return p;
}

void free(void* p) {
  // Must come first: malloc_usable_size needs a live block, and a freed address could at once be
  // tracked again for another thread.
  kvrn::bench::released(p);
  __libc_free(p);
}

void* calloc(size_t count, size_t bytes) {
  void* p = __libc_calloc(count, bytes);
  kvrn::bench::counted(p);
  return p;
}

void* realloc(void* p, size_t bytes) {
  kvrn::bench::released(p);
  void* q = __libc_realloc(p, bytes);
  // If a nonzero resize fails, the old block is still in use and is counted back in; a null result
  // for size 0 counts nothing.
  kvrn::bench::counted(q != nullptr ? q : (bytes != 0 ? p : nullptr));
  return q;
}

void* memalign(size_t alignment, size_t bytes) {
  void* p = __libc_memalign(alignment, bytes);
  kvrn::bench::counted(p);
  return p;
}

void* aligned_alloc(size_t alignment, size_t bytes) { return memalign(alignment, bytes); }

int posix_memalign(void** out, size_t alignment, size_t bytes) {
  // With 8-byte pointers this refuses 12, not a multiple of 8, and 24, not a power of two (24 & 23
  // is 16). On an error return, out is left unwritten.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = memalign(alignment, bytes);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(size_t bytes) {
  void* p = __libc_valloc(bytes);
  kvrn::bench::counted(p);
  return p;
}

void* pvalloc(size_t bytes) {
  void* p = __libc_pvalloc(bytes);
  kvrn::bench::counted(p);
  return p;
}

}  // extern "C"
