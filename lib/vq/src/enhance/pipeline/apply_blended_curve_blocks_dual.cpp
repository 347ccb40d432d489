/*
 * Tone-maps luma and scales chroma one block row at a time, writing straight into the output
 * planes. The base image gives block weights through the ramp curve; they drive the luma mapping
 * first and then the chroma gains. With a nonzero chromaGainMode the gains are looked up per luma
 * pixel in the ratio table, otherwise one gain per block comes from the gain curve. The tables and
 * rings belong to the work buffer set, so calls running at once need separate sets.
 */
#include "enhance/pipeline/apply_blended_curve_blocks_dual.h"

#include "enhance/pipeline/blended_curve_rows.h"
#include "enhance/pipeline/block_row_walk.h"

namespace kvrn {

int applyBlendedCurveBlocksDual(const uint8_t* srcY, const uint8_t* srcUV, uint32_t width,
                                uint32_t height, uint32_t srcYStride, uint32_t srcUVStride,
                                const uint8_t* contrastCurve, const uint8_t* liftCurve,
                                const uint8_t* chromaGainCurve, const uint8_t* rampCurve,
                                const uint8_t* baseImage, uint32_t baseStride, uint8_t* outY,
                                uint8_t* outUV, uint32_t outYStride, uint32_t outUVStride,
                                uint8_t chromaGainMode, uint64_t workBuffers) {
  WorkBufferSet* set = workBuffersFor(workBuffers, width);
  if (set == nullptr) return 0;
  const bool pixelGains = chromaGainMode != 0;
  // The ratio table is requested only for per-pixel gains, the one branch that reads it.
  buildBlendedCurveRows(contrastCurve, liftCurve, set->curveTable,
                        pixelGains ? set->ratioTable : nullptr);
  const CompactCurve gainCurve(chromaGainCurve), ramp(rampCurve);
  const uint32_t columns = blockColumns(width), chromaBytes = chromaRowBytes(width);
  const size_t blockPitch = blockRingPitch(set->width), pixelPitch = pixelRingPitch(set->width);

  for (uint32_t r = 0; r < blockRows(height); ++r) {
    const BlockRowSpan span = blockRowSpan(r, height);
    if (span.empty()) break;
    uint8_t* weights = ringRow(set->weightRows, blockPitch, r);
    blockWeights(planeRow(baseImage, baseStride, r), columns, ramp, weights);
    // The luma of the block row is written before its chroma reads luma row 2u.
    mapBlockRowLuma(planeRow(srcY, srcYStride, span.lumaBegin), srcYStride, width, span, weights,
                    set->curveTable, planeRow(outY, outYStride, span.lumaBegin), outYStride);
    if (pixelGains) {
      // This single row of gains is refilled for every chroma row of the block row, so each lookup
      // has to be applied before the next one.
      uint8_t* pixelGain = ringRow(set->pixelRows, pixelPitch, r);
      for (uint32_t u = span.chromaBegin; u < span.chromaEnd; ++u) {
        applyCompactLutMulti(planeRow(srcY, srcYStride, 2 * u), width, weights, set->ratioTable,
                             pixelGain);
        applyChromaGainPerPair(planeRow(srcUV, srcUVStride, u), chromaBytes,
                               reinterpret_cast<const int8_t*>(pixelGain),
                               planeRow(outUV, outUVStride, u));
      }
    } else {
      auto* gains = reinterpret_cast<int8_t*>(ringRow(set->blockGainRows, blockPitch, r));
      // Block gains depend only on the block weights, so one computation serves all chroma rows of
      // the block row, unlike the per-pixel gains above.
      blockGains(weights, columns, gainCurve, gains);
      for (uint32_t u = span.chromaBegin; u < span.chromaEnd; ++u) {
        applyChromaGainPerBlock(planeRow(srcUV, srcUVStride, u), chromaBytes, gains,
                                planeRow(outUV, outUVStride, u));
      }
    }
  }
  return 1;
}

}  // namespace kvrn
