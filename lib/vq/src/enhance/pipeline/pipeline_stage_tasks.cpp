/*
 * Carries out the pipeline's image steps as row tasks: reducing the luma plane, halving and
 * doubling between levels, blurring, blending by tone curves, smoothing and copying planes. The
 * constructors check types and sizes once, and the row methods then index without further checks.
 * Steps that need a whole image leave processRow empty and work in finish, which the pipeline
 * calls after the task's rows. Several tasks keep their scratch rows as members, so the rows of
 * one task must not be processed at the same time.
 */
#include "enhance/pipeline/pipeline_stage_tasks.h"

#include <utility>

#include <opencv2/imgproc.hpp>

#include "common/blend_kernels.h"
#include "common/lut_kernels.h"
#include "common/row_arith.h"
#include "common/row_resample.h"

namespace kvrn {
namespace {

cv::Mat scratchRow(int cols) { return cv::Mat(1, cols, CV_8UC1); }

void checkByteImage(const cv::Mat& m) { CV_Assert(m.type() == CV_8UC1); }

// A task that reduces its shared source by `reduction` into output, rowCount rows of it.
void checkReduction(const SharedMat& source, uint32_t reduction, const cv::Mat& output,
                    int rowCount) {
  CV_Assert(source && reduction >= 1);
  checkByteImage(*source);
  checkByteImage(output);
  CV_Assert(output.size() == ceilDivSize(source->size(), reduction));
  // Each processed row writes the output row of the same index, so a larger count would write past
  // the image.
  CV_Assert(rowCount <= output.rows);
}

// The zero kernel size makes OpenCV derive it from sigma, which must therefore be positive. The
// border mirrors the image without repeating the edge pixel.
void gaussianBlurReflected(const cv::Mat& src, cv::Mat& dst, float sigma) {
  const double s = static_cast<double>(sigma);
  cv::GaussianBlur(src, dst, cv::Size(0, 0), s, s, cv::BORDER_REFLECT_101);
}

}  // namespace

DecimateTask::DecimateTask(int rowCount, int window, int rowMargin, SharedMat source,
                           uint32_t factor, const cv::Mat& output)
    : RowTask(rowCount, window, rowMargin),
      source(std::move(source)),
      factor(factor),
      output(output) {
  // The parameter has already been moved from, so the check has to use the member.
  checkReduction(this->source, factor, output, rowCount);
}

void DecimateTask::processRow(int row) {
  const cv::Mat& s = *source;
  const int n = static_cast<int>(factor);
  // The source row stays in range because the output height is rounded up: 1081 rows by 8 give
  // 136, and the last reads row 135 * 8 = 1080.
  decimateRow(s.ptr<uint8_t>(row * n), s.cols, n, output.ptr<uint8_t>(row));
}

DecimateHalveTask::DecimateHalveTask(int rowCount, int window, int rowMargin, SharedMat source,
                                     uint32_t factor, const cv::Mat& output)
    : RowTask(rowCount, window, rowMargin),
      source(std::move(source)),
      factor(factor),
      output(output) {
  // Decimating by factor and then halving, each rounded up, gives the same size as one reduction
  // by 2 * factor: 1001 columns by 4 give 251, then 126, as 1001 by 8 does.
  checkReduction(this->source, 2 * factor, output, rowCount);
  const int decimatedCols = ceilDivSize(this->source->size(), factor).width;
  averaged = scratchRow(decimatedCols);
  firstDecimated = scratchRow(decimatedCols);
  secondDecimated = scratchRow(decimatedCols);
}

void DecimateHalveTask::processRow(int row) {
  const cv::Mat& s = *source;
  const int f = static_cast<int>(factor);
  const int first = 2 * row * f;
  int second = (2 * row + 1) * f;
  // When the second decimated row falls below the image, the one before the first replaces it,
  // mirroring at the edge. With 1081 rows and a factor of 4, row 135 has first 1080 and second
  // 1084, which becomes 1076. Row 0 has no earlier one and averages the first with itself.
  if (second >= s.rows) second = row == 0 ? first : (2 * row - 1) * f;
  const int m = averaged.cols;
  decimateRow(s.ptr<uint8_t>(first), s.cols, f, firstDecimated.ptr<uint8_t>());
  decimateRow(s.ptr<uint8_t>(second), s.cols, f, secondDecimated.ptr<uint8_t>());
  averageRowsU8(firstDecimated.ptr<uint8_t>(), secondDecimated.ptr<uint8_t>(), m,
                averaged.ptr<uint8_t>());
  halveRow(averaged.ptr<uint8_t>(), m, output.ptr<uint8_t>(row));
}

HalveTask::HalveTask(int rowCount, int window, int rowMargin, const cv::Mat& source,
                     const cv::Mat& output)
    : RowTask(rowCount, window, rowMargin),
      source(source),
      output(output),
      scratch(scratchRow(source.cols)) {
  checkByteImage(source);
  checkByteImage(output);
  CV_Assert(output.size() == ceilDivSize(source.size(), 2));
  CV_Assert(rowCount <= output.rows);
}

void HalveTask::processRow(int row) {
  const int first = 2 * row;
  int second = first + 1;
  // An odd height leaves the last row without a partner, so the row above it is used: of 5 rows,
  // row 4 pairs with row 3. A single row pairs with itself.
  if (second >= source.rows) second = source.rows == 1 ? first : source.rows - 2;
  averageRowsU8(source.ptr<uint8_t>(first), source.ptr<uint8_t>(second), source.cols,
                scratch.ptr<uint8_t>());
  halveRow(scratch.ptr<uint8_t>(), source.cols, output.ptr<uint8_t>(row));
}

DoubleTask::DoubleTask(int rowCount, int window, int rowMargin, const cv::Mat& source,
                       const cv::Mat& output)
    : RowTask(rowCount, window, rowMargin),
      source(source),
      output(output),
      scratch(scratchRow(source.cols)) {
  checkByteImage(source);
  checkByteImage(output);
  // Each output column pair and row pair comes from one source column and row.
  CV_Assert(ceilDivSize(output.size(), 2) == source.size());
  // Rows are counted in the source here, since each one produces up to two output rows.
  CV_Assert(rowCount <= source.rows);
}

// An even output row is the source row widened, and the odd one after it is the widened average of
// that row and its neighbour.
void DoubleTask::processRow(int row) {
  const int width = output.cols;
  doubleRow(source.ptr<uint8_t>(row), width, output.ptr<uint8_t>(2 * row));
  // An odd output height has no row for the second half: with 5 output rows, source row 2 writes
  // row 4 and stops.
  if (2 * row + 1 >= output.rows) return;
  int other = row + 1;
  // The last source row has nothing below it and averages with the row above, or with itself when
  // it is the only one.
  if (other >= source.rows) other = source.rows == 1 ? row : row - 1;
  averageRowsU8(source.ptr<uint8_t>(row), source.ptr<uint8_t>(other), source.cols,
                scratch.ptr<uint8_t>());
  doubleRow(scratch.ptr<uint8_t>(), width, output.ptr<uint8_t>(2 * row + 1));
}

BaseBlurTask::BaseBlurTask(int rowCount, int window, int rowMargin, const cv::Mat& level,
                           float sigma, const cv::Mat& output)
    : RowTask(rowCount, window, rowMargin), level(level), sigma(sigma), output(output) {
  checkByteImage(level);
  checkByteImage(output);
  // Same size, so that the blur writes into the image the next stage reads.
  CV_Assert(output.size() == level.size());
}

void BaseBlurTask::processRow(int) {}

// The blur reads neighbours in both directions, so it handles the whole level in one call instead
// of going row by row.
void BaseBlurTask::finish() { gaussianBlurReflected(level, output, sigma); }

WeightBlurTask::WeightBlurTask(int rowCount, int window, int rowMargin, const cv::Mat& level,
                               const cv::Mat& table, float sigma, const cv::Mat& output)
    : RowTask(rowCount, window, rowMargin),
      level(level),
      table(table),
      sigma(sigma),
      output(output),
      scratch(level.size(), CV_8UC1) {
  checkByteImage(level);
  checkByteImage(output);
  // The lookup needs an entry for every byte value, held in one unbroken run.
  CV_Assert(table.type() == CV_8UC1 && table.total() == 256 && table.isContinuous());
  CV_Assert(output.size() == level.size());
}

void WeightBlurTask::processRow(int) {}

void WeightBlurTask::finish() {
  // The mapped level goes to scratch because the level itself must stay intact: level 0 is read
  // again for the difference map.
  cv::LUT(level, table, scratch);
  gaussianBlurReflected(scratch, output, sigma);
}

LutBlendTask::LutBlendTask(int rowCount, int window, int rowMargin, const cv::Mat& source,
                           SharedBuffer256 contrastCurve, SharedBuffer256 liftCurve,
                           SharedBuffer256 rampCurve, const cv::Mat& baseImage,
                           const cv::Mat& output)
    : RowTask(rowCount, window, rowMargin),
      source(source),
      contrastCurve(std::move(contrastCurve)),
      liftCurve(std::move(liftCurve)),
      rampCurve(std::move(rampCurve)),
      baseImage(baseImage),
      output(output),
      weightRow(scratchRow(source.cols)),
      contrastRow(scratchRow(source.cols)),
      liftRow(scratchRow(source.cols)) {
  CV_Assert(this->contrastCurve && this->liftCurve && this->rampCurve);
  checkByteImage(source);
  checkByteImage(baseImage);
  checkByteImage(output);
  CV_Assert(baseImage.size() == source.size() && output.size() == source.size());
  CV_Assert(rowCount <= source.rows);
}

// Condenses the three curves into the knots that processRow reads, so this must come before the
// first row. A later change to a curve has no effect until the next reset.
void LutBlendTask::reset() {
  compactLut256(contrastCurve->data(), contrastKnots.values, contrastKnots.slopes);
  compactLut256(liftCurve->data(), liftKnots.values, liftKnots.slopes);
  compactLut256(rampCurve->data(), rampKnots.values, rampKnots.slopes);
}

void LutBlendTask::processRow(int row) {
  const int n = source.cols;
  uint8_t* w = weightRow.ptr<uint8_t>();
  uint8_t* p = contrastRow.ptr<uint8_t>();
  uint8_t* q = liftRow.ptr<uint8_t>();
  // The base image, passed through the ramp, gives each pixel its own weight for mixing the
  // contrast and lift versions of the same source row.
  applyCompactLut(baseImage.ptr<uint8_t>(row), n, rampKnots.values, rampKnots.slopes, w);
  applyCompactLut(source.ptr<uint8_t>(row), n, contrastKnots.values, contrastKnots.slopes, p);
  applyCompactLut(source.ptr<uint8_t>(row), n, liftKnots.values, liftKnots.slopes, q);
  lerpRowPerPixel(p, q, n, w, output.ptr<uint8_t>(row));
}

Smooth3Task::Smooth3Task(int rowCount, int window, int rowMargin, const cv::Mat& map)
    : RowTask(rowCount, window, rowMargin), map(map), scratch(scratchRow(map.cols)) {
  checkByteImage(map);
  CV_Assert(rowCount <= map.rows);
}

// Smooths the map in place, so rows must go in ascending order: the row above already holds its
// smoothed values while the row below is still unsmoothed. Another order would change the result.
void Smooth3Task::processRow(int row) {
  const int rows = map.rows;
  const int above = row > 0 ? row - 1 : (rows > 1 ? 1 : 0);
  // Past the bottom the index mirrors: for row 9 of 10 it is 20 - 9 - 3 = 8, the same row as
  // above. A single row serves as its own neighbours.
  const int below = row + 1 < rows ? row + 1 : (rows > 1 ? 2 * rows - row - 3 : 0);
  blend3U8(kernel, map.ptr<uint8_t>(above), map.ptr<uint8_t>(row), map.ptr<uint8_t>(below),
           map.cols, scratch.ptr<uint8_t>());
  // The vertical pass went to scratch so that this horizontal pass can overwrite the map row
  // without reading values it has just written.
  filter3TapU8(kernel, scratch.ptr<uint8_t>(), map.cols, map.ptr<uint8_t>(row));
}

PlaneCopyTask::PlaneCopyTask(int rowCount, int window, int rowMargin, SharedMat inY,
                             SharedMat inUV, SharedMat outY, SharedMat outUV)
    : RowTask(rowCount, window, rowMargin),
      inY(std::move(inY)),
      inUV(std::move(inUV)),
      outY(std::move(outY)),
      outUV(std::move(outUV)) {
  CV_Assert(this->inY && this->inUV && this->outY && this->outUV);
}

void PlaneCopyTask::processRow(int) {}

// copyTo returns at once when source and destination share their data (the in-place run).
void PlaneCopyTask::finish() {
  // The outputs must already match the inputs in size and type for the copy to land in the
  // caller's memory; run checks this before any stage starts.
  inY->copyTo(*outY);
  inUV->copyTo(*outUV);
}

}  // namespace kvrn
