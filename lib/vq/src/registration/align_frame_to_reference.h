// Registers a moving frame onto a reference frame and warps it into the reference's geometry.
#ifndef VQ_REGISTRATION_ALIGN_FRAME_TO_REFERENCE_H
#define VQ_REGISTRATION_ALIGN_FRAME_TO_REFERENCE_H

#include <opencv2/core.hpp>

namespace kvrn {

// ref, mov: 8-bit luma of one size; movUV: its half-size VU chroma or cv::noArray(). Writes the
// warped moving frame into outY (and outUV when movUV is given), or an unchanged copy when the
// registration is rejected; rect receives the part of the output that holds valid pixels.
// Returns true when the registration was accepted.
bool alignFrameToReference(cv::InputArray ref, cv::InputArray mov, cv::InputArray movUV,
                           cv::OutputArray outY, cv::OutputArray outUV, cv::Rect& rect);

}  // namespace kvrn

#endif  // VQ_REGISTRATION_ALIGN_FRAME_TO_REFERENCE_H
