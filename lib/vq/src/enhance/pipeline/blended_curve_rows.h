// The per-weight curve tables of the block tone blend: knot row w blends two 256-entry curves by
// block weight w, and the optional ratio row w gives that curve's output over its input as a Q5
// chroma gain.
#ifndef VQ_ENHANCE_PIPELINE_BLENDED_CURVE_ROWS_H
#define VQ_ENHANCE_PIPELINE_BLENDED_CURVE_ROWS_H

#include <cstdint>

namespace kvrn {

// For every weight w and knot k: value v = (w a[8k] + (255 - w) b[8k]) >> 8, end
// e = (w a[8k+7] + (255 - w) b[8k+7]) >> 8, slope ((e - v) * 73) >> 6 limited to -128..127.
// The weights add up to 255 under a shift by 8, so row 0 is (255 b) >> 8: identity curves come
// out one or two levels dark.
//
// With ratioTable, the same pass fills its rows from the same v and e: ratios v / (8k + 0.5) and
// e / (8k + 7.5) in Q5, limited to 0..127 (the largest gain a signed Q5 byte holds) and
// truncated; knot 0 holds the end ratio with slope 0, knot k >= 1 the value ratio with slope
// ((re - rv) * 73) >> 6.
//
// curveTable and ratioTable hold 256 knot rows of 64 bytes each.
void buildBlendedCurveRows(const uint8_t* a, const uint8_t* b, uint8_t* curveTable,
                           uint8_t* ratioTable = nullptr);

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_BLENDED_CURVE_ROWS_H
