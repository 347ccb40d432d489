#include "common/thread_pool.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/cpu_relax.h"

namespace kvrn {
namespace {

constexpr uint32_t kAllWorkers = (1u << kPoolWorkers) - 1;

// Four threads started once at load. A dispatch sets every worker's pending bit and waits for the
// last one to clear it; teardown sets the exit bits instead. Every mask and the job are guarded
// by mutex, which no worker holds while it runs the job. A worker that has finished a job, and a
// dispatcher waiting for its workers, first watch the masks briefly before they sleep
// (platform/cpu_relax.h says why): back-to-back dispatches then never sleep at all.
class ThreadPool {
 public:
  ThreadPool() {
    for (std::thread& worker : workers) {
      worker = std::thread(&ThreadPool::workerLoop, this);
    }
  }

  ~ThreadPool() {
    {
      std::unique_lock<std::mutex> lock(mutex);
      exitMask = kAllWorkers;
      workCv.notify_all();
      exitCv.wait(lock, [this] { return exitMask == 0; });
    }
    for (std::thread& worker : workers) {
      worker.join();
    }
  }

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The caller holds dispatchMutex, so only one job is ever pending.
  uint32_t run(const std::function<void()>& newJob) {
    std::function<void()> copy(newJob);
    std::unique_lock<std::mutex> lock(mutex);
    job = std::move(copy);
    pendingMask = kAllWorkers;
    workCv.notify_all();
    lock.unlock();
    spinUntil([this] { return pendingMask.load(std::memory_order_acquire) == 0; });
    lockSpinning(lock);
    doneCv.wait(lock, [this] { return pendingMask == 0; });
    return pendingMask;
  }

 private:
  void workerLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    const uint32_t bit = 1u << nextWorkerIndex++;
    pthread_setname_np(pthread_self(), "vq_thread");
    const auto called = [&] { return ((pendingMask | exitMask) & bit) != 0; };
    while ((exitMask & bit) == 0) {
      lock.unlock();
      spinUntil(called);
      lockSpinning(lock);
      workCv.wait(lock, called);
      if (exitMask & bit) {
        break;  // exit wins over a pending job
      }
      lock.unlock();
      job();
      lockSpinning(lock);
      pendingMask &= ~bit;
      if (pendingMask == 0) {
        doneCv.notify_all();
      }
    }
    exitMask &= ~bit;
    if (exitMask == 0) {
      exitCv.notify_all();
    }
  }

  std::thread workers[kPoolWorkers];
  std::mutex mutex;
  std::condition_variable workCv;
  std::condition_variable doneCv;
  std::condition_variable exitCv;
  // Atomic only so that the spinning reads above are well defined.
  std::atomic<uint32_t> pendingMask{0};
  std::atomic<uint32_t> exitMask{0};
  std::function<void()> job;
  uint32_t nextWorkerIndex = 0;
};

std::mutex dispatchMutex;

// Constructed on first use behind the language's one-time guard; the initialiser below makes the
// first use happen at load, and the destructor runs at unload.
ThreadPool& pool() {
  static ThreadPool instance;
  return instance;
}

[[maybe_unused]] const bool poolStartedAtLoad = (pool(), true);

}  // namespace

unsigned dispatchToPool(const std::function<void()>& job) {
  std::lock_guard<std::mutex> serialise(dispatchMutex);
  return pool().run(job);
}

}  // namespace kvrn
