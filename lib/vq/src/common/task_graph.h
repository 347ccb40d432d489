// A chain of row tasks, producers first, run by every pool worker through the row scheduler.
#ifndef VQ_COMMON_TASK_GRAPH_H
#define VQ_COMMON_TASK_GRAPH_H

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "common/row_task.h"

namespace kvrn {

class TaskGraph {
 public:
  // Appends a task that the caller owns and keeps alive for the graph's runs.
  void addTask(RowTask& task);
  // Appends a heap task that the graph owns.
  void addTask(std::shared_ptr<RowTask> task);

  std::vector<std::shared_ptr<RowTask>> tasks;
  std::mutex mutex;  // guards wake and done, and every change of sleepers
  std::condition_variable wakeCv;
  bool wake = false;
  bool done = false;
  // Atomic so that a worker completing a row can see that nobody sleeps without taking mutex.
  std::atomic<int> sleepers{0};
};

// Resets every task and processes all their rows on the pool; returns after every finish() ran.
void runTaskGraph(TaskGraph& graph);

}  // namespace kvrn

#endif  // VQ_COMMON_TASK_GRAPH_H
