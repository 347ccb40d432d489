// The weighted tone blend of the pipeline's temporal last stage on the CPU: the block tone blend
// with per-block chroma gains, then blended toward a reference pair of planes by a block weight
// map.
#ifndef VQ_ENHANCE_PIPELINE_APPLY_BLENDED_CURVE_BLOCKS_H
#define VQ_ENHANCE_PIPELINE_APPLY_BLENDED_CURVE_BLOCKS_H

#include <cstdint>

namespace kvrn {

// As applyBlendedCurveBlocksDual with chromaGainMode 0 (the mode argument is not read); each
// mapped row m then becomes m + (((ref - m) * D + 128) >> 8) with D the byte of its block in
// weightMap (same grid as baseImage): weight 0 keeps the tone-mapped planes, 255 takes (nearly)
// the reference. Returns 1, or 0 without writing when workBuffers is 0 or too narrow for width.
int applyBlendedCurveBlocks(const uint8_t* srcY, const uint8_t* srcUV, uint32_t width,
                            uint32_t height, uint32_t srcYStride, uint32_t srcUVStride,
                            const uint8_t* contrastCurve, const uint8_t* liftCurve,
                            const uint8_t* chromaGainCurve, const uint8_t* rampCurve,
                            const uint8_t* baseImage, uint32_t baseStride, const uint8_t* refY,
                            const uint8_t* refUV, uint32_t refYStride, uint32_t refUVStride,
                            const uint8_t* weightMap, uint32_t weightStride, uint8_t* outY,
                            uint8_t* outUV, uint32_t outYStride, uint32_t outUVStride,
                            uint8_t chromaGainMode, uint64_t workBuffers);

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_APPLY_BLENDED_CURVE_BLOCKS_H
