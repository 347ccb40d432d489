// Point correspondences between two images from a grid of blocks: the strongest FAST corner of
// each block of A, searched for in B around the position a transform predicts.
#ifndef VQ_REGISTRATION_MATCH_BLOCK_GRID_H
#define VQ_REGISTRATION_MATCH_BLOCK_GRID_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "common/row_task.h"

namespace kvrn {

struct BlockGrid {
  int gridStep = 0;
  int blocksX = 0;
  int blocksY = 0;
  int lastBlockWidth = 0;
  int lastBlockHeight = 0;
};

// About 2000 blocks over the image less the corner detector's 3-pixel border, never closer than
// minGridStep (nor 6, which the streaming of equalised rows needs). No blocks (all zero counts)
// when the image is 6 pixels or less in either direction.
BlockGrid computeBlockGrid(int rows, int cols, int minGridStep);

// Replaces pointsA and pointsB with one pair per matched block, in block order. lut is A's
// equalisation table (1x256 8-bit); the corners come from A mapped through it. transform (3x3,
// A to B) predicts each corner in B. Always returns 1; the lists are empty when the images are
// not 8-bit one-channel, the table or the transform has the wrong shape, or nothing matched.
int matchBlockGrid(const cv::Mat& a, const cv::Mat& b, const cv::Mat& lut,
                   const cv::Mat& transform, int minGridStep, int cornerThreshold,
                   std::vector<cv::Point2f>& pointsA, std::vector<cv::Point2f>& pointsB,
                   cv::Size templateSize, cv::Size searchSize, double minScore);

// The blocks of one block row per item, as soon as the equalised rows they read are done.
class BlockMatchTask : public RowTask {
 public:
  static constexpr int kCornerSlots = 8;  // block rows in flight at most (the window)
  static constexpr int kMaxCornersPerBlock = 64;

  BlockMatchTask(RowTask& equaliser, const cv::Mat& equalised, const cv::Mat& imageA,
                 const cv::Mat& imageB, cv::Point2f* pointsA, cv::Point2f* pointsB,
                 uint8_t* flags, cv::Size templateSize, cv::Size searchSize,
                 const cv::Mat& transform, const BlockGrid& grid, int cornerThreshold,
                 double minScore);
  ~BlockMatchTask() override;

  void processRow(int blockRow) override;

  cv::Mat equalised;
  cv::Mat imageA;
  cv::Mat imageB;
  cv::Point2f* pointsA;
  cv::Point2f* pointsB;
  uint8_t* flags;
  cv::Size templateSize;
  cv::Size searchSize;
  cv::Mat transform;
  int gridStep;
  int cornerThreshold;
  int maxCornersPerBlock = kMaxCornersPerBlock;
  double minScore;
  int blocksX, blocksY, lastBlockWidth, lastBlockHeight;
  std::vector<uint32_t> cornerSlots;  // slot r mod 8 serves block row r: 64 (x, y) pairs
  std::vector<int32_t> scoreSlots;

 private:
  float prediction_[9];
};

}  // namespace kvrn

#endif  // VQ_REGISTRATION_MATCH_BLOCK_GRID_H
