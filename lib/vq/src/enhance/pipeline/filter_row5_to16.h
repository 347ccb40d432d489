// The horizontal half of the temporal difference's 5x5 smoothing, keeping two fractional bits.
#ifndef VQ_ENHANCE_PIPELINE_FILTER_ROW5_TO16_H
#define VQ_ENHANCE_PIPELINE_FILTER_ROW5_TO16_H

#include <cstdint>

namespace kvrn {

// dst[i] = (k0 v[i-2] + k1 v[i-1] + k2 v[i] + k3 v[i+1] + k4 v[i+2] + 32) >> 6, the sum taken
// modulo 2^16 (exact for weights summing to 256 or less), indexes reflected at both ends without
// repeating the edge element (rows shorter than 4 clamp what the reflection cannot reach). Groups
// of eight cover the interior; both ends and the rest go one by one. dst must not overlap src.
void filterRow5To16(const uint8_t* kernel, const uint8_t* src, int n, uint16_t* dst);

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_FILTER_ROW5_TO16_H
