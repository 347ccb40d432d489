// What a dispatch costs: the engine runs many small graphs per call.
#include <benchmark/benchmark.h>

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

void OneRowGraph(benchmark::State& state) {
  NoopRowTask task;
  kvrn::TaskGraph graph;
  graph.addTask(task);
  for (auto _ : state) kvrn::runTaskGraph(graph);
}

}  // namespace

BENCHMARK(EmptyDispatch)
    ->Name("DispatchEmptyJob/vantoril")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(kvrn::bench::minTime(0.3));
BENCHMARK(OneRowGraph)
    ->Name("DispatchOneRowGraph/vantoril")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(kvrn::bench::minTime(0.3));

int main(int argc, char** argv) { return kvrn::bench::runWithPeerReport(argc, argv); }
