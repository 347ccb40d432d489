// The host's burst as the engine constructor takes it: Mat headers over the host's planes (no
// copies) with each frame's rectangles, sharpness and usable flag.
#ifndef VQ_ENGINE_HOST_BURST_H
#define VQ_ENGINE_HOST_BURST_H

#include <opencv2/core.hpp>
#include <vector>

#include "common/host_plane.h"

namespace kvrn {

struct HostBurst {
  std::vector<cv::Mat> monoFrames;
  std::vector<cv::Rect> monoRects;
  std::vector<cv::Mat> colourYFrames;
  std::vector<cv::Mat> colourUVFrames;
  std::vector<cv::Rect> colourRects;
  std::vector<float> sharpnessValues;
  std::vector<bool> usableFlags;
};

// True when every pointer the burst is read through is set: the three plane arrays and their
// frameCount entries, and the metadata arrays with their entries of frames 1 and on (frame 0's
// metadata is never read). frameCount 0 is not a burst.
bool hostBurstReadable(unsigned int frameCount, const unsigned char* const* colourY,
                       const unsigned char* const* colourUV, const float* const* colourMeta,
                       const unsigned char* const* monoY, const float* const* monoMeta);

// Wraps a readable burst whose planes are all wrappable (hostPlaneWrappable). Frame 0 is usable with whole-frame
// rectangles and its sharpness measured here; frame i > 0 takes its rectangles (truncated toward
// zero, NaN as 0, saturated at +-2^30), its usable flag (both sensors' flags non-zero) and its
// sharpness from the metadata. A stride of 0 means tightly packed rows.
HostBurst wrapHostBurst(unsigned int frameCount, const unsigned char* const* colourY,
                        const unsigned char* const* colourUV, unsigned int width,
                        unsigned int height, unsigned int strideY, unsigned int strideUV,
                        const float* const* colourMeta, const unsigned char* const* monoY,
                        unsigned int monoWidth, unsigned int monoHeight, unsigned int monoStride,
                        const float* const* monoMeta);

}  // namespace kvrn

#endif  // VQ_ENGINE_HOST_BURST_H
