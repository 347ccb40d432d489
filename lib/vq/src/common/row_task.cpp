/*
 * Sets up a row task's progress state and chain links; finish and reset do nothing unless
 * overridden.
 */
#include "common/row_task.h"

namespace kvrn {

RowTask::RowTask(int rowCount, int window, int rowMargin)
    : rowCount(rowCount), window(window), rowMargin(rowMargin) {}

RowTask::~RowTask() = default;

void RowTask::finish() {}

void RowTask::reset() {}

void RowTask::resetProgress() {
  // Relaxed suffices: the pool's mutex publishes these stores to the workers at dispatch.
  nextRow.store(0, std::memory_order_relaxed);
  rowsDone.store(0, std::memory_order_relaxed);
  doneMask = 0;
  reset();
}

void RowTask::linkAfter(RowTask* predecessor) {
  producer = predecessor;
  if (predecessor != nullptr) {
    predecessor->consumer = this;
  }
}

}  // namespace kvrn
