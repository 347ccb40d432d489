// Deterministic textured scenes for the registration and fusion tests: shapes of many sizes give
// corners on every pyramid level.
#ifndef VQ_TESTS_SUPPORT_SYNTHETIC_SCENE_H
#define VQ_TESTS_SUPPORT_SYNTHETIC_SCENE_H

#include <cstdint>

#include <opencv2/core.hpp>

namespace kvrn::test {

// 8-bit scene of the given size from filled rectangles and discs of 3 to ~size/8 pixels, lightly
// blurred.
cv::Mat texturedScene(cv::Size size, uint64_t seed);

// A reference and a moving view of one scene: moving(T·p) = reference(p) for the homography T
// (reference coordinates to moving coordinates), rendered with bilinear interpolation from a
// scene with a margin so that no border fill enters the moving view.
struct ViewPair {
  cv::Mat reference;
  cv::Mat moving;
};
ViewPair viewPair(cv::Size size, const cv::Mat& transform, uint64_t seed);

}  // namespace kvrn::test

#endif  // VQ_TESTS_SUPPORT_SYNTHETIC_SCENE_H
