// Deterministic captures for the benchmarks that need real structure rather than random bytes:
// registration needs corners at every scale, the merge needs a scene that is not dark.
#ifndef VQ_BENCH_SYNTHETIC_SCENE_H
#define VQ_BENCH_SYNTHETIC_SCENE_H

#include <cstdint>

#include <opencv2/core.hpp>

namespace kvrn::bench {

struct Nv21 {
  cv::Mat y;   // CV_8UC1
  cv::Mat uv;  // CV_8UC2, V then U, half size
};

// A scene of the given size: smooth shading, flat patches, sharp-edged shapes from a few pixels to
// a tenth of the frame, fine grain and colour.
Nv21 syntheticScene(cv::Size size, uint64_t seed);

// A reference view and a moving view of one scene with moving(T·p) = reference(p) for the
// homography T (reference to moving coordinates); the scene extends past both views so that no
// border fill shows.
struct ViewPair {
  Nv21 reference;
  Nv21 moving;
};
ViewPair viewPair(cv::Size size, const cv::Mat& transform, uint64_t seed);

// Half a degree of rotation, 1 % scale, a few pixels of shift and a slight keystone: the
// misregistration of two frames of one hand-held burst.
cv::Mat smallHomography();

}  // namespace kvrn::bench

#endif  // VQ_BENCH_SYNTHETIC_SCENE_H
