// The job every pool worker runs over one task graph: claims single rows under the tasks'
// window, producer and consumer rules and processes them until the last task is exhausted.
#ifndef VQ_COMMON_ROW_SCHEDULER_H
#define VQ_COMMON_ROW_SCHEDULER_H

#include "common/task_graph.h"

namespace kvrn {

// Run concurrently by the four workers of one dispatch. The graph's tasks must have been reset
// (RowTask::resetProgress) and its wake/done/sleepers cleared; runTaskGraph does both.
void scheduleRows(TaskGraph& graph);

}  // namespace kvrn

#endif  // VQ_COMMON_ROW_SCHEDULER_H
