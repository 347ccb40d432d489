// FAST-9 corners of an 8-bit image region with their scores.
#ifndef VQ_REGISTRATION_DETECT_FAST_CORNERS_H
#define VQ_REGISTRATION_DETECT_FAST_CORNERS_H

#include <cstdint>

namespace kvrn {

// Widest region the per-row candidate mask holds.
constexpr uint32_t kFastMaxWidth = 2048;

// Finds the pixels with 9 contiguous circle pixels (radius 3) all brighter than centre + threshold
// or all darker than centre - threshold, in row-major order over rows and columns
// max(border, 3) .. size - max(border, 3) - 1, and stops after maxCorners of them. corners receives
// (x, y) per corner, scores the largest threshold at which each would still be a corner, *count
// their number. stride 0 means width. Only pixels inside width x height are read.
// Null pointers, 0 < stride < width or width > kFastMaxWidth leave everything untouched; a
// maximum of 0 gives a count of 0.
void detectFastCorners(const uint8_t* image, uint32_t width, uint32_t height, uint32_t stride,
                       uint32_t threshold, uint32_t border, uint32_t* corners, int32_t* scores,
                       uint32_t maxCorners, uint32_t* count);

}  // namespace kvrn

#endif  // VQ_REGISTRATION_DETECT_FAST_CORNERS_H
