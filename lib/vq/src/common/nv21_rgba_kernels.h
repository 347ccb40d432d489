// Row kernels between NV21 (a luma row and a row of interleaved V, U pairs, one pair per two
// pixels) and RGBA (R, G, B, A bytes per pixel), in fixed point.
#ifndef VQ_COMMON_NV21_RGBA_KERNELS_H
#define VQ_COMMON_NV21_RGBA_KERNELS_H

#include <cstdint>

namespace kvrn {

inline int clampToByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// With u = U - 128, v = V - 128 of the pixel's pair: R = clamp((64Y + 90v + 32) >> 6),
// G = clamp((64Y - 22u - 46v + 32) >> 6), B = clamp((64Y + 113u + 32) >> 6), A = 255.
// Converts the first width & ~1 pixels (reading width / 2 pairs); an odd last pixel has no pair
// and is left unwritten.
void nv21RowToRgba(const uint8_t* y, const uint8_t* vu, int width, uint8_t* rgba);

// Y = (77R + 150G + 29B + 128) >> 8 for each of width pixels.
void rgbaRowToLuma(const uint8_t* rgba, int width, uint8_t* y);

// One V, U pair per two pixels, from the first (even) pixel of each: V = min(255, (128R - 107G -
// 21B + 32896) >> 8), U = min(255, (128B - 85G - 43R + 32896) >> 8). Writes width / 2 pairs.
void rgbaRowToChroma(const uint8_t* rgba, int width, uint8_t* vu);

}  // namespace kvrn

#endif  // VQ_COMMON_NV21_RGBA_KERNELS_H
