#include "enhance/edge_filter/recursive_pass_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "common/task_graph.h"
#include "enhance/edge_filter/edge_weight_task.h"
#include "enhance/edge_filter/lane_layout.h"

namespace kvrn {
namespace {

// Runs the tasks as one chain, each the consumer of the one before.
void runChain(const std::vector<std::shared_ptr<RowTask>>& tasks) {
  TaskGraph graph;
  for (const auto& task : tasks) {
    task->linkAfter(graph.tasks.empty() ? nullptr : graph.tasks.back().get());
    graph.addTask(task);
  }
  runTaskGraph(graph);
}

struct Planes {
  cv::Mat lanes, weights;
};

// Random lanes over the whole Q7 range and random weights, so that every step and every square
// moves something.
Planes randomPlanes(int rows, int elements, int weightRows, int weightElements, uint64_t seed) {
  cv::RNG rng(seed);
  Planes p{cv::Mat(rows, elements, kLaneValueType),
           cv::Mat(weightRows, weightElements, kLaneWeightType)};
  rng.fill(p.lanes, cv::RNG::UNIFORM, -32768, 32768);
  rng.fill(p.weights, cv::RNG::UNIFORM, 0, 256);
  return p;
}

// A pass that squares its weights as it goes leaves the lanes and the weights as the squaring
// task followed by the plain pass does, at element counts that end in every kind of group and
// with row counts that give bands of unequal widths.
TEST(RecursivePassTasks, SquaringInThePassEqualsSquaringAhead) {
  const struct {
    int rows, elements;
  } sizes[] = {{2, 2}, {6, 9}, {14, 31}, {40, 67}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.rows << " x " << s.elements);
    {
      Planes ahead = randomPlanes(s.rows, s.elements, s.rows, s.elements - 1, s.elements);
      Planes fused{ahead.lanes.clone(), ahead.weights.clone()};
      runChain({std::make_shared<WeightSquareTask>(ahead.weights),
                std::make_shared<HorizontalRecursiveTask>(ahead.lanes, ahead.weights, 1)});
      runChain({std::make_shared<HorizontalRecursiveTask>(fused.lanes, fused.weights, 1,
                                                          SquareWeights::first)});
      EXPECT_EQ(cv::norm(ahead.lanes, fused.lanes, cv::NORM_INF), 0) << "horizontal lanes";
      EXPECT_EQ(cv::norm(ahead.weights, fused.weights, cv::NORM_INF), 0) << "horizontal weights";
    }
    {
      Planes ahead = randomPlanes(s.rows, s.elements, s.rows - 1, s.elements, s.rows);
      Planes fused{ahead.lanes.clone(), ahead.weights.clone()};
      runChain({std::make_shared<WeightSquareTask>(ahead.weights),
                std::make_shared<VerticalRecursiveDownTask>(ahead.lanes, ahead.weights, 1),
                std::make_shared<VerticalRecursiveUpTask>(ahead.lanes, ahead.weights)});
      runChain({std::make_shared<VerticalRecursiveDownTask>(fused.lanes, fused.weights, 0,
                                                            SquareWeights::first),
                std::make_shared<VerticalRecursiveUpTask>(fused.lanes, fused.weights)});
      EXPECT_EQ(cv::norm(ahead.lanes, fused.lanes, cv::NORM_INF), 0) << "vertical lanes";
      EXPECT_EQ(cv::norm(ahead.weights, fused.weights, cv::NORM_INF), 0) << "vertical weights";
    }
  }
}

// Compares, as each of its rows starts, the lane rows it would read, from the bottom, with their
// final values: a pair task's row i covers lane rows L - 2 - 2i and L - 1 - 2i, a lane-row
// task's row i lane row L - 1 - i. It runs with the margin of one that the filter gives such a
// task behind an upward pass.
class FollowsFromTheBottom : public RowTask {
 public:
  FollowsFromTheBottom(const cv::Mat& lanes, const cv::Mat& final, bool pairs)
      : RowTask(pairs ? lanes.rows / 2 : lanes.rows, 8, 1), lanes_(lanes), final_(final),
        pairs_(pairs) {}
  void processRow(int row) override {
    const int last = lanes_.rows - 1;
    const int first = pairs_ ? last - 1 - 2 * row : last - row;
    const int end = pairs_ ? last - 2 * row : last - row;
    for (int r = first; r <= end; ++r) {
      if (cv::norm(lanes_.row(r), final_.row(r), cv::NORM_INF) != 0) early_ = true;
    }
  }
  bool early() const { return early_; }

 private:
  cv::Mat lanes_, final_;
  bool pairs_;
  std::atomic<bool> early_{false};
};

TEST(RecursivePassTasks, TasksFollowingTheUpwardPassFromTheBottomSeeOnlyFinalRows) {
  for (const int rows : {2, 6, 14, 40, 122}) {
    for (const bool pairs : {true, false}) {
      SCOPED_TRACE(testing::Message() << rows << " lane rows, " << (pairs ? "pairs" : "rows"));
      const Planes start = randomPlanes(rows, 37, rows - 1, 37, rows);
      cv::Mat final = start.lanes.clone();
      runChain({std::make_shared<VerticalRecursiveUpTask>(final, start.weights)});
      for (int run = 0; run < 20; ++run) {
        cv::Mat lanes = start.lanes.clone();
        auto follower = std::make_shared<FollowsFromTheBottom>(lanes, final, pairs);
        runChain({std::make_shared<VerticalRecursiveUpTask>(lanes, start.weights), follower});
        ASSERT_FALSE(follower->early()) << "run " << run;
        ASSERT_EQ(cv::norm(lanes, final, cv::NORM_INF), 0) << "run " << run;
      }
    }
  }
}

}  // namespace
}  // namespace kvrn
