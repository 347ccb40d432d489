// The row tasks that make up the enhancement pipeline's stages, apart from the temporal
// difference and the final tone and block blends: the image pyramid (decimation, halving,
// doubling), the Gaussian blurs of the base image and the weight map, the tone curves on the
// 1/8 image, the 3x3 smoothing of the difference map and the plane copy.
//
// The pipeline runs every task on its own thread: reset, then each row in order, then finish.
// Constructors take the base fields, which the stage builders choose, and check them against the
// images so that no row can reach outside them. Images are CV_8UC1 (chroma planes CV_8UC2); a
// shared plane is the pipeline's own cv::Mat object, so the task sees what each run assigns to
// it, and must keep the size it had at construction.
#ifndef VQ_ENHANCE_PIPELINE_PIPELINE_STAGE_TASKS_H
#define VQ_ENHANCE_PIPELINE_PIPELINE_STAGE_TASKS_H

#include <cstdint>

#include <opencv2/core.hpp>

#include "common/row_task.h"
#include "enhance/pipeline/pipeline_buffers.h"

namespace kvrn {

// Output row i := pixels 0, n, 2n, ... of source row i n. Output ceil(source size / n).
class DecimateTask : public RowTask {
 public:
  DecimateTask(int rowCount, int window, int rowMargin, SharedMat source, uint32_t factor,
               const cv::Mat& output);
  void processRow(int row) override;

  SharedMat source;
  uint32_t factor;
  cv::Mat output;
};

// The 1/8 reduction on decimated data: every f-th pixel of source rows 2i f and (2i + 1) f (the
// row 2 f above when that one is past the bottom), the two rows averaged, then the pairs halved.
// Output ceil(source size / 2f); only a quarter of the source rows is read for f = 4.
class DecimateHalveTask : public RowTask {
 public:
  DecimateHalveTask(int rowCount, int window, int rowMargin, SharedMat source, uint32_t factor,
                    const cv::Mat& output);
  void processRow(int row) override;

  SharedMat source;
  uint32_t factor;
  cv::Mat output;
  cv::Mat averaged;              // 1 x ceil(source cols / f)
  cv::Mat firstDecimated, secondDecimated;
};

// 2x2 halving: source rows 2i and 2i + 1 (the row above on an odd last row) averaged, then the
// pairs. Output ceil(source size / 2).
class HalveTask : public RowTask {
 public:
  HalveTask(int rowCount, int window, int rowMargin, const cv::Mat& source, const cv::Mat& output);
  void processRow(int row) override;

  cv::Mat source;
  cv::Mat output;
  cv::Mat scratch;  // 1 x source cols
};

// 2x linear upsampling of source row i into output rows 2i and 2i + 1 (the second from the mean
// with the next source row, or the one above for the last). The output is at most twice the
// source, with ceil(output size / 2) = source size.
class DoubleTask : public RowTask {
 public:
  DoubleTask(int rowCount, int window, int rowMargin, const cv::Mat& source, const cv::Mat& output);
  void processRow(int row) override;

  cv::Mat source;
  cv::Mat output;
  cv::Mat scratch;  // 1 x source cols
};

// On finish: output := the level blurred with a Gaussian of sigma (kernel size from sigma,
// borders reflected without repeating the edge).
class BaseBlurTask : public RowTask {
 public:
  BaseBlurTask(int rowCount, int window, int rowMargin, const cv::Mat& level, float sigma,
               const cv::Mat& output);
  void processRow(int row) override;
  void finish() override;

  cv::Mat level;
  float sigma;
  cv::Mat output;
};

// On finish: the level mapped through a 1 x 256 table, then blurred as in BaseBlurTask.
class WeightBlurTask : public RowTask {
 public:
  WeightBlurTask(int rowCount, int window, int rowMargin, const cv::Mat& level,
                 const cv::Mat& table, float sigma, const cv::Mat& output);
  void processRow(int row) override;
  void finish() override;

  cv::Mat level;
  cv::Mat table;
  float sigma;
  cv::Mat output;
  cv::Mat scratch;  // level size
};

// The per-pixel tone blend on the 1/8 image X: contrast and lift curves of X's pixel, blended by
// the ramp of the base image's pixel: q + (((p - q) w + 128) >> 8). The curves are compacted to
// knots on every run (reset), so a run sees their current contents.
class LutBlendTask : public RowTask {
 public:
  LutBlendTask(int rowCount, int window, int rowMargin, const cv::Mat& source,
               SharedBuffer256 contrastCurve, SharedBuffer256 liftCurve,
               SharedBuffer256 rampCurve, const cv::Mat& baseImage, const cv::Mat& output);
  void processRow(int row) override;
  void reset() override;

  cv::Mat source;
  SharedBuffer256 contrastCurve, liftCurve, rampCurve;
  cv::Mat baseImage;
  cv::Mat output;
  struct Knots {
    uint8_t values[32];
    int8_t slopes[32];
  };
  Knots contrastKnots{}, liftKnots{}, rampKnots{};
  cv::Mat weightRow, contrastRow, liftRow;  // 1 x source cols each
};

// (64, 128, 64) smoothing of a map in place, vertically then horizontally, rows in increasing
// order: the row above has already been smoothed when row i reads it, the row below has not, so
// an impulse spreads further down than up. Borders reflect without repeating the edge.
class Smooth3Task : public RowTask {
 public:
  Smooth3Task(int rowCount, int window, int rowMargin, const cv::Mat& map);
  void processRow(int row) override;

  cv::Mat map;
  uint8_t kernel[3] = {64, 128, 64};
  cv::Mat scratch;  // 1 x map cols
};

// On finish: inY copied into outY, then inUV into outUV; nothing where they share their data.
class PlaneCopyTask : public RowTask {
 public:
  PlaneCopyTask(int rowCount, int window, int rowMargin, SharedMat inY, SharedMat inUV,
                SharedMat outY, SharedMat outUV);
  void processRow(int row) override;
  void finish() override;

  SharedMat inY, inUV, outY, outUV;
};

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_PIPELINE_STAGE_TASKS_H
