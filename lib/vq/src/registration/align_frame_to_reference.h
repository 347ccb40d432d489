// Registers a moving frame onto a reference frame and warps it into the reference's geometry.
#ifndef VQ_REGISTRATION_ALIGN_FRAME_TO_REFERENCE_H
#define VQ_REGISTRATION_ALIGN_FRAME_TO_REFERENCE_H

#include <opencv2/core.hpp>

namespace kvrn {

// ref, mov: 8-bit luma of one size; movUV: its half-size VU chroma or cv::noArray(). Writes the
// warped moving frame into outY (and outUV when movUV is given), or an unchanged copy when the
// registration is rejected; rect receives the part of the output that holds valid pixels (the
// whole frame when rejected). Returns true when the registration was accepted.
// Every output row is written, the last one of an odd height included. The outputs may share
// memory with the inputs. A chroma plane that is not 8-bit two-channel of half the luma size, or
// luma planes of different sizes or types, reject the registration.
bool alignFrameToReference(cv::InputArray ref, cv::InputArray mov, cv::InputArray movUV,
                           cv::OutputArray outY, cv::OutputArray outUV, cv::Rect& rect);

// Estimate, corner check, refinement from at least 20 supporting points, second check, with the
// grid matching's corner threshold and the RANSAC threshold (a squared distance in pixels) chosen
// by the caller. Returns true and the accepted transform (3x3 CV_64F, reference to moving
// coordinates) or false with transform untouched.
bool registerAndRefine(const cv::Mat& ref, const cv::Mat& mov, int cornerThreshold,
                       double ransacThreshold, cv::Mat& transform);

namespace detail {

// The registration alone, with the single shot's thresholds.
bool registerToReference(const cv::Mat& ref, const cv::Mat& mov, cv::Mat& transform);

}  // namespace detail

}  // namespace kvrn

#endif  // VQ_REGISTRATION_ALIGN_FRAME_TO_REFERENCE_H
