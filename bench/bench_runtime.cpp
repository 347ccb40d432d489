// What a dispatch costs: the engine runs many small graphs per call. Beside it, the least any
// four-thread pool pays on this machine: one condition-variable wake of four threads and the
// wait for the last, with nothing else. Much of a dispatch's time there is the host's wake-up
// latency, not the pool.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include "common/row_task.h"
#include "common/task_graph.h"
#include "common/thread_pool.h"
#include "peer_report.h"

namespace {

class NoopRowTask : public kvrn::RowTask {
 public:
  NoopRowTask() : RowTask(1, 8, 0) {}
  void processRow(int) override {}
};

void EmptyDispatch(benchmark::State& state) {
  const std::function<void()> job = [] {};
  for (auto _ : state) kvrn::dispatchToPool(job);
}

// A chain of row tasks whose rows each take about a microsecond, the size of the filter's band
// rows: what is left beside the rows' own work is the scheduler's claims, completions and
// waiting.
class SpinRowTask : public kvrn::RowTask {
 public:
  SpinRowTask(int rows, int window, int margin) : RowTask(rows, window, margin) {}
  void processRow(int row) override {
    uint32_t x = static_cast<uint32_t>(row);
    for (int i = 0; i < kSpins; ++i) x = x * 1664525u + 1013904223u;
    benchmark::DoNotOptimize(x);
  }

 private:
  static constexpr int kSpins = 600;
};

void StreamingChain(benchmark::State& state) {
  constexpr int kRows = 4096;
  // Rows, pairs of rows, four bands per pair with a window of one row per band, rows again.
  SpinRowTask first(kRows, 8, 0), pairs(kRows / 2, 8, 1), bands(kRows * 2, 4, 4),
      last(kRows, 8, 1);
  kvrn::TaskGraph graph;
  kvrn::RowTask* previous = nullptr;
  for (kvrn::RowTask* task : std::initializer_list<kvrn::RowTask*>{&first, &pairs, &bands, &last}) {
    task->linkAfter(previous);
    graph.addTask(*task);
    previous = task;
  }
  for (auto _ : state) kvrn::runTaskGraph(graph);
}

void OneRowGraph(benchmark::State& state) {
  NoopRowTask task;
  kvrn::TaskGraph graph;
  graph.addTask(task);
  for (auto _ : state) kvrn::runTaskGraph(graph);
}

// Just the wake-up and the join, kept apart from the library's pool.
class BareWakeUp {
 public:
  BareWakeUp() {
    for (int i = 0; i < kvrn::kPoolWorkers; ++i) threads_.emplace_back([this] { serve(); });
  }
  ~BareWakeUp() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void roundTrip() {
    std::unique_lock<std::mutex> lock(mutex_);
    pending_ = kvrn::kPoolWorkers;
    ++generation_;
    work_.notify_all();
    done_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    unsigned seen = 0;  // not generation_: a round trip may already have begun
    for (;;) {
      work_.wait(lock, [&] { return quit_ || generation_ != seen; });
      if (quit_) return;
      seen = generation_;
      if (--pending_ == 0) done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::vector<std::thread> threads_;
  unsigned generation_ = 0;
  int pending_ = 0;
  bool quit_ = false;
};

void BareDispatch(benchmark::State& state) {
  BareWakeUp pool;
  for (auto _ : state) pool.roundTrip();
}

}  // namespace

BENCHMARK(EmptyDispatch)
    ->Name("DispatchEmptyJob/vantoril")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(kvrn::bench::minTime(0.3));
BENCHMARK(BareDispatch)
    ->Name("DispatchEmptyJob/bare-condvar-wakeup")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(kvrn::bench::minTime(0.3));
BENCHMARK(OneRowGraph)
    ->Name("DispatchOneRowGraph/vantoril")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(kvrn::bench::minTime(0.3));
BENCHMARK(StreamingChain)
    ->Name("StreamingChainOfSmallRows/vantoril")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(kvrn::bench::minTime(0.3));

int main(int argc, char** argv) { return kvrn::bench::runWithPeerReport(argc, argv); }
