/*
 * Builds the demo's input frames, by drawing a scene and degrading it or by reading image and raw
 * files, and converts pixels between BGR and NV21. For a generated capture each frame's scene is
 * drawn afresh, then turned into a noisy colour frame and a noisy grey frame shifted sideways. The
 * file readers return false with a message in error, and the frame readers let the file suffix
 * decide between raw bytes and an image decoder. Both NV21 conversions pass through RGBA, the
 * layout on the library's side of them. The random generators have fixed seeds, so a repeated run
 * gets the same frames.
 */
#include "demo_capture.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "vantoril.h"

namespace demo {
namespace {

// Parallax between the two sensors, and how dark and noisy the low-light frames are.
constexpr int kParallaxPixels = 6;
constexpr double kLowLightGain = 0.45;
// In 8-bit levels and added after the gain: a pixel of 200 becomes 90, then mostly lands between
// 76 and 104.
constexpr double kNoiseSigma = 7.0;

cv::Mat drawScene(int width, int height, cv::Point movingObject) {
  cv::Mat scene(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    auto* row = scene.ptr<cv::Vec3b>(y);
    for (int x = 0; x < width; ++x) {
      row[x] = cv::Vec3b(static_cast<uchar>(90 + 60 * x / width),
                         static_cast<uchar>(110 + 40 * y / height), 150);
    }
  }
  // Restarting from the same seed on every call puts the shapes at the same places in every frame,
  // so only movingObject differs between scenes of one size.
  cv::RNG rng(20261227);
  // Detail scales with the width: unit is 20 at 1280, and is held at 4 below 256 so that shapes
  // and board cells keep a visible size.
  const int unit = std::max(4, width / 64);
  for (int i = 0; i < 40; ++i) {
    const cv::Point corner(rng.uniform(0, width), rng.uniform(0, height));
    const cv::Size size(rng.uniform(unit, unit * 8), rng.uniform(unit, unit * 8));
    const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
    if (i % 3 == 0) {
      cv::circle(scene, corner, size.width / 2, colour, cv::FILLED, cv::LINE_AA);
    } else {
      cv::rectangle(scene, cv::Rect(corner, size), colour, i % 3 == 1 ? cv::FILLED : 3);
    }
  }
  // A checkerboard and text give the registration fine detail to lock on to.
  const cv::Rect board(width / 8, height / 2, width / 4, height / 3);
  // These pixels are written directly, without the clipping that OpenCV's drawing functions do, so
  // the loops also stop at the scene's edge.
  for (int y = board.y; y < board.br().y && y < height; ++y) {
    for (int x = board.x; x < board.br().x && x < width; ++x) {
      // Cells align with the scene's origin, not the board's. With unit 20, pixel (160, 480) gives
      // 8 + 24 = 32, which is even, and turns light; (180, 480) gives 33 and keeps what was drawn
      // beneath.
      if (((x / unit) + (y / unit)) % 2 == 0) scene.at<cv::Vec3b>(y, x) = cv::Vec3b(235, 235, 235);
    }
  }
  for (int line = 0; line < 4; ++line) {
    cv::putText(scene, "low light dual camera 0123456789",
                cv::Point(width / 2, height / 6 + line * unit * 3), cv::FONT_HERSHEY_SIMPLEX,
                unit / 12.0, cv::Scalar(20, 30, 40), std::max(1, unit / 8), cv::LINE_AA);
  }
  cv::circle(scene, movingObject, unit * 3, cv::Scalar(30, 60, 230), cv::FILLED, cv::LINE_AA);
  return scene;
}

// Takes the generator by reference so that its state advances: every call draws fresh noise, and
// no two frames share a pattern.
cv::Mat lowLight(const cv::Mat& image, cv::RNG& rng) {
  cv::Mat noisy;
  // Float keeps sums below 0 until the final convertTo, which rounds and saturates them to the
  // input's depth.
  image.convertTo(noisy, CV_32F, kLowLightGain);
  cv::Mat noise(noisy.size(), noisy.type());
  rng.fill(noise, cv::RNG::NORMAL, 0.0, kNoiseSigma);
  noisy += noise;
  cv::Mat out;
  noisy.convertTo(out, image.depth());
  return out;
}

}  // namespace

Capture makeSyntheticCapture(int width, int height, int frames) {
  Capture capture;
  capture.calibration = defaultCalibrationText();
  cv::RNG rng(7);
  // Maps x to x - 6, so the mono view shows everything 6 pixels further left; the columns
  // uncovered at the right edge are filled by reflection.
  const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, -kParallaxPixels, 0, 1, 0);
  for (int i = 0; i < frames; ++i) {
    // The object stands still except in frame 2, where it has moved across the scene.
    const cv::Point object(i == 2 ? width * 3 / 4 : width / 3, height / 3);
    const cv::Mat scene = drawScene(width, height, object);
    capture.colour.push_back(nv21FromBgr(lowLight(scene, rng)));
    cv::Mat grey, shifted;
    cv::cvtColor(scene, grey, cv::COLOR_BGR2GRAY);
    cv::warpAffine(grey, shifted, shift, grey.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
    // Noise comes after the shift, since interpolation and reflection would otherwise act on the
    // noise as well.
    capture.mono.push_back(lowLight(shifted, rng));
  }
  return capture;
}

std::string defaultCalibrationText() {
  std::ostringstream text;
  text << "CalibrationOTPFormatVersion = 1.2\n"
          "MainNormalizedFocalLength = 3.5mm\n"
          "MainCalibrationResolutionWidth = 4000px\n"
          "MainCalibrationResolutionHeight = 3000px\n"
          "MainFocalLengthRatio = 1.0\n"
          "MainNativeSensorResolutionWidth = 4000\n"
          "MainNativeSensorResolutionHeight = 3000\n"
          "MainSensorMirrorAndFlipSetting = 0\n"
          "AuxNormalizedFocalLength = 3.5mm\n"
          "AuxCalibrationResolutionWidth = 4000px\n"
          "AuxCalibrationResolutionHeight = 3000px\n"
          "AuxFocalLengthRatio = 1.0\n"
          "AuxNativeSensorResolutionWidth = 4000\n"
          "AuxNativeSensorResolutionHeight = 3000\n"
          "AuxSensorMirrorAndFlipSetting = 0\n"
          "RelativeRotationMatrix[0]through[8] = 1,0,0,0,1,0,0,0,1\n"
          "RelativeGeometricSurfaceParameters[0]through[31] = "
          "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
          "RelativePrincipalPointXAxisOffset(ox) = 0.0\n"
          "RelativePrincipalPointYAxisOffset(oy) = 0.0\n"
          "BaselineDistance = 10.0mm\n"
          "RelativePositionFlag = 0\n"
          "ModuleOrientationDuringCalibration = 0\n"
          "RotationFlag = 0\n";
  return text.str();
}

float hostSharpness(const cv::Mat& luma) {
  cv::Mat dx, dy;
  // Plain 8-bit subtraction would clip falling edges to 0; absdiff counts rising and falling edges
  // alike.
  cv::absdiff(luma.colRange(1, luma.cols), luma.colRange(0, luma.cols - 1), dx);
  cv::absdiff(luma.rowRange(1, luma.rows), luma.rowRange(0, luma.rows - 1), dy);
  const double energy = cv::norm(dx, cv::NORM_L2SQR) + cv::norm(dy, cv::NORM_L2SQR);
  // Divides by all pixels, though dx and dy are one column or row smaller. A 2x2 plane with both
  // rows 0, 10 gives 200 / 4 = 50.
  return static_cast<float>(energy / luma.total());
}

Nv21Image nv21FromBgr(const cv::Mat& bgr) {
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, bgr.channels() == 1 ? cv::COLOR_GRAY2RGBA : cv::COLOR_BGR2RGBA);
  // NV21 needs even sizes.
  rgba = rgba(cv::Rect(0, 0, rgba.cols & ~1, rgba.rows & ~1)).clone();
  Nv21Image image{cv::Mat(rgba.rows, rgba.cols, CV_8UC1),
                  cv::Mat(rgba.rows / 2, rgba.cols / 2, CV_8UC2)};
  // Steps are passed in bytes. The output planes were allocated from the trimmed size, so a
  // 641x481 input fills a 640x480 luma and a 320x240 chroma plane.
  vqcommon_3QHx3Ewwnl(rgba.data, rgba.cols, rgba.rows, rgba.step, image.y.data, image.uv.data,
                      image.y.step, image.uv.step);
  return image;
}

cv::Mat bgrFromNv21(const Nv21Image& image) {
  cv::Mat rgba(image.y.size(), CV_8UC4);
  vqcommon_OXEGJHWLJa(image.y.data, image.uv.data, image.y.cols, image.y.rows, image.y.step,
                      image.uv.step, rgba.data, rgba.step);
  cv::Mat bgr;
  cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
  return bgr;
}

namespace {

bool readRaw(const std::string& path, size_t bytes, std::vector<uchar>& data, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  // The file has no header to check, so an exact length is the only sign that the given size fits
  // it.
  if (data.size() != bytes) {
    error = path + " holds " + std::to_string(data.size()) + " bytes, expected " +
            std::to_string(bytes) + " for the given size";
    return false;
  }
  return true;
}

bool hasSuffix(const std::string& text, const std::string& suffix) {
  // The length test must come first, because the unsigned subtraction would wrap for a text
  // shorter than the suffix. The match is case-sensitive.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool readColourFrame(const std::string& path, cv::Size rawSize, Nv21Image& image,
                     std::string& error) {
  if (hasSuffix(path, ".nv21")) {
    // A size that was not given is 0x0 and is caught here too.
    if (rawSize.area() <= 0 || rawSize.width % 2 || rawSize.height % 2) {
      error = "raw NV21 input needs an even --colour-size WIDTHxHEIGHT";
      return false;
    }
    std::vector<uchar> data;
    const size_t lumaBytes = static_cast<size_t>(rawSize.area());
    if (!readRaw(path, lumaBytes * 3 / 2, data, error)) return false;
    image.y = cv::Mat(rawSize, CV_8UC1, data.data()).clone();
    // Chroma follows luma directly: a 4x2 frame has 8 luma bytes, then 4 chroma bytes, 12 in all.
    // The clone is needed because data is freed on return.
    image.uv = cv::Mat(rawSize / 2, CV_8UC2, data.data() + lumaBytes).clone();
    return true;
  }
  if (!std::filesystem::is_regular_file(path)) {
    error = "no such file: " + path;
    return false;
  }
  const cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
  // A side of one pixel would be trimmed to zero by nv21FromBgr.
  if (bgr.empty() || bgr.cols < 2 || bgr.rows < 2) {
    error = "cannot read an image from " + path;
    return false;
  }
  image = nv21FromBgr(bgr);
  return true;
}

bool readMonoFrame(const std::string& path, cv::Size rawSize, cv::Mat& luma, std::string& error) {
  if (hasSuffix(path, ".y8")) {
    // Odd sizes are fine here, as there is no half-size chroma plane.
    if (rawSize.area() <= 0) {
      error = "raw Y8 input needs --mono-size WIDTHxHEIGHT";
      return false;
    }
    std::vector<uchar> data;
    if (!readRaw(path, static_cast<size_t>(rawSize.area()), data, error)) return false;
    luma = cv::Mat(rawSize, CV_8UC1, data.data()).clone();
    return true;
  }
  if (!std::filesystem::is_regular_file(path)) {
    error = "no such file: " + path;
    return false;
  }
  luma = cv::imread(path, cv::IMREAD_GRAYSCALE);
  if (luma.empty()) {
    error = "cannot read an image from " + path;
    return false;
  }
  return true;
}

bool readTextFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  // An empty file counts as success and gives an empty text.
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace demo
