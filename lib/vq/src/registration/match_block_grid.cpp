/*
 * Sizes a grid over image A, then runs two linked row tasks: one maps A through the table into a
 * shared buffer, the other follows it one block row at a time. Each block's strongest corner is
 * found in the equalised buffer, projected into B and matched there on the original pixels.
 * Results go to arrays indexed by block, so block rows do not write each other's entries, and the
 * matched ones are packed into the output lists once the graph has run.
 */
#include "registration/match_block_grid.h"

#include <algorithm>
#include <cmath>

#include "common/lut_apply_task.h"
#include "common/task_graph.h"
#include "registration/detect_fast_corners.h"
#include "registration/match_block.h"

namespace kvrn {

namespace {

constexpr int kTargetBlocks = 2000;
constexpr int kFastBorder = 3;  // the detector's circle radius on each side
constexpr int kMinStreamedStep = 6;
// As the matcher's window this must not exceed kCornerSlots, or two block rows in flight could
// share a scratch slot.
constexpr int kRowWindow = 8;

// The remainder of the covered span becomes one narrower last block.
void splitSpan(int span, int step, int& count, int& last) {
  // A span of 634 at step 12 holds 52 whole blocks with 10 left over, giving count 53 and last 10.
  count = span / step;
  const int rest = span - count * step;
  if (rest > 0) {
    ++count;
    last = rest;
  } else {
    last = step;
  }
}

}  // namespace

BlockGrid computeBlockGrid(int rows, int cols, int minGridStep) {
  BlockGrid g;
  const int spanX = cols - 2 * kFastBorder, spanY = rows - 2 * kFastBorder;
  if (spanX <= 0 || spanY <= 0) {
    return g;
  }
  // For 640x480, sqrt(307200 / 2000) is about 12.4 and rounds to 12, which gives 53 x 40 blocks.
  // The product is taken in double so that large images do not overflow int.
  g.gridStep = static_cast<int>(
      std::sqrt(static_cast<double>(rows) * static_cast<double>(cols) / kTargetBlocks) + 0.5);
  g.gridStep = std::max({g.gridStep, minGridStep, kMinStreamedStep});
  splitSpan(spanX, g.gridStep, g.blocksX, g.lastBlockWidth);
  splitSpan(spanY, g.gridStep, g.blocksY, g.lastBlockHeight);
  return g;
}

BlockMatchTask::BlockMatchTask(RowTask& equaliser, const cv::Mat& equalised_,
                               const cv::Mat& imageA_, const cv::Mat& imageB_,
                               cv::Point2f* pointsA_, cv::Point2f* pointsB_, uint8_t* flags_,
                               cv::Size templateSize_, cv::Size searchSize_,
                               const cv::Mat& transform_, const BlockGrid& grid,
                               int cornerThreshold_, double minScore_)
    // Block row r reads equalised rows up to r * gridStep + gridStep + 5; two block rows beyond
    // its proportional position cover that because gridStep is at least 6.
    : RowTask(grid.blocksY, kRowWindow, 2),
      equalised(equalised_),
      imageA(imageA_),
      imageB(imageB_),
      pointsA(pointsA_),
      pointsB(pointsB_),
      flags(flags_),
      templateSize(templateSize_),
      searchSize(searchSize_),
      transform(transform_),
      gridStep(grid.gridStep),
      cornerThreshold(cornerThreshold_),
      minScore(minScore_),
      blocksX(grid.blocksX),
      blocksY(grid.blocksY),
      lastBlockWidth(grid.lastBlockWidth),
      lastBlockHeight(grid.lastBlockHeight),
      cornerSlots(kCornerSlots * kMaxCornersPerBlock * 2),
      scoreSlots(kCornerSlots * kMaxCornersPerBlock) {
  // Without this link a block row could read equalised rows that are not yet written.
  linkAfter(&equaliser);
  cv::Mat m;
  transform.convertTo(m, CV_64F);
  for (int i = 0; i < 9; ++i) {
    prediction_[i] = static_cast<float>(m.at<double>(i / 3, i % 3));
  }
}

BlockMatchTask::~BlockMatchTask() {
  equalised.release();
  imageA.release();
  imageB.release();
  transform.release();
}

void BlockMatchTask::processRow(int r) {
  const int top = r * gridStep;
  const int bh = r == blocksY - 1 ? lastBlockHeight : gridStep;
  // Block rows 3 and 11 both use slot 3, so the scratch lists hold only until the row eight
  // further on starts.
  const int slot = r % kCornerSlots;
  uint32_t* corners = &cornerSlots[slot * kMaxCornersPerBlock * 2];
  int32_t* scores = &scoreSlots[slot * kMaxCornersPerBlock];
  const float* h = prediction_;
  for (int c = 0; c < blocksX; ++c) {
    const int left = c * gridStep;
    const int bw = c == blocksX - 1 ? lastBlockWidth : gridStep;
    // When the list fills up, search again above the strongest score seen: each pass keeps only
    // stronger corners, so the loop ends on the window's strongest without a longer list.
    uint32_t threshold = static_cast<uint32_t>(std::max(cornerThreshold, 0));
    // Kept outside the loop so that a later pass finding nothing leaves the previous pass's
    // strongest corner in place.
    bool found = false;
    uint32_t cx = 0, cy = 0;
    for (;;) {
      uint32_t count = 0;
      // The patch adds the 3-pixel border on both sides, so a 12-pixel block passes 18.
      // Neighbouring patches overlap, but the corner positions they cover do not.
      detectFastCorners(equalised.ptr<uint8_t>(top) + left, static_cast<uint32_t>(bw + 6),
                        static_cast<uint32_t>(bh + 6), static_cast<uint32_t>(equalised.step[0]),
                        threshold, 0, corners, scores, static_cast<uint32_t>(maxCornersPerBlock),
                        &count);
      if (count == 0) {
        break;
      }
      uint32_t best = 0;
      for (uint32_t k = 1; k < count; ++k) {
        if (scores[k] > scores[best]) {
          best = k;
        }
      }
      found = true;
      cx = corners[2 * best];
      cy = corners[2 * best + 1];
      // Widened to 64 bits so that adding 1 to the largest score cannot overflow. A list that is
      // not full ends the search, and so does a threshold that would not rise, which would
      // otherwise repeat the same pass forever.
      const int64_t next = static_cast<int64_t>(scores[best]) + 1;
      if (count < static_cast<uint32_t>(maxCornersPerBlock) || next <= threshold) {
        break;
      }
      threshold = static_cast<uint32_t>(next);
    }
    if (!found) {
      continue;
    }
    const float x = static_cast<float>(left + static_cast<int>(cx));
    const float y = static_cast<float>(top + static_cast<int>(cy));
    // A w of 0 makes u and v infinite or NaN; matchBlock's rounding refuses such values and the
    // block stays unmatched.
    const float w = (h[6] * x + h[7] * y) + h[8];
    const float u = ((h[0] * x + h[1] * y) + h[2]) / w;
    const float v = ((h[3] * x + h[4] * y) + h[5]) / w;
    const int index = r * blocksX + c;
    flags[index] = matchBlock(imageA, imageB, {x, y}, {u, v}, minScore, pointsA[index],
                              pointsB[index], templateSize, searchSize)
                       ? 1
                       : 0;
  }
}

int matchBlockGrid(const cv::Mat& a, const cv::Mat& b, const cv::Mat& lut,
                   const cv::Mat& transform, int minGridStep, int cornerThreshold,
                   std::vector<cv::Point2f>& pointsA, std::vector<cv::Point2f>& pointsB,
                   cv::Size templateSize, cv::Size searchSize, double minScore) {
  // Cleared before the checks, so refused input does not leave an earlier call's pairs behind.
  pointsA.clear();
  pointsB.clear();
  const BlockGrid grid = computeBlockGrid(a.rows, a.cols, minGridStep);
  if (a.type() != CV_8UC1 || b.type() != CV_8UC1 || lut.type() != CV_8UC1 || lut.total() != 256 ||
      transform.rows != 3 || transform.cols != 3 || transform.channels() != 1 ||
      grid.blocksX == 0 || grid.blocksY == 0) {
    return 1;
  }
  cv::Mat equalised(a.size(), a.type());
  const size_t blocks = static_cast<size_t>(grid.blocksX) * grid.blocksY;
  std::vector<cv::Point2f> blockA(blocks), blockB(blocks);
  // One byte per block, 0 meaning unmatched, which also covers blocks without a corner. A
  // vector<bool> would pack neighbouring flags into shared words, which block rows running
  // together could not write independently.
  std::vector<uint8_t> flags(blocks, 0);

  // Each equalised row reads only its own source row: no margin.
  LutApplyTask equaliser(a.rows, kRowWindow, 0, a, equalised, lut);
  BlockMatchTask matcher(equaliser, equalised, a, b, blockA.data(), blockB.data(), flags.data(),
                         templateSize, searchSize, transform, grid, cornerThreshold, minScore);
  TaskGraph graph;
  graph.addTask(equaliser);
  graph.addTask(matcher);
  // The tasks hold raw pointers into the local vectors, so these must not be resized before this
  // call, and every row must be finished when it returns.
  runTaskGraph(graph);

  // Walking by block index makes the output order independent of the order in which block rows
  // finished.
  for (size_t i = 0; i < blocks; ++i) {
    if (flags[i]) {
      pointsA.push_back(blockA[i]);
      pointsB.push_back(blockB[i]);
    }
  }
  return 1;
}

}  // namespace kvrn
