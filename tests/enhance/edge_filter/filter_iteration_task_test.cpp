#include "enhance/edge_filter/filter_iteration_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "common/task_graph.h"
#include "enhance/edge_filter/lane_layout.h"
#include "enhance/edge_filter/recursive_pass_tasks.h"

namespace kvrn {
namespace {

// Copies lane rows from one plane to another through a ring of 8 rows, as the filter's lane tasks
// stage theirs, and records any two rows in flight on the same ring row.
class RingCopyTask : public RowTask {
 public:
  RingCopyTask(cv::Mat from, cv::Mat to) : RowTask(from.rows, 8, 0), from_(from), to_(to) {
    reset();
  }
  void processRow(int row) override {
    int idle = -1;
    if (!owner_[row % 8].compare_exchange_strong(idle, row)) clash = true;
    from_.row(row).copyTo(to_.row(row));
    owner_[row % 8].store(-1);
  }
  void reset() override {
    for (auto& o : owner_) o.store(-1);
  }
  std::atomic<bool> clash{false};

 private:
  cv::Mat from_, to_;
  std::atomic<int> owner_[8];
};

struct Planes {
  cv::Mat lanes, horizontal, vertical;
  Planes clone() const { return {lanes.clone(), horizontal.clone(), vertical.clone()}; }
};

Planes randomPlanes(int rows, int elements, uint64_t seed) {
  cv::RNG rng(seed);
  Planes p{cv::Mat(rows, elements, kLaneValueType), cv::Mat(rows, elements - 1, kLaneWeightType),
           cv::Mat(rows - 1, elements, kLaneWeightType)};
  rng.fill(p.lanes, cv::RNG::UNIFORM, -32768, 32768);
  rng.fill(p.horizontal, cv::RNG::UNIFORM, 0, 256);
  rng.fill(p.vertical, cv::RNG::UNIFORM, 0, 256);
  return p;
}

IterationSteps stepsOn(const Planes& p) {
  IterationSteps steps;
  steps.lanes = p.lanes;
  steps.horizontalWeights = p.horizontal;
  steps.verticalWeights = p.vertical;
  return steps;
}

void runChain(const std::vector<std::shared_ptr<RowTask>>& tasks) {
  TaskGraph graph;
  for (const auto& task : tasks) {
    task->rowMargin = task->rowCount;
    task->linkAfter(graph.tasks.empty() ? nullptr : graph.tasks.back().get());
    graph.addTask(task);
  }
  runTaskGraph(graph);
}

// The pass tasks one after another, each waiting for the whole of the one before: the values in,
// the first iteration, then the second iteration's horizontal pass.
Planes referencePasses(const Planes& start, const cv::Mat& values) {
  Planes r = start.clone();
  values.copyTo(r.lanes);
  runChain({std::make_shared<HorizontalRecursiveTask>(r.lanes, r.horizontal, 0),
            std::make_shared<VerticalRecursiveDownTask>(r.lanes, r.vertical),
            std::make_shared<VerticalRecursiveUpTask>(r.lanes, r.vertical),
            std::make_shared<HorizontalRecursiveTask>(r.lanes, r.horizontal, 0, 1)});
  return r;
}

enum class Schedule { pool, bandsInOrder, bandsReversed, bandsShuffled };

void run(FilterIterationTask& task, Schedule schedule) {
  if (schedule == Schedule::pool) {
    TaskGraph graph;
    graph.addTask(task);
    runTaskGraph(graph);
    return;
  }
  // One thread, one band after another: nothing may wait for a band that has not started.
  const std::vector<int> orders[] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 3, 1}};
  task.resetProgress();
  for (int band : orders[static_cast<int>(schedule) - 1]) task.processRow(band);
  task.finish();
}

// Two iterations' worth of work as the filter chains it: the first leading with the values
// coming in and trailing the second's horizontal pass, then a second task trailing the lanes
// going out, under the pool and under schedules where each band runs alone to its end.
TEST(FilterIterationTask, AnyScheduleGivesThePassTasksBytes) {
  const struct {
    int rows, elements;
  } sizes[] = {{2, 4}, {8, 9}, {14, 31}, {40, 67}};
  const Schedule schedules[] = {Schedule::pool, Schedule::bandsInOrder, Schedule::bandsReversed,
                                Schedule::bandsShuffled};
  for (const auto& s : sizes) {
    const Planes start = randomPlanes(s.rows, s.elements, s.rows * 100 + s.elements);
    cv::Mat values(s.rows, s.elements, kLaneValueType);
    cv::RNG(s.elements).fill(values, cv::RNG::UNIFORM, -32768, 32768);
    const Planes want = referencePasses(start, values);
    // The second iteration's passes on the reference's state, for the task that ends it.
    Planes second = want.clone();
    runChain({std::make_shared<VerticalRecursiveDownTask>(second.lanes, second.vertical, 1),
              std::make_shared<VerticalRecursiveUpTask>(second.lanes, second.vertical, 1)});
    for (Schedule schedule : schedules) {
      SCOPED_TRACE(testing::Message() << s.rows << " x " << s.elements << ", schedule "
                                      << static_cast<int>(schedule));
      Planes got = start.clone();
      auto in = std::make_shared<RingCopyTask>(values, got.lanes);
      IterationSteps first = stepsOn(got);
      first.leads = true;
      first.prepare = in;
      FilterIterationTask leading(first);
      run(leading, schedule);
      EXPECT_FALSE(in->clash);
      EXPECT_EQ(cv::norm(got.lanes, want.lanes, cv::NORM_INF), 0) << "lanes";
      EXPECT_EQ(cv::norm(got.horizontal, want.horizontal, cv::NORM_INF), 0);
      EXPECT_EQ(cv::norm(got.vertical, want.vertical, cv::NORM_INF), 0);

      cv::Mat out(s.rows, s.elements, kLaneValueType, cv::Scalar::all(0));
      auto copyOut = std::make_shared<RingCopyTask>(got.lanes, out);
      IterationSteps last = stepsOn(got);
      last.squarings = 1;
      last.lanesOut = copyOut;
      FilterIterationTask trailing(last);
      run(trailing, schedule);
      EXPECT_FALSE(copyOut->clash);
      EXPECT_EQ(cv::norm(out, second.lanes, cv::NORM_INF), 0) << "lanes out";
      EXPECT_EQ(cv::norm(got.vertical, second.vertical, cv::NORM_INF), 0);
    }
  }
}

}  // namespace
}  // namespace kvrn
