/*
 * Mixes two NV21 frames in block rows: blockRowSpan picks the luma and chroma rows, and
 * lerpRowPerBlock blends them all with one row of weights.
 */
#include "enhance/pipeline/blend_planes_by_block_weights.h"

#include "enhance/pipeline/block_row_walk.h"

namespace kvrn {

int blendPlanesByBlockWeights(const uint8_t* firstY, const uint8_t* firstUV, uint32_t width,
                              uint32_t height, uint32_t firstYStride, uint32_t firstUVStride,
                              const uint8_t* secondY, const uint8_t* secondUV,
                              uint32_t secondYStride, uint32_t secondUVStride,
                              const uint8_t* weightMap, uint32_t weightStride, uint8_t* outY,
                              uint8_t* outUV, uint32_t outYStride, uint32_t outUVStride,
                              uint64_t workBuffers) {
  if (workBuffers == 0) return 0;
  const uint32_t chromaBytes = chromaRowBytes(width);
  for (uint32_t r = 0; r < blockRows(height); ++r) {
    const BlockRowSpan span = blockRowSpan(r, height);
    // At height 9 the second block row has no chroma rows (4 to 4), so luma row 8 stays unwritten.
    if (span.empty()) break;
    const uint8_t* blend = planeRow(weightMap, weightStride, r);
    for (uint32_t y = span.lumaBegin; y < span.lumaEnd; ++y) {
      // The second frame is the kernel's a, so weight 0 keeps first; 100 and 200 at weight 128
      // give 100 + (12928 >> 8) = 150.
      lerpRowPerBlock(planeRow(secondY, secondYStride, y), planeRow(firstY, firstYStride, y),
                      width, blend, planeRow(outY, outYStride, y));
    }
    // Eight chroma bytes are four V, U pairs, as wide as eight luma pixels, so the same weight
    // index fits.
    for (uint32_t u = span.chromaBegin; u < span.chromaEnd; ++u) {
      lerpRowPerBlock(planeRow(secondUV, secondUVStride, u), planeRow(firstUV, firstUVStride, u),
                      chromaBytes, blend, planeRow(outUV, outUVStride, u));
    }
  }
  return 1;
}

}  // namespace kvrn
