#include "enhance/edge_filter/filter_iteration_task.h"

#include <thread>

#include "platform/cpu_relax.h"

namespace kvrn {
namespace {

// The staging rings of prepare and lanesOut have 8 rows.
constexpr int kRingRows = 8;

// The work waited for is a row or two that another worker is doing, microseconds away; the yield
// now and then is for a pool that shares its cores with other threads.
void relax(int& waits) {
  if (++waits % kSpinChecks == 0) {
    std::this_thread::yield();
  } else {
    cpuRelax();
  }
}

}  // namespace

FilterIterationTask::Units::Units(int count, int window)
    : count(count), window_(window), done_(new std::atomic<bool>[count > 0 ? count : 1]) {
  reset();
}

int FilterIterationTask::Units::tryClaim(int limit) {
  int unit = next_.load(std::memory_order_relaxed);
  // Acquire on the window's unit: its worker's last use of the ring row this unit takes over
  // happens before this unit's first.
  while (unit < count && unit < limit && (unit < window_ || isComplete(unit - window_))) {
    if (next_.compare_exchange_weak(unit, unit + 1, std::memory_order_relaxed)) return unit;
  }
  return -1;
}

void FilterIterationTask::Units::complete(int unit) {
  done_[unit].store(true, std::memory_order_release);
}

bool FilterIterationTask::Units::isComplete(int unit) const {
  return done_[unit].load(std::memory_order_acquire);
}

bool FilterIterationTask::Units::allClaimed() const {
  return next_.load(std::memory_order_relaxed) >= count;
}

int FilterIterationTask::Units::next() const { return next_.load(std::memory_order_relaxed); }

void FilterIterationTask::Units::reset() {
  next_.store(0, std::memory_order_relaxed);
  for (int k = 0; k < count; ++k) done_[k].store(false, std::memory_order_relaxed);
}

FilterIterationTask::FilterIterationTask(IterationSteps steps)
    : RowTask(kVerticalBands, kVerticalBands, 0),
      steps_(std::move(steps)),
      leading_(steps_.leads ? steps_.lanes.rows / 2 : 0, kRingRows / 2),
      trailing_(steps_.lanesOut ? steps_.lanes.rows : steps_.lanes.rows / 2,
                steps_.lanesOut ? kRingRows : steps_.lanes.rows / 2) {
  reset();
}

void FilterIterationTask::reset() {
  leading_.reset();
  trailing_.reset();
  for (int b = 0; b < kVerticalBands; ++b) {
    started_[b].store(false, std::memory_order_relaxed);
    upFrontier_[b].store(steps_.lanes.rows, std::memory_order_relaxed);
  }
  bandsUp_.store(0, std::memory_order_relaxed);
  if (steps_.prepare) steps_.prepare->reset();
  if (steps_.lanesOut) steps_.lanesOut->reset();
}

void FilterIterationTask::finish() {
  if (steps_.prepare) steps_.prepare->finish();
  if (steps_.lanesOut) steps_.lanesOut->finish();
}

void FilterIterationTask::processRow(int band) {
  started_[band].store(true, std::memory_order_relaxed);
  cv::Mat& lanes = steps_.lanes;
  cv::Mat& weights = steps_.verticalWeights;
  const int rows = lanes.rows;
  for (int r = 0; r < rows; ++r) {
    if (steps_.leads && r % 2 == 0) awaitLeadingPair(r / 2);
    if (r > 0) downPassRow(lanes, weights, r, band, steps_.squarings);
  }
  // Release: each frontier publishes the rows at and below it to the trailing work's workers.
  upFrontier_[band].store(rows - 1, std::memory_order_release);
  for (int r = rows - 2; r >= 0; --r) {
    upPassRow(lanes, weights, r, band, steps_.squarings);
    upFrontier_[band].store(r, std::memory_order_release);
  }
  runTrailing(bandsUp_.fetch_add(1, std::memory_order_relaxed) + 1 == kVerticalBands);
}

// Claims one pair ahead on the way, so that the leading work keeps ahead of the bands.
void FilterIterationTask::awaitLeadingPair(int pair) {
  int waits = 0;
  for (;;) {
    const int claimed = leading_.tryClaim(pair + kLeadPairs);
    if (claimed >= 0) {
      runLeadingPair(claimed);
      leading_.complete(claimed);
    }
    if (leading_.isComplete(pair)) return;
    if (claimed < 0) relax(waits);
  }
}

void FilterIterationTask::runLeadingPair(int pair) {
  if (steps_.prepare) {
    for (int r = 2 * pair; r < 2 * pair + 2; ++r) {
      if (r < steps_.prepare->rowCount) steps_.prepare->processRow(r);
    }
  }
  horizontalPassPair(steps_.lanes, steps_.horizontalWeights, pair, steps_.squarings);
}

int FilterIterationTask::trailingFirstRow(int unit) const {
  const int rows = steps_.lanes.rows;
  return steps_.lanesOut ? rows - 1 - unit : rows - 2 - 2 * unit;
}

// A pair of the horizontal pass overwrites its first row, which the upward pass reads for the row
// above: the pass must be past that one too. The lanes going out only read their row.
int FilterIterationTask::trailingWaitsFor(int unit) const {
  const int first = trailingFirstRow(unit);
  return steps_.lanesOut || first == 0 ? first : first - 1;
}

bool FilterIterationTask::passedByEveryBand(int row) const {
  for (const auto& frontier : upFrontier_) {
    if (frontier.load(std::memory_order_acquire) > row) return false;
  }
  return true;
}

bool FilterIterationTask::everyBandStarted() const {
  for (const auto& started : started_) {
    if (!started.load(std::memory_order_relaxed)) return false;
  }
  return true;
}

void FilterIterationTask::runTrailing(bool lastBand) {
  int waits = 0;
  while (!trailing_.allClaimed()) {
    const int next = trailing_.next();
    const int unit = next < trailing_.count && passedByEveryBand(trailingWaitsFor(next))
                         ? trailing_.tryClaim(next + 1)
                         : -1;
    if (unit >= 0) {
      const int row = trailingFirstRow(unit);
      if (steps_.lanesOut) {
        steps_.lanesOut->processRow(row);
      } else {
        horizontalPassPair(steps_.lanes, steps_.horizontalWeights, row / 2,
                           steps_.squarings + 1);
      }
      trailing_.complete(unit);
      continue;
    }
    // A band that has not started may need this worker (the pool has as many workers as there
    // are bands); the last band's worker finishes what is left.
    if (!lastBand && !everyBandStarted()) return;
    relax(waits);
  }
}

}  // namespace kvrn
