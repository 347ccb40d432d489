// Which frames of a burst are merged, which one is the reference, and the area they all cover.
#ifndef VQ_FUSION_BURST_BURST_SELECTION_H
#define VQ_FUSION_BURST_BURST_SELECTION_H

#include <vector>

#include <opencv2/core.hpp>

namespace kvrn {

struct BurstSelection {
  std::vector<int> frames;  // burst indices, in burst order
  int reference;            // position in frames
};

// Keeps the usable frames (frame 0 always) whose sharpness is at least 0.9 x the best, at most
// maxFrames of them: the sharpest, ties to the earlier frame, so the reference (the first of the
// sharpest) always stays. count frames are considered. When no frame qualifies (sharpness values
// that are all negative or NaN) frame 0 is kept alone.
BurstSelection selectSharpFrames(const std::vector<float>& sharpness,
                                 const std::vector<bool>& usable, int count, int maxFrames);

// The part of frames[0]'s area that every frame's valid rectangle (clipped to its own frame)
// covers, made even; empty when they do not overlap.
cv::Rect commonRect(const std::vector<cv::Size>& frameSizes, const std::vector<cv::Rect>& rects);

}  // namespace kvrn

#endif  // VQ_FUSION_BURST_BURST_SELECTION_H
