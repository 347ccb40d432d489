/*
 * Tone-blends a frame in one of two ways, chosen by firstRun. While the flag is set, reset
 * prepares the curve tables, processRow writes one block row of luma and chroma at a time, and
 * finish only records the timing and clears the flag. After that reset and processRow return at
 * once, and finish hands the whole frame, with the reference planes and the weight map, to the DSP
 * or the CPU. The calls must therefore come in the order reset, rows, finish.
 */
#include "enhance/pipeline/weighted_tone_blend_task.h"

#include "enhance/pipeline/apply_blended_curve_blocks.h"
#include "enhance/pipeline/block_kernels.h"
#include "enhance/pipeline/blended_curve_rows.h"
#include "enhance/dsp/galdrin_corvid.h"
#include "enhance/pipeline/work_buffers.h"

namespace kvrn {

// One task row per base-image row. The window of 1 keeps a single row in flight, which is why one
// weightRow and one blockGainRow, each with an entry per block column, are enough.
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
  // Only the rows use these prepared tables; on later runs finish passes the plain 256-byte curves
  // instead.
  if (!firstRun) return;
  buildBlendedCurveRows(tables.contrastCurve->data(), tables.liftCurve->data(),
                        curveTable.data());
  gainCurve.emplace(tables.chromaGainCurve->data());
  rampCurve.emplace(tables.rampCurve->data());
  ++*links.cpuRuns;
}

// The walk of the CPU twins, so that the first run covers the rows and pairs later runs do, with
// the same limit on the chroma gains.
void WeightedToneBlendTask::processRow(int row) {
  if (!firstRun) return;
  const cv::Mat &y = *planes.inY, &uv = *planes.inUV;
  cv::Mat &oy = *planes.outY, &ouv = *planes.outUV;
  const BlockRowSpan span = blockRowSpan(row, y.rows);
  if (span.empty()) return;
  const uint32_t blocks = tables.baseImage.cols;
  // Has to come first: both the luma mapping and the chroma gains below read weightRow.
  blockWeights(tables.baseImage.ptr<uint8_t>(row), blocks, *rampCurve, weightRow.data());
  mapBlockRowLuma(y.ptr<uint8_t>(span.lumaBegin), y.step, y.cols, span, weightRow.data(),
                  curveTable.data(), oy.ptr<uint8_t>(span.lumaBegin), oy.step);
  blockGains(weightRow.data(), blocks, *gainCurve, blockGainRow.data());
  // The gains are worked out once per block row and reused for each of its chroma rows.
  for (uint32_t u = span.chromaBegin; u < span.chromaEnd; ++u) {
    applyChromaGainPerBlock(uv.ptr<uint8_t>(u), chromaRowBytes(y.cols), blockGainRow.data(),
                            ouv.ptr<uint8_t>(u));
  }
}

void WeightedToneBlendTask::finish() {
  if (firstRun) {
    // This run bypasses finishOnDspOrCpu, so stamps 0, 1 and 2 are all set here, one right after
    // the other.
    for (int stamp = 0; stamp < 3; ++stamp) links.timing->stamp(stamp);
    // Cleared only after the rows have run, because reset and processRow test it; clearing it
    // sooner would leave the output unwritten.
    firstRun = false;
    return;
  }
  const cv::Mat &y = *planes.inY, &uv = *planes.inUV, &ry = *planes.refY, &ruv = *planes.refUV,
                &oy = *planes.outY, &ouv = *planes.outUV;
  const cv::Mat &base = tables.baseImage, &w = weightMap;
  const uint8_t *contrast = tables.contrastCurve->data(), *lift = tables.liftCurve->data(),
                *gain = tables.chromaGainCurve->data(), *ramp = tables.rampCurve->data();
  const uint32_t width = y.cols, height = y.rows;
  // Takes three callables: the blend on the DSP, the same blend on the CPU, and a plain copy of
  // the input planes to the output.
  finishOnDspOrCpu(
      links,
      [&](int32_t* reported) {
        // Each plane goes with its byte span and each curve with its length, 256; the CPU call
        // takes pointers and strides alone, plus the work buffers.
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
