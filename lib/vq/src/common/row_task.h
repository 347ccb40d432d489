// A row task produces one image (or statistic) a row index at a time; task graphs chain them so
// that rows stream through small ring buffers on the four pool workers.
#ifndef VQ_COMMON_ROW_TASK_H
#define VQ_COMMON_ROW_TASK_H

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kvrn {

class RowTask {
 public:
  // window: rows that may be handed out beyond rowsDone (1..32, the width of doneMask).
  // rowMargin: upstream rows a row needs beyond its proportional position in the producer.
  RowTask(int rowCount, int window, int rowMargin);
  virtual ~RowTask();

  RowTask(const RowTask&) = delete;
  RowTask& operator=(const RowTask&) = delete;

  // Does the work of one row; must be safe concurrently for different rows of this task.
  virtual void processRow(int row) = 0;
  // Runs once per run after the last row is complete.
  virtual void finish();
  // Runs before each run; tasks that accumulate clear their state here.
  virtual void reset();

  // Zeroes the progress fields, then calls reset().
  void resetProgress();
  // Makes predecessor (may be null) this task's producer and this task its consumer.
  void linkAfter(RowTask* predecessor);

  int rowCount;
  int window;
  RowTask* producer = nullptr;
  RowTask* consumer = nullptr;
  int rowMargin;
  std::mutex mutex;  // guards the three progress fields
  // Written only under mutex. The scheduler reads a neighbour's nextRow and rowsDone without its
  // lock; they are atomics so that those reads are well defined and publish what a producer or
  // consumer relies on (release on store, acquire on load): rowsDone the rows it counts, nextRow
  // the rows completed before the claim that stored it.
  std::atomic<int> nextRow{0};
  std::atomic<int> rowsDone{0};
  uint32_t doneMask = 0;  // bit j: row rowsDone + j is complete
};

}  // namespace kvrn

#endif  // VQ_COMMON_ROW_TASK_H
