// What an enhancement pipeline's run reports (EnhancePipeline::status).
#ifndef VQ_ENHANCE_PIPELINE_ENHANCE_STATUS_H
#define VQ_ENHANCE_PIPELINE_ENHANCE_STATUS_H

namespace kvrn {

constexpr int kEnhanceBuilt = 1;            // also: the DSP's readiness call failed (frame on CPU)
constexpr int kEnhanceDspAccepted = 0;      // the DSP took the frame
// No offload at build, the DSP busy, or any run after the first that the DSP did not take.
constexpr int kEnhanceDspUnavailable = -2;
constexpr int kEnhanceDspFailed = -3;       // the DSP method failed; the CPU did the frame instead
constexpr int kEnhanceNoWorkBuffers = -4;   // the final stage could not run: output = input copied
constexpr int kEnhanceBadPlanes = -5;       // run's planes do not fit the pipeline: nothing done

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_ENHANCE_STATUS_H
