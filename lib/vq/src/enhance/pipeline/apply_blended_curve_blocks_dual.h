// The tone blend of the pipeline's last stage on the CPU: each 8x8 luma block mapped by its own
// curve, blended between the contrast and the lift curve by the ramp of its base-image pixel,
// and its chroma scaled with it.
#ifndef VQ_ENHANCE_PIPELINE_APPLY_BLENDED_CURVE_BLOCKS_DUAL_H
#define VQ_ENHANCE_PIPELINE_APPLY_BLENDED_CURVE_BLOCKS_DUAL_H

#include <cstdint>

namespace kvrn {

// srcY/outY: width x height luma; srcUV/outUV: height / 2 rows of width & ~1 bytes (V, U pairs);
// baseImage: one byte per block, ceil(height / 8) rows of ceil(width / 8). The four curves hold
// 256 bytes each. With chromaGainMode non-zero every pair is scaled by the ratio of its luma
// pixel's curve output to its input (looked up in srcY, so in the mapped luma when run in place);
// with 0 every block's chroma by chromaGainCurve at the block's weight. Output planes may be the
// source planes.
//
// Returns 1, or 0 without writing anything when workBuffers is 0 or its set is narrower than
// width.
int applyBlendedCurveBlocksDual(const uint8_t* srcY, const uint8_t* srcUV, uint32_t width,
                                uint32_t height, uint32_t srcYStride, uint32_t srcUVStride,
                                const uint8_t* contrastCurve, const uint8_t* liftCurve,
                                const uint8_t* chromaGainCurve, const uint8_t* rampCurve,
                                const uint8_t* baseImage, uint32_t baseStride, uint8_t* outY,
                                uint8_t* outUV, uint32_t outYStride, uint32_t outUVStride,
                                uint8_t chromaGainMode, uint64_t workBuffers);

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_APPLY_BLENDED_CURVE_BLOCKS_DUAL_H
