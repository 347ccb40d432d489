// cv::resize with a cheap first step for the common shrink: 8-bit one-channel images with
// INTER_AREA take one box step (4 x 4, 2 x 2, or a two-thirds area pre-shrink) before cv::resize
// reaches the exact size; two-channel images halved exactly with INTER_AREA take a box step
// that gives cv::resize's bytes. The box steps run on the worker pool, so a pool worker may call
// this only for other images (the correlation map's float means).
#ifndef VQ_COMMON_RESIZE_AREA_H
#define VQ_COMMON_RESIZE_AREA_H

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace kvrn {

// Arguments as cv::resize: dsize (width, height), or when it has no area, the scale factors fx
// and fy (fy = fx when 0, sizes truncated). Rows and columns past the last whole block of a box
// step are dropped. Leaves dst as it was, without reaching OpenCV's error path, when src is
// empty, when dsize has no area and fx <= 0, or when the factors give an empty size.
void resizeArea(cv::InputArray src, cv::OutputArray dst, cv::Size dsize, double fx = 0,
                double fy = 0, int interpolation = cv::INTER_LINEAR);

}  // namespace kvrn

#endif  // VQ_COMMON_RESIZE_AREA_H
