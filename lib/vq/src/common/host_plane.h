// Mat headers over planes the host hands the library.
#ifndef VQ_COMMON_HOST_PLANE_H
#define VQ_COMMON_HOST_PLANE_H

#include <opencv2/core.hpp>

namespace kvrn {

// True when a plane of rows x cols pixels of pixelBytes bytes can be wrapped without reaching
// OpenCV's error path: rows and a row's bytes within int, and a stride of 0 or at least a row.
bool hostPlaneWrappable(unsigned int rows, unsigned int cols, unsigned int pixelBytes,
                        unsigned int stride);

// A Mat header over host bytes; stride 0 means tightly packed rows.
cv::Mat wrapHostPlane(int rows, int cols, int type, const unsigned char* data, unsigned int stride);

}  // namespace kvrn

#endif  // VQ_COMMON_HOST_PLANE_H
