#include "enhance/edge_filter/edge_aware_filter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/lut_kernels.h"
#include "common/task_graph.h"
#include "enhance/edge_filter/chroma_lane_tasks.h"
#include "enhance/edge_filter/edge_weight_task.h"
#include "enhance/edge_filter/filter_iteration_task.h"
#include "enhance/edge_filter/lane_layout.h"
#include "enhance/edge_filter/luma_lane_tasks.h"

namespace kvrn {
namespace {

// Squaring takes the largest weight, 255, to 0 in eleven steps (254, 252, ..., 32, 4, 0), after
// which a pass moves nothing: iterations beyond this one cannot change a value.
constexpr int kMaxEffectiveIterations = 11;

// Also catches NaN, which would otherwise reach the integer constants.
double sigmaFloor(double sigma) { return sigma > 1.0 ? sigma : 1.0; }

int ceilDiv(int a, int b) { return (a + b - 1) / b; }

bool guideCovers(const cv::Mat& guide, int rows, int cols) {
  return guide.empty() || (guide.rows >= rows && guide.cols >= cols);
}

void copyUnfiltered(const cv::Mat& values, cv::Mat& output) {
  if (values.data != output.data) values.copyTo(output);
}

// The planes and the two ends of one stage, luma or chroma; the middle of the chain is the same.
struct StageChain {
  LaneLayout layout;
  cv::Mat lanes, horizontalWeights, verticalWeights, guideLanes;
  std::shared_ptr<RowTask> guide, verticalDiff, horizontalDiff, toLanes, fromLanes;
};

// The guide lanes are formed in the same row claim as the two weight rows that read them (see
// runStage), so a ring of as many rows as that task's window suffices: the rows in flight never
// share a ring row, and row t + 8 reuses row t's only once row t is complete.
constexpr int kGuideRingRows = 8;

// The object's four planes cut to the stage's layout by the reuse rule.
StageChain takePlanes(const LaneLayout& layout, bool guided, cv::Mat& lanePlane,
                      cv::Mat& horizontalWeights, cv::Mat& verticalWeights, cv::Mat& guideLanes) {
  StageChain stage;
  stage.layout = layout;
  const int rows = layout.rows, elements = layout.elements;
  stage.lanes = reuseLanePlane(lanePlane, rows, elements, kLaneValueType);
  stage.horizontalWeights = reuseLanePlane(horizontalWeights, rows, elements - 1, kLaneWeightType);
  stage.verticalWeights = reuseLanePlane(verticalWeights, rows - 1, elements, kLaneWeightType);
  if (guided) {
    stage.guideLanes = reuseLanePlane(guideLanes, kGuideRingRows, elements, kLaneValueType);
  }
  return stage;
}

// Runs row t of each of its tasks that has one, in their order: for tasks that read only images
// from outside the graph and write only their own rows, so that one claim does the work of all.
// Rows t and t + 8 must never be in flight together: the tasks' staging rings and the guide ring
// have 8 rows (the window it would have in a chain; the iteration task's leading pairs keep it).
class SameRowTasks : public RowTask {
 public:
  explicit SameRowTasks(std::vector<std::shared_ptr<RowTask>> tasks)
      : RowTask(mostRows(tasks), kGuideRingRows, 0), tasks_(std::move(tasks)) {}
  void processRow(int row) override {
    for (const auto& task : tasks_) {
      if (row < task->rowCount) task->processRow(row);
    }
  }
  void finish() override {
    for (const auto& task : tasks_) task->finish();
  }
  void reset() override {
    for (const auto& task : tasks_) task->reset();
  }

 private:
  static int mostRows(const std::vector<std::shared_ptr<RowTask>>& tasks) {
    int rows = 0;
    for (const auto& task : tasks) rows = std::max(rows, task->rowCount);
    return rows;
  }
  std::vector<std::shared_ptr<RowTask>> tasks_;
};

// Weights first (differences turned into weights in place), then the values into lanes, all in
// the row claims of the first iteration's horizontal pass, which its vertical passes follow row
// by row. Each iteration is one task of column bands that waits for the whole of the one before
// (its downward pass needs the previous upward pass complete at its first row), which ends each
// iteration with a barrier; each streams the next iteration's horizontal pass, or at the end the
// lanes going out, behind its upward pass. So the passes alternate their direction through the
// planes and each starts where the one before ended, with those rows still in cache.
void runStage(const StageChain& stage, const uint8_t* expValues, const int8_t* expSlopes,
              double spatialSigma, double rangeSigma, int iterations) {
  // Each of these reads only the stage's inputs and writes only its own rows (the weight tasks
  // convert in place what the difference task before them wrote into the same row, guided by
  // the ring row the guide task wrote just before).
  std::vector<std::shared_ptr<RowTask>> rowLocal;
  if (stage.guide) rowLocal.push_back(stage.guide);
  rowLocal.insert(
      rowLocal.end(),
      {stage.verticalDiff,
       std::make_shared<EdgeWeightTask>(stage.verticalWeights, expValues, expSlopes, iterations,
                                        spatialSigma, rangeSigma, stage.guideLanes),
       stage.horizontalDiff,
       std::make_shared<EdgeWeightTask>(stage.horizontalWeights, expValues, expSlopes,
                                        iterations, spatialSigma, rangeSigma, stage.guideLanes),
       stage.toLanes});
  TaskGraph graph;
  const int passes = std::min(iterations, kMaxEffectiveIterations);
  for (int i = 1; i <= passes; ++i) {
    IterationSteps steps;
    steps.lanes = stage.lanes;
    steps.horizontalWeights = stage.horizontalWeights;
    steps.verticalWeights = stage.verticalWeights;
    steps.squarings = i - 1;
    if (i == 1) {
      steps.leads = true;
      steps.prepare = std::make_shared<SameRowTasks>(rowLocal);
    }
    if (i == passes) steps.lanesOut = stage.fromLanes;
    auto task = std::make_shared<FilterIterationTask>(std::move(steps));
    task->rowMargin = task->rowCount;  // only a complete task before it will do
    task->linkAfter(graph.tasks.empty() ? nullptr : graph.tasks.back().get());
    graph.addTask(std::move(task));
  }
  runTaskGraph(graph);
}

}  // namespace

void expWeightTable(uint8_t table[256]) {
  for (int i = 0; i < 256; ++i) {
    const float x = -(static_cast<float>(i) * 0.00390625f);
    const float y = std::nearbyintf(std::pow(2.0f, x) * 256.0f);
    table[i] = static_cast<uint8_t>(std::min(y, 255.0f));
  }
}

EdgeAwareFilter::EdgeAwareFilter() {
  uint8_t table[256];
  expWeightTable(table);
  compactLut256(table, expValues_, expSlopes_);
}

void EdgeAwareFilter::apply(cv::InputArray edge, cv::InputArray lumaValues,
                            cv::InputArray chromaValues, cv::OutputArray lumaOutput,
                            cv::OutputArray chromaOutput, double lumaSpatialSigma,
                            double lumaRangeSigma, double chromaSpatialSigma,
                            double chromaRangeSigma, cv::InputArray guide, int iterations) {
  const cv::Mat edgeMat = edge.getMat();
  const cv::Mat luma = lumaValues.getMat();
  const cv::Mat guideMat = guide.empty() ? cv::Mat() : guide.getMat();
  CV_Assert(edgeMat.type() == CV_8UC1 && luma.type() == CV_8UC1 &&
            (guideMat.empty() || guideMat.type() == CV_8UC1));
  const int n = std::max(iterations, 1);
  lumaOutput.create(luma.size(), CV_8UC1);
  cv::Mat lumaOut = lumaOutput.getMat();
  filterLuma(edgeMat, luma, guideMat, lumaOut, sigmaFloor(lumaSpatialSigma),
             sigmaFloor(lumaRangeSigma), n);
  if (chromaValues.empty()) return;
  const cv::Mat chroma = chromaValues.getMat();
  CV_Assert(chroma.type() == CV_8UC2);
  chromaOutput.create(chroma.size(), CV_8UC2);
  cv::Mat chromaOut = chromaOutput.getMat();
  filterChroma(edgeMat, chroma, guideMat, chromaOut, sigmaFloor(chromaSpatialSigma),
               sigmaFloor(chromaRangeSigma), n);
}

void EdgeAwareFilter::filterLuma(const cv::Mat& edge, const cv::Mat& values,
                                 const cv::Mat& guide, cv::Mat& output, double spatialSigma,
                                 double rangeSigma, int iterations) {
  const int w = values.cols, h = values.rows;
  if (!lumaLayoutFits(w, h) || edge.size() != values.size() ||
      !guideCovers(guide, ceilDiv(h, 4), ceilDiv(w, 4))) {
    copyUnfiltered(values, output);
    return;
  }
  StageChain stage = takePlanes(lumaLaneLayout(w, h), !guide.empty(), lanePlane_,
                                horizontalWeights_, verticalWeights_, guideLanes_);
  const LaneLayout& l = stage.layout;
  if (!guide.empty()) {
    stage.guide = std::make_shared<LumaGuideLanesTask>(guide, stage.guideLanes, l);
  }
  stage.verticalDiff = std::make_shared<LumaVerticalDiffTask>(edge, stage.verticalWeights, l);
  stage.horizontalDiff =
      std::make_shared<LumaHorizontalDiffTask>(edge, stage.horizontalWeights, l);
  stage.toLanes = std::make_shared<LumaToLanesTask>(values, stage.lanes, l);
  stage.fromLanes = std::make_shared<LanesToLumaTask>(stage.lanes, output, l);
  runStage(stage, expValues_, expSlopes_, spatialSigma, rangeSigma, iterations);
}

void EdgeAwareFilter::filterChroma(const cv::Mat& edge, const cv::Mat& values,
                                   const cv::Mat& guide, cv::Mat& output, double spatialSigma,
                                   double rangeSigma, int iterations) {
  const int w = values.cols, h = values.rows;
  if (!chromaLayoutFits(w, h) || w > ceilDiv(edge.cols, 2) || h > ceilDiv(edge.rows, 2) ||
      !guideCovers(guide, ceilDiv(h, 2), ceilDiv(w, 2))) {
    copyUnfiltered(values, output);
    return;
  }
  StageChain stage = takePlanes(chromaLaneLayout(w, h), !guide.empty(), lanePlane_,
                                horizontalWeights_, verticalWeights_, guideLanes_);
  const LaneLayout& l = stage.layout;
  if (!guide.empty()) {
    stage.guide = std::make_shared<ChromaGuideLanesTask>(guide, stage.guideLanes, l);
  }
  stage.verticalDiff = std::make_shared<ChromaVerticalDiffTask>(edge, stage.verticalWeights, l);
  stage.horizontalDiff =
      std::make_shared<ChromaHorizontalDiffTask>(edge, stage.horizontalWeights, l);
  stage.toLanes = std::make_shared<ChromaToLanesTask>(values, stage.lanes, l);
  stage.fromLanes = std::make_shared<LanesToChromaTask>(stage.lanes, output, l);
  runStage(stage, expValues_, expSlopes_, spatialSigma, rangeSigma, iterations);
}

}  // namespace kvrn
