// Whether a registration transform keeps the frame's shape: a rectified pair of cameras only
// shifts, so the frame's edges must stay close to horizontal and vertical.
#ifndef VQ_FUSION_CHECK_WARP_GEOMETRY_H
#define VQ_FUSION_CHECK_WARP_GEOMETRY_H

#include <cstdint>

#include <opencv2/core.hpp>

namespace kvrn {

// transform: 3x3 (mono to colour coordinates) for a frame of the given size. Returns false for an
// empty or non-3x3 transform (shiftFlag untouched), else whether the four edges of the mapped
// frame together turn by less than 4 degrees; shiftFlag becomes 1 when a corner or the centre
// moves horizontally by more than limitPercent of the width, else 0.
bool checkWarpGeometry(const cv::Mat& transform, cv::Size frame, float limitPercent,
                       uint8_t& shiftFlag);

}  // namespace kvrn

#endif  // VQ_FUSION_CHECK_WARP_GEOMETRY_H
