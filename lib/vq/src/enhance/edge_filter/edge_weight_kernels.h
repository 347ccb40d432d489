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
// The three steps of a weight row in one: every difference w[i] becomes the feedback weight
// 256 * 2^(-D/256), D as edgeDistanceRow forms it, through applyCompactLut of D mod 256 with the
// compact exponential table and shiftWeights by D >> 8. low and high are scratch rows of n bytes
// (the x86 build fuses the steps over whole groups of 16 and does not touch their bytes there).
void edgeWeightRow(uint8_t* w, int n, uint16_t e, uint8_t f, const int16_t* guide,
                   const uint8_t* expValues, const int8_t* expSlopes, uint8_t* low,
                   uint8_t* high);
// One weight squared, as every squaring of the filter forms it.
inline uint8_t squaredWeight(uint8_t w) { return static_cast<uint8_t>((w * w + 128) >> 8); }
// w[i] = squaredWeight(w[i]), in place.
void squareWeights(uint8_t* w, int n);

}  // namespace kvrn

#endif  // VQ_ENHANCE_EDGE_FILTER_EDGE_WEIGHT_KERNELS_H
