#include "support/synthetic_scene.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace kvrn::test {

cv::Mat texturedScene(cv::Size size, uint64_t seed) {
  cv::Mat scene(size, CV_8UC1, cv::Scalar(128));
  cv::RNG rng(seed);
  const double largest = std::max(8.0, std::min(size.width, size.height) / 8.0);
  const int shapes = std::max(20, size.area() / 120);
  for (int i = 0; i < shapes; ++i) {
    // Log-uniform sizes: as many shapes per octave, so every pyramid level sees texture.
    const double extent = 3.0 * std::pow(largest / 3.0, rng.uniform(0.0, 1.0));
    const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
    const cv::Scalar grey(rng.uniform(0, 256));
    if (rng.uniform(0, 2) == 0) {
      const cv::Point half(static_cast<int>(extent / 2), static_cast<int>(extent * 0.35));
      cv::rectangle(scene, centre - half, centre + half, grey, cv::FILLED);
    } else {
      cv::circle(scene, centre, static_cast<int>(extent / 2), grey, cv::FILLED, cv::LINE_AA);
    }
  }
  // Fine grain inside the flat shapes: without it a template on a straight edge matches anywhere
  // along the edge.
  cv::Mat grain(size, CV_16SC1);
  rng.fill(grain, cv::RNG::NORMAL, 0, 12);
  cv::Mat textured;
  scene.convertTo(textured, CV_16SC1);
  textured += grain;
  textured.convertTo(scene, CV_8UC1);
  cv::GaussianBlur(scene, scene, cv::Size(0, 0), 0.8);
  return scene;
}

ViewPair viewPair(cv::Size size, const cv::Mat& transform, uint64_t seed) {
  const int margin = std::max(size.width, size.height) / 4;
  const cv::Mat scene =
      texturedScene(cv::Size(size.width + 2 * margin, size.height + 2 * margin), seed);
  ViewPair views;
  views.reference = scene(cv::Rect(margin, margin, size.width, size.height)).clone();
  // moving(q) = reference(T⁻¹ q) = scene(T⁻¹ q + margin).
  cv::Mat toScene = (cv::Mat_<double>(3, 3) << 1, 0, margin, 0, 1, margin, 0, 0, 1);
  toScene = toScene * transform.inv();
  cv::warpPerspective(scene, views.moving, toScene, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                      cv::BORDER_REFLECT_101);
  return views;
}

}  // namespace kvrn::test
