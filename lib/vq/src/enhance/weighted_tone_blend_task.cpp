/*
 * Blends tone curves into a luma and chroma frame under per-block weights, in one of two ways
 * chosen by firstRun. While it is set, reset builds the lookup tables, processRow does the work on
 * the CPU, and finish only stamps the timing and clears the flag. Afterwards reset and processRow
 * return at once and finish handles the whole frame through finishOnDspOrCpu. Only that later path
 * reads the reference planes, weightMap and chromaGainMode.
 */
#include "enhance/weighted_tone_blend_task.h"

#include <algorithm>

#include "common/lut_kernels.h"
#include "enhance/apply_blended_curve_blocks.h"
#include "enhance/block_kernels.h"
#include "enhance/blended_curve_rows.h"
#include "enhance/dsp/galdrin_corvid.h"
#include "enhance/work_buffers.h"

namespace kvrn {

// One task row is one row of baseImage. The window of 1 matches the scratch: weightRow and
// blockGainRow exist once, so two rows in flight would overwrite each other's weights.
WeightedToneBlendTask::WeightedToneBlendTask(const FinalStagePlanes& planes,
                                             const ToneBlendTables& tables,
                                             const cv::Mat& weightMap, uint8_t chromaGainMode,
                                             const FinalStageLinks& links)
    : RowTask(tables.baseImage.rows, 1, 0),
      planes(planes),
      tables(tables),
      weightMap(weightMap),
      chromaGainMode(chromaGainMode),
      links(links),
      curveTable(kKnotTableBytes),
      weightRow(tables.baseImage.cols),
      blockGainRow(tables.baseImage.cols) {}

void WeightedToneBlendTask::reset() {
  if (!firstRun) return;
  buildBlendedCurveRows(tables.contrastCurve->data(), tables.liftCurve->data(),
                        curveTable.data());
  compactLut256(tables.chromaGainCurve->data(), gainValues, gainSlopes);
  compactLut256(tables.rampCurve->data(), rampValues, rampSlopes);
  ++*links.cpuRuns;
}

void WeightedToneBlendTask::processRow(int row) {
  if (!firstRun) return;
  const cv::Mat &y = *planes.inY, &uv = *planes.inUV;
  cv::Mat &oy = *planes.outY, &ouv = *planes.outUV;
  // A block row covers 8 luma and 4 chroma rows. With 21 luma and 11 chroma rows, row 2 gets
  // chroma 8 to 10 and luma 16 to 20. The chroma count must be rounded up, because luma stops at
  // twice chromaEnd.
  const int chromaEnd = std::min(4 * row + 4, uv.rows);
  // An odd-height frame has a chroma row for its last luma row alone.
  const int lumaEnd = std::min(2 * chromaEnd, y.rows);
  const int blocks = tables.baseImage.cols;
  applyCompactLut(tables.baseImage.ptr<uint8_t>(row), blocks, rampValues, rampSlopes,
                  weightRow.data());
  for (int r = 8 * row; r < lumaEnd; ++r) {
    applyCompactLutMulti(y.ptr<uint8_t>(r), y.cols, weightRow.data(), curveTable.data(),
                         oy.ptr<uint8_t>(r));
  }
  // The gain is looked up from the ramped weight, not from the base value, so this must follow the
  // ramp lookup.
  applyCompactLut(weightRow.data(), blocks, gainValues, gainSlopes,
                  reinterpret_cast<uint8_t*>(blockGainRow.data()));
  for (int u = 4 * row; u < chromaEnd; ++u) {
    applyChromaGainPerBlock(uv.ptr<uint8_t>(u), 2 * uv.cols, blockGainRow.data(),
                            ouv.ptr<uint8_t>(u));
  }
}

void WeightedToneBlendTask::finish() {
  if (firstRun) {
    for (int stamp = 0; stamp < 3; ++stamp) links.timing->stamp(stamp);
    // Cleared only here, because processRow tests the flag for every row of the first run.
    firstRun = false;
    return;
  }
  const cv::Mat &y = *planes.inY, &uv = *planes.inUV, &ry = *planes.refY, &ruv = *planes.refUV,
                &oy = *planes.outY, &ouv = *planes.outUV;
  const cv::Mat &base = tables.baseImage, &w = weightMap;
  const uint8_t *contrast = tables.contrastCurve->data(), *lift = tables.liftCurve->data(),
                *gain = tables.chromaGainCurve->data(), *ramp = tables.rampCurve->data();
  const uint32_t width = y.cols, height = y.rows;
  // The callbacks are the DSP blend, the CPU blend and a plain copy of the input to the output.
  // They capture this function's locals by reference, so they must not outlive the call.
  finishOnDspOrCpu(
      links,
      [&](int32_t* reported) {
        return dspBlendWeighted(y.data, planeSpan(y), uv.data, planeSpan(uv), width, height,
                                y.step, uv.step, contrast, 256, lift, 256, gain, 256, ramp, 256,
                                base.data, planeSpan(base), base.step, ry.data, planeSpan(ry),
                                ruv.data, planeSpan(ruv), ry.step, ruv.step, w.data, planeSpan(w),
                                w.step, oy.data, planeSpan(oy), ouv.data, planeSpan(ouv), oy.step,
                                ouv.step, chromaGainMode, reported, links.dspContext);
      },
      [&] {
        return applyBlendedCurveBlocks(y.data, uv.data, width, height, y.step, uv.step, contrast,
                                       lift, gain, ramp, base.data, base.step, ry.data, ruv.data,
                                       ry.step, ruv.step, w.data, w.step, oy.data, ouv.data,
                                       oy.step, ouv.step, chromaGainMode, links.workBuffers);
      },
      [&] { copyInputPlanes(y, uv, *planes.outY, *planes.outUV); });
}

}  // namespace kvrn
