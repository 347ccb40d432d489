/*
 * Draws a repeatable random NV21 scene and cuts from it two views related by a known homography.
 * One generator, seeded by the caller, feeds the shading, the shapes and the grain in turn, so
 * adding or reordering a draw changes the picture a seed gives. viewPair renders a scene larger
 * than the views, crops the reference from its middle and warps the moving view out of the same
 * scene.
 */
#include "synthetic_scene.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace kvrn::bench {
namespace {

// Luma and chroma are drawn separately so that each shape also gets a colour of its own.
void drawShape(cv::RNG& rng, cv::Size size, double largest, Nv21& scene) {
  // Spreads sizes evenly over ratios, not pixels: with largest at 300, draws of 0, 0.5 and 1 give
  // 3, 30 and 300, so small shapes are not crowded out.
  const double extent = 3.0 * std::pow(largest / 3.0, rng.uniform(0.0, 1.0));
  const cv::Point2d centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
  const cv::Scalar grey(rng.uniform(16, 240));
  const cv::Scalar colour(rng.uniform(64, 192), rng.uniform(64, 192));
  const int kind = rng.uniform(0, 3);
  for (int plane = 0; plane < 2; ++plane) {
    const double s = plane == 0 ? 1.0 : 0.5;
    cv::Mat& target = plane == 0 ? scene.y : scene.uv;
    const cv::Scalar& value = plane == 0 ? grey : colour;
    const cv::Point c(cvRound(centre.x * s), cvRound(centre.y * s));
    const int r = std::max(1, cvRound(extent * s / 2));
    if (kind == 0) {
      cv::rectangle(target, c - cv::Point(r, r * 2 / 3), c + cv::Point(r, r * 2 / 3), value,
                    cv::FILLED);
    } else if (kind == 1) {
      cv::circle(target, c, r, value, cv::FILLED, cv::LINE_AA);
    } else {
      const cv::Point corners[3] = {c + cv::Point(-r, r), c + cv::Point(r, r / 2),
                                    c + cv::Point(r / 3, -r)};
      cv::fillConvexPoly(target, corners, 3, value, cv::LINE_AA);
    }
  }
}

}  // namespace

Nv21 syntheticScene(cv::Size size, uint64_t seed) {
  cv::RNG rng(seed);
  Nv21 scene;
  // Smooth shading from a coarse random grid, so that flat areas are not all one level.
  cv::Mat coarse(6, 8, CV_8UC1);
  rng.fill(coarse, cv::RNG::UNIFORM, 70, 190);
  cv::resize(coarse, scene.y, size, 0, 0, cv::INTER_CUBIC);
  scene.uv.create(size.height / 2, size.width / 2, CV_8UC2);
  scene.uv.setTo(cv::Scalar(128, 128));

  const double largest = std::max(8.0, std::min(size.width, size.height) / 10.0);
  const int shapes = std::max(200, size.area() / 4000);
  for (int i = 0; i < shapes; ++i) drawShape(rng, size, largest, scene);

  // Grain keeps straight edges from matching anywhere along their length.
  cv::Mat grain(size, CV_16SC1), textured;
  rng.fill(grain, cv::RNG::NORMAL, 0, 6);
  scene.y.convertTo(textured, CV_16SC1);
  textured += grain;
  textured.convertTo(scene.y, CV_8UC1);
  cv::GaussianBlur(scene.y, scene.y, cv::Size(0, 0), 0.7);
  return scene;
}

// transform takes a reference point to its place in the moving view.
ViewPair viewPair(cv::Size size, const cv::Mat& transform, uint64_t seed) {
  // Clearing the low bit keeps margin / 2 exact for chroma: 1000 / 8 = 125 becomes 124, which is
  // 62 in chroma.
  const int margin = (std::max(size.width, size.height) / 8) & ~1;
  const Nv21 scene =
      syntheticScene(cv::Size(size.width + 2 * margin, size.height + 2 * margin), seed);
  ViewPair views;
  const cv::Rect lumaView(margin, margin, size.width, size.height);
  const cv::Rect chromaView(margin / 2, margin / 2, size.width / 2, size.height / 2);
  // Cloned so that rows lie back to back: a view into scene would keep the scene's wider step,
  // while the single-shot benchmark passes the output planes' step for these.
  views.reference.y = scene.y(lumaView).clone();
  views.reference.uv = scene.uv(chromaView).clone();

  // moving(q) = scene(T⁻¹ q + margin); the chroma map is the same in half coordinates.
  cv::Mat t;
  transform.convertTo(t, CV_64F);
  const cv::Mat toScene =
      (cv::Mat_<double>(3, 3) << 1, 0, margin, 0, 1, margin, 0, 0, 1) * t.inv();
  const cv::Mat half = (cv::Mat_<double>(3, 3) << 0.5, 0, 0, 0, 0.5, 0, 0, 0, 1);
  // Doubles a chroma point to luma coordinates, maps it and halves the result, so a shift of 500
  // becomes 250.
  const cv::Mat toSceneChroma = half * toScene * half.inv();
  const int flags = cv::INTER_LINEAR | cv::WARP_INVERSE_MAP;
  cv::warpPerspective(scene.y, views.moving.y, toScene, size, flags, cv::BORDER_REFLECT_101);
  cv::warpPerspective(scene.uv, views.moving.uv, toSceneChroma, views.reference.uv.size(), flags,
                      cv::BORDER_REFLECT_101);
  return views;
}

cv::Mat smallHomography() {
  // About half a degree of rotation and 1% of scale; the term 2e-6 adds 0.008 to the divisor
  // across 4000 columns.
  const double a = 0.0087, s = 1.01;
  return (cv::Mat_<double>(3, 3) << s * std::cos(a), -s * std::sin(a), 7.5, s * std::sin(a),
          s * std::cos(a), -4.25, 2e-6, -1.5e-6, 1);
}

}  // namespace kvrn::bench
