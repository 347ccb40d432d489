// Row kernels of the weighted burst merge. One 8-bit frame weight (0..3) serves k consecutive
// output bytes: k = 4 for luma at scale 4 and for interleaved chroma, k = 2 for luma at scale 2.
// Raw rows and counts; nothing is allocated. Whole groups of eight go through NEON, the rest one by
// one with the same arithmetic, so the two paths agree exactly.
#ifndef VQ_FUSION_BURST_MERGE_ROW_KERNELS_H
#define VQ_FUSION_BURST_MERGE_ROW_KERNELS_H

#include <cstdint>

namespace kvrn {

// weights[i] = 3 - (ghost[i] >> 6) and weightSum[i] += weights[i] (8 bits; ten frames sum to 30
// at most).
void accumulateFrameWeights(const uint8_t* ghost, int n, uint8_t* weights, uint8_t* weightSum);

// acc[i] += pixels[i] * weights[i / k] in 16 bits (ten frames stay below 7651). k is 2 or 4.
void accumulateWeightedRow(const uint8_t* pixels, const uint8_t* weights, int length, int16_t* acc,
                           int k);

// out[i] = saturate_u8(saturate_s16((acc[i] * reciprocals[i / k] + 0x4000) >> 15)). k is 2 or 4.
void normalizeWeightedRow(const int16_t* acc, int length, const int16_t* reciprocals, uint8_t* out,
                          int k);

// out[i] = the normalised sum over the frames of pixels[f][i] * weights[f][i / k]: what zeroing
// acc, accumulateWeightedRow for each frame and normalizeWeightedRow give, with acc (length
// values) as their scratch. On x86 groups of sixteen keep their sums in registers and never reach
// acc. frames is 1 to 10, k 2 or 4.
void mergeWeightedRow(const uint8_t* const* pixels, const uint8_t* const* weights, int frames,
                      int length, const int16_t* reciprocals, int16_t* acc, uint8_t* out, int k);

// The Q15 reciprocal of a weight sum S = 0..31: 0 for S = 0, round(32768 / S) otherwise, with
// 32768 itself (S = 1) held as 32767.
void fillWeightSumReciprocals(int16_t table[32]);

// One weight row of a burst: weights[f][i] = 3 - (ghost[f][i] >> 6) for each of frames frames,
// weightSum[i] their sum and reciprocal[i] its entry in reciprocals (fillWeightSumReciprocals).
void frameWeightsRow(const uint8_t* const* ghost, int frames, int n, const int16_t reciprocals[32],
                     uint8_t* const* weights, uint8_t* weightSum, int16_t* reciprocal);

// share[i] = min(weights[i] * reciprocals[i] (unsigned 16 bits, wrapping), 32767): the Q15 part of
// a pixel's weight sum that one frame carries.
void weightShareRow(const uint8_t* weights, const int16_t* reciprocals, int n, int16_t* share);

}  // namespace kvrn

#endif  // VQ_FUSION_BURST_MERGE_ROW_KERNELS_H
