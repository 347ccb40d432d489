// Per-element byte mappings: the compact 32-knot form of a 256-entry byte table, a 32-entry 16-bit
// lookup and a threshold mask. Raw rows and element counts; nothing is allocated and no state is
// kept. Whole groups go through NEON and the last n mod group elements one at a time.
#ifndef VQ_COMMON_LUT_KERNELS_H
#define VQ_COMMON_LUT_KERNELS_H

#include <cstdint>

namespace kvrn {

// Knot k covers codes 8k..8k+7: values[k] = table[8k], slopes[k] = the rise to table[8k+7] in
// eighths of a level per code, (table[8k+7] - table[8k]) * 8 / 7 rounded half away from zero and
// saturated to -128..127 (a rise of 112 or a fall of 113 levels within one knot saturates).
void compactLut256(const uint8_t* table, uint8_t* values, int8_t* slopes);

// dst[i] = clamp((values[k] * 8 + slopes[k] * f + 4) >> 3, 0, 255), k = src[i] >> 3,
// f = src[i] & 7. dst may be src.
void applyCompactLut(const uint8_t* src, int n, const uint8_t* values, const int8_t* slopes,
                     uint8_t* dst);

// dst[i] = table[src[i]] for indices 0..31; larger indices give 0.
void lut32S16(const uint8_t* src, int n, const int16_t* table, int16_t* dst);

// dst[i] = 255 where src[i] > threshold, else 0; nothing for n <= 0. dst may be src.
void thresholdMaskU8(const uint8_t* src, int n, uint8_t threshold, uint8_t* dst);

}  // namespace kvrn

#endif  // VQ_COMMON_LUT_KERNELS_H
