// The shared images and tables of an enhancement pipeline: the pipeline and its tasks hold the
// same objects, so that what run assigns to a plane is what every task sees.
#ifndef VQ_ENHANCE_PIPELINE_PIPELINE_BUFFERS_H
#define VQ_ENHANCE_PIPELINE_PIPELINE_BUFFERS_H

#include <array>
#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

namespace kvrn {

using SharedMat = std::shared_ptr<cv::Mat>;
// A 256-entry tone table.
using SharedBuffer256 = std::shared_ptr<std::array<uint8_t, 256>>;

// A new image of that size and type held by a shared pointer.
SharedMat makeSharedMat(cv::Size size, int type);
// The same from rows and columns.
SharedMat makeSharedMatB(int rows, int cols, int type);
// A table of 256 zero bytes.
SharedBuffer256 makeSharedBuffer256();

// (ceil(width / n), ceil(height / n)) in unsigned arithmetic; n > 0, non-negative sizes.
cv::Size ceilDivSize(cv::Size size, unsigned n);

}  // namespace kvrn

#endif  // VQ_ENHANCE_PIPELINE_PIPELINE_BUFFERS_H
