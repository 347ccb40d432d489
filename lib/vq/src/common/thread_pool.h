// The process-wide pool of four worker threads. It is reachable only through dispatchToPool.
#ifndef VQ_COMMON_THREAD_POOL_H
#define VQ_COMMON_THREAD_POOL_H

#include <functional>

namespace kvrn {

constexpr int kPoolWorkers = 4;

// Runs job once on each of the four workers at the same time and returns when all four have
// finished. Dispatches are serialised; a job must never dispatch again.
unsigned dispatchToPool(const std::function<void()>& job);

}  // namespace kvrn

#endif  // VQ_COMMON_THREAD_POOL_H
