// What the three final stages share: the choice between the DSP and the CPU for a frame, and what
// they report into their pipeline.
#ifndef VQ_ENHANCE_PIPELINE_FINAL_STAGE_H
#define VQ_ENHANCE_PIPELINE_FINAL_STAGE_H

#include <cstdint>

#include <opencv2/core.hpp>

#include "enhance/pipeline/enhance_status.h"
#include "enhance/pipeline/pipeline_buffers.h"
#include "enhance/pipeline/stage_timing.h"

namespace kvrn {

// The pipeline's planes, shared so that a stage sees what run assigned; the reference planes are
// read only by the temporal stages.
struct FinalStagePlanes {
  SharedMat inY;
  SharedMat inUV;
  SharedMat refY;
  SharedMat refUV;
  SharedMat outY;
  SharedMat outUV;
};

// What the tone blends map by: the four tables and the base image, one byte per 8x8 luma block.
struct ToneBlendTables {
  SharedBuffer256 contrastCurve;
  SharedBuffer256 liftCurve;
  SharedBuffer256 chromaGainCurve;
  SharedBuffer256 rampCurve;
  cv::Mat baseImage;
};

// Copies of the offload switch and the handles taken when the stage was built, and the pipeline
// fields the stage reports into.
struct FinalStageLinks {
  bool useDsp = false;
  uint64_t workBuffers = 0;
  uint64_t dspContext = 0;
  int32_t* status = nullptr;
  uint32_t* cpuRuns = nullptr;
  uint32_t* dspRuns = nullptr;
  StageTiming* timing = nullptr;
};

// The DSP's per-frame readiness as a status: kEnhanceDspAccepted (and *ready) when it takes the
// frame, kEnhanceDspUnavailable when it is busy, kEnhanceBuilt for any other answer.
int prepareDspFrame(bool* ready);

// The bytes a plane spans from its first byte to the end of its last row: the length the DSP
// methods take for it.
uint32_t planeSpan(const cv::Mat& plane);

// outY := inY and outUV := inUV in the output planes' memory; nothing where they share it.
void copyInputPlanes(const cv::Mat& inY, const cv::Mat& inUV, cv::Mat& outY, cv::Mat& outUV);

// The frame's work, one way or the other:
//   dsp(int32_t* reported) -> the DSP method's result, 0 on success;
//   cpu() -> the CPU twin's result, 0 when it had no work buffers and wrote nothing;
//   copy() -> the output planes made a copy of the input planes.
// A failed DSP method sets kEnhanceDspFailed and the CPU does the frame; a CPU twin without work
// buffers leaves the output an unenhanced copy and sets kEnhanceNoWorkBuffers. Only the path the
// stage chose is counted (a failed DSP call counts as a DSP run).
template <typename Dsp, typename Cpu, typename Copy>
void finishOnDspOrCpu(const FinalStageLinks& links, Dsp dsp, Cpu cpu, Copy copy) {
  links.timing->stamp(0);
  bool ready = false;
  if (links.useDsp) *links.status = prepareDspFrame(&ready);
  links.timing->stamp(1);
  bool onCpu = !ready;
  if (ready) {
    if (dsp(&links.timing->dspReported) != 0) {
      *links.status = kEnhanceDspFailed;
      onCpu = true;
    }
    ++*links.dspRuns;
  } else {
    ++*links.cpuRuns;
  }
  if (onCpu && cpu() == 0) {
    copy();
    *links.status = kEnhanceNoWorkBuffers;
  }
  links.timing->stamp(2);
}

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_FINAL_STAGE_H
