/*
 * Does its whole work in finish, while processRow stays empty. The first finish copies the input
 * planes out; later ones hand finishOnDspOrCpu three callbacks over the same planes: a DSP blend,
 * a CPU blend and a plain copy.
 */
#include "enhance/pipeline/block_blend_task.h"

#include "enhance/pipeline/blend_planes_by_block_weights.h"
#include "enhance/dsp/galdrin_corvid.h"

namespace kvrn {

// The plane pointers are followed anew in each finish, so their Mats must outlive the task; the
// weightMap member shares its pixels with the caller's Mat.
BlockBlendTask::BlockBlendTask(const FinalStagePlanes& planes, const cv::Mat& weightMap,
                               const FinalStageLinks& links)
    : RowTask(weightMap.rows, 1, 0), planes(planes), weightMap(weightMap), links(links) {}

void BlockBlendTask::processRow(int) {}

void BlockBlendTask::finish() {
  const cv::Mat &y = *planes.inY, &uv = *planes.inUV, &ry = *planes.refY, &ruv = *planes.refUV,
                &oy = *planes.outY, &ouv = *planes.outUV, &w = weightMap;
  // Stamps 0 and 1 come together before the copy, so its time falls between 1 and 2. The run
  // counts as a CPU run, and clearing the flag sends later calls to the blend.
  if (firstRun) {
    links.timing->stamp(0);
    links.timing->stamp(1);
    copyInputPlanes(y, uv, *planes.outY, *planes.outUV);
    ++*links.cpuRuns;
    firstRun = false;
    links.timing->stamp(2);
    return;
  }
  const uint32_t width = y.cols, height = y.rows;
  finishOnDspOrCpu(
      links,
      [&](int32_t* reported) {
        return dspBlendBlocks(y.data, planeSpan(y), uv.data, planeSpan(uv), width, height,
                              y.step, uv.step, ry.data, planeSpan(ry), ruv.data, planeSpan(ruv),
                              ry.step, ruv.step, w.data, planeSpan(w), w.step, oy.data,
                              planeSpan(oy), ouv.data, planeSpan(ouv), oy.step, ouv.step,
                              reported, links.dspContext);
      },
      [&] {
        // Gives 0 and writes nothing when links.workBuffers is 0, although the blend needs no
        // scratch rows.
        return blendPlanesByBlockWeights(y.data, uv.data, width, height, y.step, uv.step, ry.data,
                                         ruv.data, ry.step, ruv.step, w.data, w.step, oy.data,
                                         ouv.data, oy.step, ouv.step, links.workBuffers);
      },
      [&] { copyInputPlanes(y, uv, *planes.outY, *planes.outUV); });
}

}  // namespace kvrn
