/*
 * Runs task graphs through runTaskGraph and checks that rows start only after the rows they depend
 * on, run once, and leave the progress counters in their final state. ProbeTask does the
 * dependency checks from inside processRow and stores the first problem as text, which the test
 * thread asserts once the run is over. Smaller tasks hold row 0 back to observe doneMask while
 * later rows are already complete. The remaining tests cover tasks without rows, empty graphs and
 * who owns the tasks.
 */
#include "common/row_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/task_graph.h"

namespace kvrn {
namespace {

// How a consumer row maps onto its producer's rows.
enum class Ratio { kSame, kDown2, kDown4, kUp2 };

// Records every row it runs and checks, as the row starts, that everything the row may read is
// complete: its producer's rows (as a downscale, a neighbourhood filter or an upscale would read
// them) and its own rows that have left the window.
class ProbeTask : public RowTask {
 public:
  // Atomics can be neither copied nor moved, so both vectors get their final size here and are
  // only cleared afterwards, in reset.
  ProbeTask(int rows, int window, int margin, Ratio ratio, ProbeTask* predecessor, uint32_t seed)
      : RowTask(rows, window, margin), ratio_(ratio), seed_(seed),
        runs_(static_cast<size_t>(rows)), complete_(static_cast<size_t>(rows)) {
    linkAfter(predecessor);
  }

  void processRow(int r) override {
    // Row r may start only once row r - window is complete. With window 8, row 10 requires rows 0
    // to 2, while rows 0 to 7 require nothing of their own task.
    for (int j = 0; j <= r - window; ++j) {
      if (!isComplete(j)) {
        fail("own row " + std::to_string(j) + " incomplete when row " + std::to_string(r) +
             " started");
      }
    }
    // The downcast relies on the constructor, which accepts only a ProbeTask as predecessor.
    if (const auto* p = static_cast<const ProbeTask*>(producer)) {
      int lo = r, hi = r;
      const int q = ratio_ == Ratio::kDown4 ? 4 : ratio_ == Ratio::kDown2 ? 2 : 1;
      if (ratio_ == Ratio::kUp2) {
        lo = hi = r / 2;
      } else {
        lo = q * r;
        // A margin of 0 or 1 adds nothing beyond the row's own block, and larger margins add
        // margin - 1 rows below it. For kDown4 with margin 3, row 2 reads producer rows 8 to 13.
        hi = q * r + q - 1 + std::max(rowMargin - 1, 0);
      }
      // Near the bottom the range would run past the producer, whose last row then ends it.
      hi = std::min(hi, p->rowCount - 1);
      for (int j = lo; j <= hi; ++j) {
        if (!p->isComplete(j)) {
          fail("producer row " + std::to_string(j) + " incomplete when row " +
               std::to_string(r) + " started");
        }
      }
    }
    // A little uneven work so that rows finish out of order.
    std::minstd_rand rng(seed_ + static_cast<uint32_t>(r) * 7919u);
    // The amount of work depends only on seed and row, so it repeats between runs even though
    // thread timing does not. The volatile counter keeps the compiler from removing the empty
    // loop.
    const int spins = static_cast<int>(rng() % 2000);
    for (volatile int s = 0; s < spins; s = s + 1) {
    }
    runs_[static_cast<size_t>(r)].fetch_add(1);
    // Set as the last step, yet before processRow returns, so a scheduler that waits for the
    // return finds the flag set. The release store pairs with the acquire load in isComplete,
    // which makes the run count visible along with it.
    complete_[static_cast<size_t>(r)].store(true, std::memory_order_release);
  }

  void finish() override {
    finishes.fetch_add(1);
    for (int j = 0; j < rowCount; ++j) {
      if (!isComplete(j)) {
        fail("finish before row " + std::to_string(j));
      }
    }
  }

  // Clears only the per-row state. The finishes and resets counters and any stored failure carry
  // over, which lets the test compare both counters with the run number.
  void reset() override {
    resets.fetch_add(1);
    for (size_t j = 0; j < runs_.size(); ++j) {
      runs_[j].store(0);
      complete_[j].store(false);
    }
  }

  bool isComplete(int j) const {
    return complete_[static_cast<size_t>(j)].load(std::memory_order_acquire);
  }
  int runsOf(int j) const { return runs_[static_cast<size_t>(j)].load(); }

  std::string firstFailure() {
    std::lock_guard<std::mutex> lock(failureMutex_);
    return failure_;
  }

  std::atomic<int> finishes{0};
  std::atomic<int> resets{0};

 private:
  // Workers may fail at the same time, hence the lock. Only the first message is kept, because
  // later ones are often consequences of it.
  void fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(failureMutex_);
    if (failure_.empty()) {
      failure_ = what;
    }
  }

  Ratio ratio_;
  uint32_t seed_;
  std::vector<std::atomic<int>> runs_;
  std::vector<std::atomic<bool>> complete_;
  std::mutex failureMutex_;
  std::string failure_;
};

// A random chain of 1..6 tasks whose margins are the smallest a builder may choose for how each
// task reads its producer.
std::vector<std::unique_ptr<ProbeTask>> randomChain(std::mt19937& rng, std::string& description) {
  // The value 8 is listed twice, so it is drawn twice as often as any other window.
  static const int kWindows[] = {1, 2, 3, 5, 8, 8, 16, 32};
  std::vector<std::unique_ptr<ProbeTask>> chain;
  std::ostringstream text;
  const int length = std::uniform_int_distribution<int>(1, 6)(rng);
  int rows = std::uniform_int_distribution<int>(1, 400)(rng);
  for (int t = 0; t < length; ++t) {
    Ratio ratio = Ratio::kSame;
    int margin = 0;
    if (t > 0) {
      const int prev = chain.back()->rowCount;
      const int pick = std::uniform_int_distribution<int>(0, 3)(rng);
      // A pick that does not fit the producer falls back to kSame. Downscales therefore keep at
      // least one row, and upscales start from at most 400 rows and reach at most 800.
      ratio = pick == 1 && prev >= 2 ? Ratio::kDown2
              : pick == 2 && prev >= 4 ? Ratio::kDown4
              : pick == 3 && prev <= 400 ? Ratio::kUp2
                                        : Ratio::kSame;
      switch (ratio) {
        case Ratio::kSame:
          rows = prev;
          margin = std::uniform_int_distribution<int>(0, 3)(rng);
          break;
        case Ratio::kDown2:
          rows = prev / 2;
          margin = std::uniform_int_distribution<int>(1, 3)(rng);
          break;
        case Ratio::kDown4:
          rows = prev / 4;
          margin = std::uniform_int_distribution<int>(1, 3)(rng);
          break;
        case Ratio::kUp2:
          rows = prev * 2;
          margin = std::uniform_int_distribution<int>(0, 2)(rng);
          break;
      }
    }
    const int window = kWindows[std::uniform_int_distribution<int>(0, 7)(rng)];
    // The consumer keeps a pointer to its predecessor. That pointer survives growth of the vector
    // because the tasks live on the heap and only the unique_ptrs move.
    chain.push_back(std::make_unique<ProbeTask>(rows, window, margin, ratio,
                                                t > 0 ? chain.back().get() : nullptr,
                                                static_cast<uint32_t>(rng())));
    // Produces text such as "37r/w8/m0 -> 9r/w2/m1", giving rows, window and margin per task.
    text << (t ? " -> " : "") << rows << "r/w" << window << "/m" << margin;
  }
  description = text.str();
  return chain;
}

TEST(RowScheduler, RandomChainsRunEveryRowOnceInDependencyOrder) {
  std::mt19937 rng(20261227);
  for (int trial = 0; trial < 300; ++trial) {
    std::string description;
    std::vector<std::unique_ptr<ProbeTask>> chain = randomChain(rng, description);
    // Declared after the chain so that the graph is destroyed before the tasks it refers to.
    TaskGraph graph;
    for (auto& task : chain) {
      graph.addTask(*task);
    }
    // The second run checks that every run starts from reset progress.
    for (int run = 1; run <= 2; ++run) {
      runTaskGraph(graph);
      for (size_t t = 0; t < chain.size(); ++t) {
        ProbeTask& task = *chain[t];
        SCOPED_TRACE("trial " + std::to_string(trial) + " run " + std::to_string(run) +
                     " task " + std::to_string(t) + ": " + description);
        ASSERT_EQ(task.firstFailure(), "");
        for (int r = 0; r < task.rowCount; ++r) {
          ASSERT_EQ(task.runsOf(r), 1) << "row " << r;
        }
        EXPECT_EQ(task.finishes.load(), run);
        EXPECT_EQ(task.resets.load(), run);
        // A finished task has its watermark at the row count, has handed out all its rows, and has
        // no completed row left waiting in the mask.
        EXPECT_EQ(task.rowsDone.load(), task.rowCount);
        EXPECT_EQ(task.nextRow.load(), task.rowCount);
        EXPECT_EQ(task.doneMask, 0u);
      }
    }
  }
}

// Row 0 holds on until rows 1 and 2 are complete, then reports the watermark it saw.
class OutOfOrderTask : public RowTask {
 public:
  // The window of 8 exceeds the three rows, so rows 1 and 2 can start while row 0 is still
  // running.
  OutOfOrderTask() : RowTask(3, 8, 0) {}

  void processRow(int r) override {
    if (r != 0) {
      return;
    }
    // The time limit turns a scheduler that does not overlap rows into a failed expectation
    // instead of a hang: seenRowsDone then stays -1.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Bits 1 and 2 stand for rows 1 and 2 while the watermark is still 0. Both fields are read
        // under the task's mutex so that they belong to the same moment.
        if (doneMask == 0b110u) {
          seenRowsDone = rowsDone.load();
          seenMask = doneMask;
          return;
        }
      }
      std::this_thread::yield();
    }
  }

  void finish() override { finishes.fetch_add(1); }

  int seenRowsDone = -1;
  uint32_t seenMask = 0;
  std::atomic<int> finishes{0};
};

TEST(RowScheduler, RowsCompletedOutOfOrderWaitInTheMaskUntilTheGapCloses) {
  OutOfOrderTask task;
  TaskGraph graph;
  graph.addTask(task);
  runTaskGraph(graph);
  EXPECT_EQ(task.seenRowsDone, 0);
  EXPECT_EQ(task.seenMask, 0b110u);
  EXPECT_EQ(task.rowsDone.load(), 3);
  EXPECT_EQ(task.doneMask, 0u);
  EXPECT_EQ(task.finishes.load(), 1);
}

// A window of 32 fills the whole mask; completing its first row must clear all 32 bits.
TEST(RowScheduler, FullWidthWindowCompletesAsOneBlock) {
  class HoldFirstRow : public RowTask {
   public:
    // Rows 1 to 31 fit in the window beside row 0, but row 32 has to wait for it. Eight rows
    // remain after the full block, which shows that progress continues from an emptied mask.
    HoldFirstRow() : RowTask(40, 32, 0) {}
    void processRow(int r) override {
      if (r == 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
          std::lock_guard<std::mutex> lock(mutex);
          // Bits 1 to 31 are set and only row 0 is missing. Completing it makes 32 consecutive
          // ones, an edge case because shifting a uint32_t by 32 is undefined in C++.
          if (doneMask == 0xFFFFFFFEu) {
            sawFullMask = true;
            return;
          }
        }
      }
    }
    void finish() override { finishes.fetch_add(1); }
    bool sawFullMask = false;
    std::atomic<int> finishes{0};
  } task;
  TaskGraph graph;
  graph.addTask(task);
  runTaskGraph(graph);
  EXPECT_TRUE(task.sawFullMask);
  EXPECT_EQ(task.rowsDone.load(), 40);
  EXPECT_EQ(task.doneMask, 0u);
  EXPECT_EQ(task.finishes.load(), 1);
}

// A last task without rows (a quarter of fewer than four rows) must not end the run before its
// producers are through.
TEST(RowScheduler, TaskWithoutRowsWaitsForItsProducers) {
  ProbeTask first(37, 8, 0, Ratio::kSame, nullptr, 1);
  ProbeTask second(3, 2, 1, Ratio::kDown4, &first, 2);
  ProbeTask last(0, 8, 1, Ratio::kDown4, &second, 3);
  TaskGraph graph;
  graph.addTask(first);
  graph.addTask(second);
  graph.addTask(last);
  runTaskGraph(graph);
  // The task without rows is left out, so nothing is asserted about its own finish call.
  for (ProbeTask* task : {&first, &second}) {
    EXPECT_EQ(task->firstFailure(), "");
    EXPECT_EQ(task->rowsDone.load(), task->rowCount);
    EXPECT_EQ(task->finishes.load(), 1);
  }
}

TEST(RowScheduler, EmptyGraphReturnsAtOnce) {
  TaskGraph graph;
  runTaskGraph(graph);
  EXPECT_TRUE(graph.tasks.empty());
}

class CountedTask : public RowTask {
 public:
  // The counter must outlive the task, as the destructor writes through this pointer.
  explicit CountedTask(int* destroyed) : RowTask(4, 8, 0), destroyed_(destroyed) {}
  ~CountedTask() override { ++*destroyed_; }
  void processRow(int) override {}

 private:
  int* destroyed_;
};

TEST(TaskGraph, OwnsHeapTasksButNotCallerTasks) {
  int destroyed = 0;
  CountedTask local(&destroyed);
  {
    TaskGraph graph;
    graph.addTask(local);
    auto heap = std::make_shared<CountedTask>(&destroyed);
    // Linking has to come before the move below, which leaves `heap` empty.
    heap->linkAfter(&local);
    graph.addTask(std::move(heap));
    runTaskGraph(graph);
    EXPECT_EQ(destroyed, 0);
  }
  // Exactly one destruction means the graph released the shared task and left the caller's task
  // alone, which is still alive at this point.
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace kvrn
