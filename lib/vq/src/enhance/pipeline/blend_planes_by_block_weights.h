// The block blend of the pipeline's temporal last stage on the CPU: two NV21 frames mixed by one
// weight per 8x8 luma block.
#ifndef VQ_ENHANCE_PIPELINE_BLEND_PLANES_BY_BLOCK_WEIGHTS_H
#define VQ_ENHANCE_PIPELINE_BLEND_PLANES_BY_BLOCK_WEIGHTS_H

#include <cstdint>

namespace kvrn {

// out = first + (((second - first) * D + 128) >> 8) on every luma row and chroma row (height / 2
// rows of width & ~1 bytes), D the block's byte in weightMap (ceil(height / 8) rows of
// ceil(width / 8)). Output planes may be either input. The work buffers are not used: returns 1,
// or 0 without writing when workBuffers is 0.
int blendPlanesByBlockWeights(const uint8_t* firstY, const uint8_t* firstUV, uint32_t width,
                              uint32_t height, uint32_t firstYStride, uint32_t firstUVStride,
                              const uint8_t* secondY, const uint8_t* secondUV,
                              uint32_t secondYStride, uint32_t secondUVStride,
                              const uint8_t* weightMap, uint32_t weightStride, uint8_t* outY,
                              uint8_t* outUV, uint32_t outYStride, uint32_t outUVStride,
                              uint64_t workBuffers);

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_BLEND_PLANES_BY_BLOCK_WEIGHTS_H
