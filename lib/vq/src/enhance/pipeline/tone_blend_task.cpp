/*
 * The rows do nothing; finish handles the frame in one go by giving finishOnDspOrCpu three
 * callables: the DSP blend, the CPU blend and a plain copy of the input planes. Both blends get
 * the same images, curves and chroma gain mode.
 */
#include "enhance/pipeline/tone_blend_task.h"

#include "enhance/pipeline/apply_blended_curve_blocks_dual.h"
#include "enhance/dsp/galdrin_corvid.h"

namespace kvrn {

// The base image must already have its size here, since its height fixes the row count.
ToneBlendTask::ToneBlendTask(const FinalStagePlanes& planes, const ToneBlendTables& tables,
                             uint8_t chromaGainMode, const FinalStageLinks& links)
    : RowTask(tables.baseImage.rows, 1, 0),
      planes(planes),
      tables(tables),
      chromaGainMode(chromaGainMode),
      links(links) {}

void ToneBlendTask::processRow(int) {}

void ToneBlendTask::finish() {
  // The shared planes are dereferenced on every run, so images assigned to them since construction
  // are the ones used. All four must be set by then, as must the four curves.
  const cv::Mat &y = *planes.inY, &uv = *planes.inUV, &oy = *planes.outY, &ouv = *planes.outUV;
  const cv::Mat& base = tables.baseImage;
  const uint8_t *contrast = tables.contrastCurve->data(), *lift = tables.liftCurve->data(),
                *gain = tables.chromaGainCurve->data(), *ramp = tables.rampCurve->data();
  // Width and height are those of the luma plane; chroma is described only by its step and, for
  // the DSP, its span.
  const uint32_t width = y.cols, height = y.rows;
  finishOnDspOrCpu(
      links,
      [&](int32_t* reported) {
        return dspToneBlend(y.data, planeSpan(y), uv.data, planeSpan(uv), width, height, y.step,
                            uv.step, contrast, 256, lift, 256, gain, 256, ramp, 256, base.data,
                            planeSpan(base), base.step, oy.data, planeSpan(oy), ouv.data,
                            planeSpan(ouv), oy.step, ouv.step, chromaGainMode, reported,
                            links.dspContext);
      },
      [&] {
        return applyBlendedCurveBlocksDual(y.data, uv.data, width, height, y.step, uv.step,
                                           contrast, lift, gain, ramp, base.data, base.step,
                                           oy.data, ouv.data, oy.step, ouv.step, chromaGainMode,
                                           links.workBuffers);
      },
      [&] { copyInputPlanes(y, uv, *planes.outY, *planes.outUV); });
}

}  // namespace kvrn
