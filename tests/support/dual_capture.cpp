#include "support/dual_capture.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/gradient_energy.h"
#include "support/calibration_text.h"
#include "support/synthetic_scene.h"

namespace kvrn::test {

namespace {

// Smooth colour with a few saturated patches, V then U, at the scene's full resolution.
cv::Mat sceneChroma(cv::Size size, uint64_t seed) {
  cv::Mat chroma(size, CV_8UC2);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      chroma.at<cv::Vec2b>(y, x) =
          cv::Vec2b(cv::saturate_cast<uint8_t>(128 + 40 * std::sin(x / 37.0)),
                    cv::saturate_cast<uint8_t>(128 + 40 * std::cos(y / 29.0)));
    }
  }
  cv::RNG rng(seed);
  for (int i = 0; i < 12; ++i) {
    const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
    cv::circle(chroma, centre, rng.uniform(8, 40),
               cv::Scalar(rng.uniform(40, 216), rng.uniform(40, 216)), cv::FILLED);
  }
  return chroma;
}

cv::Mat copyPadded(const cv::Mat& image, int padding) {
  cv::Mat plane = paddedPlane(image.rows, image.cols, image.type(), padding, cv::Scalar());
  image.copyTo(plane);
  return plane;
}

cv::Mat withNoise(const cv::Mat& image, double sigma, cv::RNG& rng) {
  if (sigma <= 0.0) return image.clone();
  cv::Mat noise(image.size(), CV_MAKETYPE(CV_16S, image.channels()));
  rng.fill(noise, cv::RNG::NORMAL, 0, sigma);
  cv::Mat wide;
  image.convertTo(wide, noise.type());
  wide += noise;
  cv::Mat out;
  wide.convertTo(out, image.type());
  return out;
}

}  // namespace

cv::Mat paddedPlane(int rows, int cols, int type, int padding, cv::Scalar fill) {
  const int bytes = cols * CV_ELEM_SIZE(type);
  cv::Mat buffer(rows, bytes + padding, CV_8UC1, cv::Scalar(kPaddingByte));
  // The view keeps the buffer alive through its reference count.
  cv::Mat plane = buffer.colRange(0, bytes).reshape(CV_MAT_CN(type));
  plane.setTo(fill);
  return plane;
}

bool paddingIntact(const cv::Mat& plane, int padding) {
  for (int y = 0; y < plane.rows; ++y) {
    const uint8_t* pad = plane.ptr<uint8_t>(y) + plane.cols * plane.elemSize();
    for (int i = 0; i < padding; ++i) {
      if (pad[i] != kPaddingByte) return false;
    }
  }
  return true;
}

DualCapture::DualCapture(const DualCaptureOptions& o) : options(o) {
  // The colour sensor sees focalRatio times the mono sensor's field per pixel.
  const cv::Size colourField(static_cast<int>(std::lround(o.colour.width / o.focalRatio)),
                             static_cast<int>(std::lround(o.colour.height / o.focalRatio)));
  const int margin = 32 + std::abs(o.disparity);
  const cv::Size sceneSize(std::max(colourField.width, o.mono.width) + 2 * margin,
                           std::max(colourField.height, o.mono.height) + 2 * margin);
  cv::Mat scene = texturedScene(sceneSize, o.seed);
  scene.convertTo(scene, CV_8UC1, 0.8 * o.brightness, 24.0 * o.brightness);
  const cv::Mat chroma = sceneChroma(sceneSize, o.seed + 1);

  // The middle of the scene stands nearer to the cameras: the colour view sees it shifted.
  cv::Mat colourScene = scene.clone();
  if (o.disparity != 0) {
    const cv::Rect middle(sceneSize.width / 4, sceneSize.height / 5, sceneSize.width / 2,
                          sceneSize.height * 3 / 5);
    scene(middle + cv::Point(o.disparity, 0)).copyTo(colourScene(middle));
  }
  const cv::Point centre(sceneSize.width / 2, sceneSize.height / 2);
  const cv::Rect monoView(centre - cv::Point(o.mono.width / 2, o.mono.height / 2), o.mono);
  const cv::Rect colourView(centre - cv::Point(colourField.width / 2, colourField.height / 2),
                            colourField);
  cleanMono = scene(monoView).clone();
  if (o.monoBlur > 0.0) cv::GaussianBlur(cleanMono, cleanMono, cv::Size(0, 0), o.monoBlur);
  cv::resize(colourScene(colourView), cleanY, o.colour, 0, 0, cv::INTER_AREA);
  cv::resize(chroma(colourView), cleanUV, o.colour / 2, 0, 0, cv::INTER_AREA);

  calibration = calibrationText() + "AuxNormalizedFocalLength = " +
                std::to_string(3.5 * o.focalRatio) + "\n";
  cv::RNG rng(o.seed + 2);
  for (int i = 0; i < o.frames; ++i) {
    colourY.push_back(copyPadded(withNoise(cleanY, o.noise, rng), o.padding));
    colourUV.push_back(copyPadded(withNoise(cleanUV, o.noise / 2, rng), o.padding));
    mono.push_back(copyPadded(withNoise(cleanMono, o.noise, rng), o.padding));
    colourYPointers.push_back(colourY.back().data);
    colourUVPointers.push_back(colourUV.back().data);
    monoPointers.push_back(mono.back().data);
    colourMeta.push_back({0, 0, float(o.colour.width), float(o.colour.height), 1});
    const float sharpness = static_cast<float>(
        gradientEnergy(mono.back(), kSharpnessStripHeight, kSharpnessStripStep));
    monoMeta.push_back({0, 0, float(o.mono.width), float(o.mono.height), 1, sharpness});
  }
  for (int i = 0; i < o.frames; ++i) {
    colourMetaPointers.push_back(colourMeta[i].data());
    monoMetaPointers.push_back(monoMeta[i].data());
  }
}

}  // namespace kvrn::test
