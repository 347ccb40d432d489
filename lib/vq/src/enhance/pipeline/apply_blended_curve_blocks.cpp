/*
 * Tone-maps and blends one block row at a time, so mapped rows need only a few rows of scratch.
 * The base image gives block weights through the ramp curve, and these drive both the luma mapping
 * and the chroma gains. Mapped luma goes to the pixel rows and is blended into the output; scaled
 * chroma then follows the same path. The work buffers are written throughout, so calls running at
 * once need separate sets.
 */
#include "enhance/pipeline/apply_blended_curve_blocks.h"

#include "enhance/pipeline/blended_curve_rows.h"
#include "enhance/pipeline/block_row_walk.h"

namespace kvrn {

int applyBlendedCurveBlocks(const uint8_t* srcY, const uint8_t* srcUV, uint32_t width,
                            uint32_t height, uint32_t srcYStride, uint32_t srcUVStride,
                            const uint8_t* contrastCurve, const uint8_t* liftCurve,
                            const uint8_t* chromaGainCurve, const uint8_t* rampCurve,
                            const uint8_t* baseImage, uint32_t baseStride, const uint8_t* refY,
                            const uint8_t* refUV, uint32_t refYStride, uint32_t refUVStride,
                            const uint8_t* weightMap, uint32_t weightStride, uint8_t* outY,
                            uint8_t* outUV, uint32_t outYStride, uint32_t outUVStride,
                            uint8_t /*chromaGainMode*/, uint64_t workBuffers) {
  WorkBufferSet* set = workBuffersFor(workBuffers, width);
  if (set == nullptr) return 0;
  buildBlendedCurveRows(contrastCurve, liftCurve, set->curveTable);
  const CompactCurve gainCurve(chromaGainCurve), ramp(rampCurve);
  const uint32_t columns = blockColumns(width), chromaBytes = chromaRowBytes(width);
  // The pitches come from the set's own width, which may be larger than this picture's.
  const size_t blockPitch = blockRingPitch(set->width), pixelPitch = pixelRingPitch(set->width);
  const auto pitch = static_cast<uint32_t>(pixelPitch);

  for (uint32_t r = 0; r < blockRows(height); ++r) {
    const BlockRowSpan span = blockRowSpan(r, height);
    // A block row without picture rows ends the walk before its weight map or base image row is
    // used.
    if (span.empty()) break;
    const uint8_t* blend = planeRow(weightMap, weightStride, r);
    uint8_t* weights = ringRow(set->weightRows, blockPitch, r);
    blockWeights(planeRow(baseImage, baseStride, r), columns, ramp, weights);
    // One pixel-ring row per luma row of the block row holds the mapped row until it is blended.
    mapBlockRowLuma(planeRow(srcY, srcYStride, span.lumaBegin), srcYStride, width, span, weights,
                    set->curveTable, set->pixelRows, pitch);
    for (uint32_t j = 0; j < span.lumaRows(); ++j) {
      const uint32_t y = span.lumaBegin + j;
      // A mapped byte of 100, a reference of 200 and a block weight of 128 give 100 + ((100 * 128
      // + 128) >> 8) = 150.
      lerpRowPerBlock(planeRow(refY, refYStride, y), planeRow(set->pixelRows, pitch, j), width,
                      blend, planeRow(outY, outYStride, y));
    }
    auto* gains = reinterpret_cast<int8_t*>(ringRow(set->blockGainRows, blockPitch, r));
    blockGains(weights, columns, gainCurve, gains);
    for (uint32_t u = span.chromaBegin; u < span.chromaEnd; ++u) {
      // The block row's luma is already blended out, so its pixel rows can be overwritten.
      // Counting from chromaBegin starts again at row 0.
      uint8_t* scaled = planeRow(set->pixelRows, pitch, u - span.chromaBegin);
      applyChromaGainPerBlock(planeRow(srcUV, srcUVStride, u), chromaBytes, gains, scaled);
      lerpRowPerBlock(planeRow(refUV, refUVStride, u), scaled, chromaBytes, blend,
                      planeRow(outUV, outUVStride, u));
    }
  }
  return 1;
}

}  // namespace kvrn
