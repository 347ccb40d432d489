#include "support/dual_capture.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/gradient_energy.h"
#include "support/calibration_text.h"
#include "support/log_capture.h"
#include "support/synthetic_scene.h"

namespace kvrn::test {

namespace {

// Smooth colour with a few stronger patches, V then U, at the scene's full resolution; mild
// enough that every luma of the scene has an RGB colour with it.
cv::Mat sceneChroma(cv::Size size, uint64_t seed) {
  cv::Mat chroma(size, CV_8UC2);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      chroma.at<cv::Vec2b>(y, x) =
          cv::Vec2b(cv::saturate_cast<uint8_t>(128 + 10 * std::sin(x / 37.0)),
                    cv::saturate_cast<uint8_t>(128 + 10 * std::cos(y / 29.0)));
    }
  }
  cv::RNG rng(seed);
  for (int i = 0; i < 12; ++i) {
    const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
    cv::circle(chroma, centre, rng.uniform(8, 40),
               cv::Scalar(rng.uniform(112, 145), rng.uniform(112, 145)), cv::FILLED);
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
  // A colour pixel covers focalRatio mono pixels of the scene.
  const cv::Size colourField(static_cast<int>(std::lround(o.colour.width * o.focalRatio)),
                             static_cast<int>(std::lround(o.colour.height * o.focalRatio)));
  const int margin = 32 + std::abs(o.disparity);
  const cv::Size sceneSize(std::max(colourField.width, o.mono.width) + 2 * margin,
                           std::max(colourField.height, o.mono.height) + 2 * margin);
  cv::Mat scene = texturedScene(sceneSize, o.seed);
  // Low light: the scene stays below 200.
  scene.convertTo(scene, CV_8UC1, 0.68 * o.brightness, 24.0 * o.brightness);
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
  cv::resize(colourScene(colourView), cleanY, o.colour, 0, 0, cv::INTER_LINEAR);
  cv::resize(chroma(colourView), cleanUV, o.colour / 2, 0, 0, cv::INTER_LINEAR);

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

void initEngine(VantorilProcess& process, const DualCapture& c, const Tuning& t) {
  const DualCaptureOptions& o = c.options;
  process._6e9YUjdsEf(static_cast<unsigned>(o.frames), c.colourYPointers.data(),
                      c.colourUVPointers.data(), o.colour.width, o.colour.height,
                      static_cast<unsigned>(c.colourY[0].step[0]),
                      static_cast<unsigned>(c.colourUV[0].step[0]), c.colourMetaPointers.data(),
                      c.monoPointers.data(), o.mono.width, o.mono.height,
                      static_cast<unsigned>(c.mono[0].step[0]), c.monoMetaPointers.data(),
                      c.calibration.data(), static_cast<unsigned>(c.calibration.size()), 0, 0,
                      t.enhanceStrength, t.residualNoiseScale, t.maxLowCorrelationPercent,
                      t.offsetPercentile, t.offsetTolerance, t.minMatchScore);
}

ProcessOutput processEngine(VantorilProcess& process, const DualCapture& c, cv::Size outSize) {
  const cv::Size size = outSize.empty() ? c.options.colour : outSize;
  ProcessOutput out;
  out.y = paddedPlane(size.height, size.width, CV_8UC1, c.options.padding, cv::Scalar(0));
  out.uv = paddedPlane(size.height / 2, size.width / 2, CV_8UC2, c.options.padding,
                       cv::Scalar(128, 128));
  process.outHeight = size.height;
  process.outWidth = size.width;
  unsigned x = 0, y = 0, w = 0, h = 0;
  out.result = process._w992DfTESf(out.y.data, out.uv.data, static_cast<unsigned>(out.y.step[0]),
                                    static_cast<unsigned>(out.uv.step[0]), x, y, w, h);
  out.rect = cv::Rect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                      static_cast<int>(h));
  return out;
}

ProcessOutput runCapture(const DualCapture& capture, const Tuning& tuning, cv::Size outSize) {
  LogCapture quiet;
  VantorilProcess engine;
  initEngine(engine, capture, tuning);
  ProcessOutput out = processEngine(engine, capture, outSize);
  engine._n3CLqZqB74();
  return out;
}

}  // namespace kvrn::test
