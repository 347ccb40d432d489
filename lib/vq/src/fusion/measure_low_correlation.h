// Where the registered colour luma and the mono frame disagree locally, at full resolution: the
// share of the frame that the low-resolution detail transfer would have to leave to the colour
// luma, and the soft weights it would use there.
#ifndef VQ_FUSION_MEASURE_LOW_CORRELATION_H
#define VQ_FUSION_MEASURE_LOW_CORRELATION_H

#include <opencv2/core.hpp>

namespace kvrn {

// mono, colour: 8-bit planes of one size. percentage: the share (0..100) of the correlation map
// that lies in or near an area of low correlation; weights: 8-bit, 0 where the views agree up to
// 255 where they do not, at the correlation map's size. Returns false, with neither written, when
// the correlation map is flat (its lowest value equals its highest), which tells nothing of where
// the views disagree.
bool measureLowCorrelation(const cv::Mat& mono, const cv::Mat& colour, float& percentage,
                           cv::Mat& weights);

}  // namespace kvrn

#endif  // VQ_FUSION_MEASURE_LOW_CORRELATION_H
