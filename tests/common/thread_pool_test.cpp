/*
 * Checks that dispatchToPool runs a job once on each of four named worker threads and returns
 * after those runs are over, also when several threads dispatch at the same time. Jobs write to
 * locals captured by reference, which works only because the call blocks until they are done. The
 * last test counts threads by name through /proc while a shared library with its own pool is
 * loaded and unloaded.
 */
#include "common/thread_pool.h"

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kvrn {
namespace {

TEST(ThreadPool, RunsTheJobOnceOnEachOfFourNamedWorkers) {
  std::mutex m;
  std::vector<std::pair<std::thread::id, std::string>> runs;
  const unsigned pending = dispatchToPool([&] {
    // Linux limits thread names to 16 bytes including the terminator, and pthread_getname_np needs
    // a buffer of at least that size.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard<std::mutex> lock(m);
    runs.emplace_back(std::this_thread::get_id(), name);
  });
  EXPECT_EQ(pending, 0u);
  ASSERT_EQ(runs.size(), 4u);
  std::set<std::thread::id> ids;
  for (const auto& [id, name] : runs) {
    ids.insert(id);
    EXPECT_EQ(name, "vq_thread");
    EXPECT_NE(id, std::this_thread::get_id());
  }
  EXPECT_EQ(ids.size(), 4u);
}

TEST(ThreadPool, RunsOverlapAndEveryDispatchRunsExactlyFourTimes) {
  // The four runs of one job are concurrent: each waits until all four have started.
  std::atomic<int> started{0};
  dispatchToPool([&] {
    started.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (started.load() < 4 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
  });
  EXPECT_EQ(started.load(), 4);

  std::atomic<int> runs{0};
  for (int d = 1; d <= 200; ++d) {
    dispatchToPool([&] { runs.fetch_add(1); });
    // Read right after the call, so a dispatch that returned before its four runs had finished
    // could show up as a low count.
    ASSERT_EQ(runs.load(), 4 * d);
  }
}

TEST(ThreadPool, DispatchesFromSeveralThreadsNeverInterleave) {
  constexpr int kThreads = 3;
  constexpr int kDispatches = 50;
  std::mutex m;
  std::vector<int> log;  // dispatch id at every entry and every exit of a run
  auto dispatcher = [&](int thread) {
    for (int d = 0; d < kDispatches; ++d) {
      const int id = thread * kDispatches + d;
      // The id is captured by value, while the log and its mutex are shared by reference.
      dispatchToPool([&, id] {
        {
          std::lock_guard<std::mutex> lock(m);
          log.push_back(id);
        }
        // The lock is released between the two entries and the thread yields, giving runs of
        // another dispatch a chance to slip in between if the pool allowed it.
        std::this_thread::yield();
        std::lock_guard<std::mutex> lock(m);
        log.push_back(id);
      });
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back(dispatcher, t);
  }
  for (std::thread& t : threads) {
    t.join();
  }
  // Each dispatch shows up as one uninterrupted block of eight entries.
  ASSERT_EQ(log.size(), static_cast<size_t>(kThreads * kDispatches * 8));
  std::set<int> seen;
  for (size_t block = 0; block < log.size(); block += 8) {
    for (size_t k = 1; k < 8; ++k) {
      ASSERT_EQ(log[block + k], log[block]) << "interleaved at entry " << block + k;
    }
    // Ids are unique per dispatch, so a repeated block id would mean that one job ran twice.
    EXPECT_TRUE(seen.insert(log[block]).second);
  }
}

int namedWorkerThreads() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) {
    // -1 cannot match an expected thread count, so a missing /proc makes the test fail.
    return -1;
  }
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    // A thread may exit between the listing and this open; the name then stays empty and is not
    // counted.
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    count += name == "vq_thread";
  }
  closedir(tasks);
  return count;
}

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tested before the deadline, so it is evaluated at least once.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The shared object starts its own four workers when it is loaded and joins them when it is
// unloaded; this program's own pool is not affected.
TEST(ThreadPool, LoadStartsFourWorkersAndUnloadJoinsThem) {
  dispatchToPool([] {});  // our own four are up and named
  const int before = namedWorkerThreads();
  ASSERT_EQ(before, 4);
  // RTLD_NOW resolves symbols at load time, so an unresolved function gives a null handle here.
  // RTLD_LOCAL keeps the library's symbols from serving objects loaded later.
  void* library = dlopen(VQ_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // Polled because a new thread may get its name slightly after dlopen returns; likewise, an ended
  // thread may linger in /proc for a moment after it is joined.
  EXPECT_TRUE(eventually([&] { return namedWorkerThreads() == before + 4; }));
  ASSERT_EQ(dlclose(library), 0);
  EXPECT_TRUE(eventually([&] { return namedWorkerThreads() == before; }));
}

}  // namespace
}  // namespace kvrn
