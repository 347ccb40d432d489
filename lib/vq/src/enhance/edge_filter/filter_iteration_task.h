// One iteration of the edge-aware filter as a single row task of column bands: the downward and
// the upward pass of each band, with the row-wide work the iteration's neighbours need streamed
// along the passes in cache (the horizontal pass before, and after it the next iteration's
// horizontal pass or the lanes going out) instead of taking a trip through memory of its own.
#ifndef VQ_ENHANCE_EDGE_FILTER_FILTER_ITERATION_TASK_H
#define VQ_ENHANCE_EDGE_FILTER_FILTER_ITERATION_TASK_H

#include <atomic>
#include <memory>

#include <opencv2/core.hpp>

#include "common/row_task.h"
#include "enhance/edge_filter/recursive_pass_tasks.h"

namespace kvrn {

// What one iteration does besides its own vertical passes.
struct IterationSteps {
  cv::Mat lanes, horizontalWeights, verticalWeights;
  // The weight planes hold the first iteration's weights; this iteration's are those squared
  // this many times, the next one's once more.
  int squarings = 0;
  // Ahead of the downward pass, one pair of lane rows at a time, top first: prepare's rows (a
  // task of lane rows whose rows read only images from outside and whose staging rings have 8
  // rows; may be null), then the horizontal pass on them. Both only when leads.
  bool leads = false;
  std::shared_ptr<RowTask> prepare;
  // Behind the upward pass, bottom first: lanesOut's rows (a task of lane rows with 8-row staging
  // rings) when set, else the next iteration's horizontal pass on each pair.
  std::shared_ptr<RowTask> lanesOut;
};

// Row b is band b's whole share. The rows of the leading and trailing work go to whichever
// worker of the task is free when they can start, so the four bands advance together; every
// wait is for work that a worker is already doing, never for a band that has not started:
// - the downward pass at lane row r waits for the leading pair of r. Pair k is handed out only
//   once pair k - 4 is complete, so the rows in flight lie within 8 consecutive rows and never
//   share a row of prepare's rings, and only up to kLeadPairs ahead of the pair its worker's band
//   needs, which keeps the rows between the two passes in cache;
// - a trailing row or pair starts once every band's upward pass has passed it (and, for a pair,
//   the row above, which reads the pair's first row); lanesOut's row k (counted from the bottom)
//   only once row k - 8 is complete, for its ring. A worker that finds nothing to start while a
//   band has not started leaves; the last band to finish its upward pass finishes the trailing
//   work.
// The task after it must wait for all of its rows (a margin of its row count), as must this one
// for the task before it.
class FilterIterationTask : public RowTask {
 public:
  explicit FilterIterationTask(IterationSteps steps);
  void processRow(int row) override;
  void finish() override;
  void reset() override;

  static constexpr int kLeadPairs = 8;

 private:
  // Units claimed in order under a window: unit k may start once unit k - window is complete.
  class Units {
   public:
    Units(int count, int window);
    // Claims the next unit if it is below limit and its window allows; -1 otherwise.
    int tryClaim(int limit);
    void complete(int unit);
    bool isComplete(int unit) const;
    bool allClaimed() const;
    int next() const;
    void reset();
    const int count;

   private:
    const int window_;
    std::atomic<int> next_{0};
    std::unique_ptr<std::atomic<bool>[]> done_;
  };

  void awaitLeadingPair(int pair);
  void runLeadingPair(int pair);
  void runTrailing(bool lastBand);
  int trailingFirstRow(int unit) const;
  int trailingWaitsFor(int unit) const;
  bool passedByEveryBand(int row) const;
  bool everyBandStarted() const;

  IterationSteps steps_;
  Units leading_, trailing_;
  // Per band: whether it has started, and the lowest lane row its upward pass has completed (the
  // plane's row count until its downward pass is complete).
  std::atomic<bool> started_[kVerticalBands];
  std::atomic<int> upFrontier_[kVerticalBands];
  std::atomic<int> bandsUp_{0};
};

}  // namespace kvrn

#endif  // VQ_ENHANCE_EDGE_FILTER_FILTER_ITERATION_TASK_H
