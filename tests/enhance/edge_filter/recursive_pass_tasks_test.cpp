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

// The square tasks ahead of a plain pass, once for each squaring.
std::vector<std::shared_ptr<RowTask>> squaredAhead(const cv::Mat& weights, int squarings,
                                                   std::shared_ptr<RowTask> pass) {
  std::vector<std::shared_ptr<RowTask>> chain;
  for (int k = 0; k < squarings; ++k) chain.push_back(std::make_shared<WeightSquareTask>(weights));
  chain.push_back(std::move(pass));
  return chain;
}

// A pass that squares its weights as it loads them leaves the lanes as the squaring tasks
// followed by the plain pass do, and its weights as they were, at element counts that end in
// every kind of group and with row counts that give bands of unequal widths.
TEST(RecursivePassTasks, SquaringInThePassEqualsSquaringAhead) {
  const struct {
    int rows, elements;
  } sizes[] = {{2, 2}, {6, 9}, {14, 31}, {40, 67}};
  for (const auto& s : sizes) {
    for (int squarings : {1, 2, 4}) {
      SCOPED_TRACE(testing::Message() << s.rows << " x " << s.elements << ", squarings "
                                      << squarings);
      {
        Planes ahead = randomPlanes(s.rows, s.elements, s.rows, s.elements - 1, s.elements);
        Planes inPass{ahead.lanes.clone(), ahead.weights.clone()};
        const cv::Mat given = ahead.weights.clone();
        runChain(squaredAhead(ahead.weights, squarings,
                              std::make_shared<HorizontalRecursiveTask>(ahead.lanes,
                                                                        ahead.weights, 1)));
        runChain({std::make_shared<HorizontalRecursiveTask>(inPass.lanes, inPass.weights, 1,
                                                            squarings)});
        EXPECT_EQ(cv::norm(ahead.lanes, inPass.lanes, cv::NORM_INF), 0) << "horizontal lanes";
        EXPECT_EQ(cv::norm(given, inPass.weights, cv::NORM_INF), 0) << "horizontal weights";
      }
      {
        Planes ahead = randomPlanes(s.rows, s.elements, s.rows - 1, s.elements, s.rows);
        Planes inPass{ahead.lanes.clone(), ahead.weights.clone()};
        const cv::Mat given = ahead.weights.clone();
        std::vector<std::shared_ptr<RowTask>> plain = squaredAhead(
            ahead.weights, squarings,
            std::make_shared<VerticalRecursiveDownTask>(ahead.lanes, ahead.weights));
        plain.push_back(std::make_shared<VerticalRecursiveUpTask>(ahead.lanes, ahead.weights));
        runChain(plain);
        runChain({std::make_shared<VerticalRecursiveDownTask>(inPass.lanes, inPass.weights,
                                                              squarings),
                  std::make_shared<VerticalRecursiveUpTask>(inPass.lanes, inPass.weights,
                                                            squarings)});
        EXPECT_EQ(cv::norm(ahead.lanes, inPass.lanes, cv::NORM_INF), 0) << "vertical lanes";
        EXPECT_EQ(cv::norm(given, inPass.weights, cv::NORM_INF), 0) << "vertical weights";
      }
    }
  }
}

}  // namespace
}  // namespace kvrn
