#include "enhance/edge_filter/recursive_pass_tasks.h"

#include <gtest/gtest.h>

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
                std::make_shared<VerticalRecursiveDownTask>(ahead.lanes, ahead.weights),
                std::make_shared<VerticalRecursiveUpTask>(ahead.lanes, ahead.weights)});
      runChain({std::make_shared<VerticalRecursiveDownTask>(fused.lanes, fused.weights,
                                                            SquareWeights::first),
                std::make_shared<VerticalRecursiveUpTask>(fused.lanes, fused.weights)});
      EXPECT_EQ(cv::norm(ahead.lanes, fused.lanes, cv::NORM_INF), 0) << "vertical lanes";
      EXPECT_EQ(cv::norm(ahead.weights, fused.weights, cv::NORM_INF), 0) << "vertical weights";
    }
  }
}

}  // namespace
}  // namespace kvrn
