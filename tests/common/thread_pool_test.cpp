#include "common/thread_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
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
      dispatchToPool([&, id] {
        {
          std::lock_guard<std::mutex> lock(m);
          log.push_back(id);
        }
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
    EXPECT_TRUE(seen.insert(log[block]).second);
  }
}

}  // namespace
}  // namespace kvrn
