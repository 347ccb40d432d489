#include "common/task_graph.h"

#include <cassert>

#include "common/row_scheduler.h"
#include "common/thread_pool.h"

namespace kvrn {
namespace {

// A chain whose rules can never be met would leave the workers asleep for ever; these are the
// invariants the builders keep so that it cannot happen.
[[maybe_unused]] bool isWellFormedChain(const TaskGraph& graph) {
  const RowTask* previous = nullptr;
  for (const std::shared_ptr<RowTask>& task : graph.tasks) {
    if (!task || task->window < 1 || task->window > 32 || task->rowCount < 0 ||
        task->rowMargin < 0 || task->producer != previous ||
        (previous != nullptr && previous->consumer != task.get())) {
      return false;
    }
    previous = task.get();
  }
  return previous == nullptr || previous->consumer == nullptr;
}

[[maybe_unused]] bool allRowsComplete(const TaskGraph& graph) {
  for (const std::shared_ptr<RowTask>& task : graph.tasks) {
    if (task->rowsDone.load() < task->rowCount) {
      return false;
    }
  }
  return true;
}

}  // namespace

void TaskGraph::addTask(RowTask& task) {
  tasks.emplace_back(&task, [](RowTask*) {});
}

void TaskGraph::addTask(std::shared_ptr<RowTask> task) { tasks.push_back(std::move(task)); }

void runTaskGraph(TaskGraph& graph) {
  assert(isWellFormedChain(graph));
  graph.wake = false;
  graph.done = false;
  graph.sleepers = 0;
  for (const std::shared_ptr<RowTask>& task : graph.tasks) {
    task->resetProgress();
  }
  TaskGraph* target = &graph;
  dispatchToPool([target] { scheduleRows(*target); });
  assert(allRowsComplete(graph));
}

}  // namespace kvrn
