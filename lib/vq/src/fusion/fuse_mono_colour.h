// The per-call fusion: the mono and colour frames brought to one field of view and one geometry,
// and fused as far as their parallax and agreement allow.
#ifndef VQ_FUSION_FUSE_MONO_COLOUR_H
#define VQ_FUSION_FUSE_MONO_COLOUR_H

#include <opencv2/core.hpp>

#include "fusion/engine_settings.h"

namespace kvrn {

// The smallest working plane side (columns and rows after the working scale) that the modes are
// run on; smaller valid areas take the colour-only result.
constexpr int kMinWorkingSide = 64;

struct FusionResult {
  int mode;           // 0, 1 or 2, as logged
  bool inHostPlanes;  // false when not even the colour-only window fits the host's planes
  cv::Point origin;   // the window's place in the merged frame it was cut from
};

// m: the merged mono frame; y, uv: the merged colour luma and chroma. outY / outUV (the host's
// planes, CV_8UC1 and CV_8UC2) are narrowed to the window that holds the NV21 result: the whole
// colour frame at (0, 0) for Mode 0, the fused area's place in m for Modes 1 and 2. A fused
// window that does not reach its place in the host's planes (a mono frame larger than the colour
// frames) is moved into them as little as fits; one larger than the planes gives the colour-only
// result instead (logged as Mode 0 after the fused mode). When the colour-only window does not
// fit either, the planes are replaced by planes of their own (see makeColourPassThrough) and
// inHostPlanes is false. The colour-only result is also taken for a focal ratio outside
// [kMinFocalRatio, kMaxFocalRatio], a frame without sharpness, and a valid area smaller than
// kMinWorkingSide at the working scale.
FusionResult fuseMonoColour(const cv::Mat& m, const cv::Mat& y, const cv::Mat& uv, cv::Mat& outY,
                            cv::Mat& outUV, float focalRatio, const EngineSettings& settings);

namespace detail {

// Whether the mono frame is at least 0.9 times as sharp as the colour frame (the quotient in
// double against the float 0.9). A colour frame without any gradient (flat, or too small to
// measure) has no detail to register or fuse: false.
bool sharpEnough(double mono, double colour);

// 1, 2 or 4: halves the long side while it exceeds 1600, at most twice.
int workingScale(cv::Size crop);

// The valid rectangle inside a crop of the given size that the colour crop covers once warped
// by transform (mono to colour): even, its height a multiple of 4.
cv::Rect fusedArea(cv::Size crop, const cv::Mat& transform);

}  // namespace detail

}  // namespace kvrn

#endif  // VQ_FUSION_FUSE_MONO_COLOUR_H
