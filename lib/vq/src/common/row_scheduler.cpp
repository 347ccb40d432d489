#include "common/row_scheduler.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "platform/cpu_relax.h"

namespace kvrn {
namespace {

// A worker that finds nothing to claim scans again this many times before it sleeps: rows take a
// few microseconds, and a sleeper takes far longer than that to wake (platform/cpu_relax.h).
constexpr int kIdleScansBeforeSleep = 200;

enum class Claim { kRow, kExhausted, kWindowFull, kWaitingForProducer, kConsumerLagging, kBusy };

// A task counts as exhausted only once every task upstream has handed out all its rows too.
// In a well-built chain that already holds when its own last row is claimed; it keeps a task
// with fewer rows than its producers need (no rows at all, say) from ending the run early.
bool upstreamHandedOut(const RowTask& task) {
  for (const RowTask* p = task.producer; p != nullptr; p = p->producer) {
    if (p->nextRow.load(std::memory_order_relaxed) < p->rowCount) {
      return false;
    }
  }
  return true;
}

// Whether the rules allow handing out row next of task, whose watermark is done. The neighbours'
// progress is read without their locks: a stale value only delays a claim to a later scan.
// Products are 64-bit so that no row count can overflow them.
Claim decide(const RowTask& task, int next, int done) {
  if (next >= task.rowCount) {
    return upstreamHandedOut(task) ? Claim::kExhausted : Claim::kWaitingForProducer;
  }
  if (next >= done + task.window) {
    return Claim::kWindowFull;
  }
  if (const RowTask* producer = task.producer) {
    // Acquire: the producer rows counted here are visible to the row we are about to run.
    const int producerDone = producer->rowsDone.load(std::memory_order_acquire);
    const bool farEnough = int64_t{task.rowCount} * producerDone >
                           int64_t{next + task.rowMargin} * producer->rowCount;
    if (!farEnough && producerDone < producer->rowCount) {
      return Claim::kWaitingForProducer;
    }
  }
  if (const RowTask* consumer = task.consumer) {
    // Acquire, paired with the release of each claim: the consumer rows finished before that
    // claim are then ordered before this row's writes, which may reuse a ring row they read.
    const int consumerNext = consumer->nextRow.load(std::memory_order_acquire);
    if (int64_t{done} * consumer->rowCount >
        int64_t{task.rowCount} * (consumerNext + consumer->window + consumer->rowMargin)) {
      return Claim::kConsumerLagging;
    }
  }
  return Claim::kRow;
}

// Hands out a row when the rules allow it. They are first read without the task's lock, so that
// a task with nothing to give is passed over without touching its mutex (an idle worker scans
// the whole chain many times over, and try-locks there made every other worker's claim and
// completion bounce the mutex's cache line); the claim itself decides again under the lock.
Claim tryClaim(RowTask& task, int& row) {
  const Claim seen = decide(task, task.nextRow.load(std::memory_order_relaxed),
                            task.rowsDone.load(std::memory_order_relaxed));
  if (seen != Claim::kRow) {
    return seen;
  }
  std::unique_lock<std::mutex> lock(task.mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    return Claim::kBusy;
  }
  const int next = task.nextRow.load(std::memory_order_relaxed);
  const Claim claim = decide(task, next, task.rowsDone.load(std::memory_order_relaxed));
  if (claim != Claim::kRow) {
    return claim;
  }
  task.nextRow.store(next + 1, std::memory_order_release);
  row = next;
  return Claim::kRow;
}

// Releases every sleeping worker; with graphDone, also tells them that the run is over.
void wakeSleepers(TaskGraph& graph, bool graphDone = false) {
  // Every completion comes here, on every worker; the graph's mutex is taken only when someone
  // sleeps. Nothing is missed that the locked test would catch: a sleeper counts itself (under
  // the mutex, seq_cst) before it waits, so a test ordered after that sees it, and then takes
  // the mutex only once the sleeper has released it by waiting. A test ordered before it misses
  // the sleeper in both forms; the completing worker then scans again itself.
  if (!graphDone && graph.sleepers.load() == 0) {
    return;
  }
  bool notify = false;
  {
    std::unique_lock<std::mutex> lock(graph.mutex, std::defer_lock);
    lockSpinning(lock);
    if (graphDone) {
      graph.done = true;
    }
    if (graph.sleepers > 0) {
      graph.wake = true;
      notify = true;
    }
  }
  if (notify) {
    graph.wakeCv.notify_all();
  }
}

// Records row as complete and advances the watermark over every row now complete in order. The
// task's finish runs before the final watermark is published, so a consumer that sees the task
// complete also sees what finish produced.
void completeRow(TaskGraph& graph, RowTask& task, int row) {
  bool advanced = false;
  {
    std::unique_lock<std::mutex> lock(task.mutex, std::defer_lock);
    lockSpinning(lock);
    const int done = task.rowsDone.load(std::memory_order_relaxed);
    task.doneMask |= 1u << (row - done);
    const int k = task.doneMask == ~0u ? 32 : __builtin_ctz(~task.doneMask);
    if (k > 0) {
      advanced = true;
      task.doneMask = k == 32 ? 0u : task.doneMask >> k;
      if (done + k >= task.rowCount) {
        task.finish();
      }
      task.rowsDone.store(done + k, std::memory_order_release);
    }
  }
  if (advanced) {
    wakeSleepers(graph);
  }
}

}  // namespace

void scheduleRows(TaskGraph& graph) {
  const int n = static_cast<int>(graph.tasks.size());
  if (n == 0) {
    return;
  }
  // start: the most downstream task this worker tries first; floor: tasks below it are exhausted.
  int start = 0;
  int floor = 0;
  int idleScans = 0;
  for (;;) {
    bool mayWait = true;
    bool rescan = false;
    int i = start;
    while (i >= floor && !rescan) {
      RowTask& task = *graph.tasks[static_cast<size_t>(i)];
      int row = 0;
      switch (tryClaim(task, row)) {
        case Claim::kRow:
          task.processRow(row);
          completeRow(graph, task, row);
          idleScans = 0;
          rescan = true;
          break;
        case Claim::kExhausted:
          if (i == n - 1) {
            wakeSleepers(graph, true);
            return;
          }
          floor = i + 1;
          start = std::max(start, floor);
          rescan = true;
          break;
        case Claim::kConsumerLagging:
          if (i == start) {
            // The last task has no consumer, so this stays inside the list.
            start = std::min(i + 1, n - 1);
            rescan = true;
          } else {
            --i;
          }
          break;
        case Claim::kBusy:
          mayWait = false;
          --i;
          break;
        case Claim::kWindowFull:
        case Claim::kWaitingForProducer:
          --i;
          break;
      }
    }
    if (rescan || !mayWait) {
      continue;
    }
    if (idleScans < kIdleScansBeforeSleep) {
      ++idleScans;
      cpuRelax();
      continue;
    }
    idleScans = 0;
    std::unique_lock<std::mutex> lock(graph.mutex);
    if (graph.done) {
      return;
    }
    graph.wake = false;
    ++graph.sleepers;
    graph.wakeCv.wait(lock, [&graph] { return graph.wake; });
    --graph.sleepers;
  }
}

}  // namespace kvrn
