// NV21 windows need even coordinates and sizes so that luma and chroma stay aligned.
#ifndef VQ_COMMON_MAKE_RECT_EVEN_H
#define VQ_COMMON_MAKE_RECT_EVEN_H

#include <opencv2/core/types.hpp>

namespace kvrn {

// Moves an odd x or y right or down by one (shrinking the size to keep the far edge), then drops
// an odd last column or row. The result never grows, lies inside the input and never has a
// negative size.
cv::Rect makeRectEven(const cv::Rect& rect);

}  // namespace kvrn

#endif  // VQ_COMMON_MAKE_RECT_EVEN_H
