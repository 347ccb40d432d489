// Turning edge differences into the edge-aware filter's feedback weights, 256 * 2^(-D/256) in
// bytes. Raw rows and counts; nothing is allocated. Groups of 8 (16 for shiftWeights) go through
// NEON, the rest one at a time, with the same results.
#ifndef VQ_ENHANCE_EDGE_FILTER_EDGE_WEIGHT_KERNELS_H
#define VQ_ENHANCE_EDGE_FILTER_EDGE_WEIGHT_KERNELS_H

#include <cstdint>

namespace kvrn {

// D = min(e + f * d[i], 65535); with a guide (Q7, 0..32640), D = (g * min(D, 32767) + 16384) >> 15.
// low[i] = D mod 256, high[i] = D >> 8.
void edgeDistanceRow(const uint8_t* d, int n, uint16_t e, uint8_t f, const int16_t* guide,
                     uint8_t* low, uint8_t* high);
// w[i] = v[i] rounded right by min(high[i], 10) bits: (v + 2^(s-1)) >> s, v itself for s = 0.
// w may be v.
void shiftWeights(const uint8_t* v, const uint8_t* high, int n, uint8_t* w);
// w[i] = (w[i] * w[i] + 128) >> 8, in place.
void squareWeights(uint8_t* w, int n);

}  // namespace kvrn

#endif  // VQ_ENHANCE_EDGE_FILTER_EDGE_WEIGHT_KERNELS_H
