#include "support/dual_capture.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/gradient_energy.h"
#include "support/calibration_text.h"
#include "support/log_capture.h"
#include "support/digest.h"

namespace kvrn::test {

namespace {

// Everything below is integer arithmetic on PortableRandom draws, so that a capture has the same
// bytes on every target and the parity rows can digest what the library makes of it.

// Mean of the (2 radius + 1)^2 box around each pixel, rounded, edges clamped.
cv::Mat boxBlur(const cv::Mat& image, int radius) {
  cv::Mat out(image.size(), image.type());
  const int channels = image.channels();
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) {
      for (int ch = 0; ch < channels; ++ch) {
        int sum = 0;
        for (int dy = -radius; dy <= radius; ++dy) {
          const int yy = std::clamp(y + dy, 0, image.rows - 1);
          for (int dx = -radius; dx <= radius; ++dx) {
            const int xx = std::clamp(x + dx, 0, image.cols - 1);
            sum += image.ptr<uint8_t>(yy)[xx * channels + ch];
          }
        }
        const int n = (2 * radius + 1) * (2 * radius + 1);
        out.ptr<uint8_t>(y)[x * channels + ch] = static_cast<uint8_t>((sum + n / 2) / n);
      }
    }
  }
  return out;
}

// Filled rectangles and discs of 3 to about a sixth of the short side, with grain.
cv::Mat sceneLuma(cv::Size size, PortableRandom& random) {
  cv::Mat scene(size, CV_8UC1, cv::Scalar(128));
  const int largest = std::max(8, std::min(size.width, size.height) / 6);
  const int shapes = std::max(20, size.area() / 120);
  for (int i = 0; i < shapes; ++i) {
    // Small shapes far outnumber large ones, so every scale has corners.
    const int a = static_cast<int>(random.below(static_cast<uint32_t>(largest)));
    const int extent = 3 + a * a / largest;
    const int cx = static_cast<int>(random.below(static_cast<uint32_t>(size.width)));
    const int cy = static_cast<int>(random.below(static_cast<uint32_t>(size.height)));
    const uint8_t grey = random.byte();
    const bool disc = random.below(2) == 0;
    const int r = extent / 2;
    for (int y = std::max(0, cy - r); y <= std::min(size.height - 1, cy + r); ++y) {
      for (int x = std::max(0, cx - r); x <= std::min(size.width - 1, cx + r); ++x) {
        const int dx = x - cx, dy = y - cy;
        if (!disc || dx * dx + dy * dy <= r * r) scene.at<uint8_t>(y, x) = grey;
      }
    }
  }
  // Grain inside the flat shapes: without it a block on a straight edge matches anywhere along it.
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const int v = scene.at<uint8_t>(y, x) + static_cast<int>(random.below(25)) - 12;
      scene.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(v);
    }
  }
  return boxBlur(scene, 1);
}

// A triangle wave of the given period between -amplitude and amplitude.
int triangle(int t, int period, int amplitude) {
  const int phase = t % period;
  const int up = phase < period / 2 ? phase : period - phase;
  return up * 4 * amplitude / period - amplitude;
}

// Smooth colour with a few stronger patches, V then U; mild enough that every luma of the scene
// has an RGB colour with it.
cv::Mat sceneChroma(cv::Size size, PortableRandom& random) {
  cv::Mat chroma(size, CV_8UC2);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      chroma.at<cv::Vec2b>(y, x) = cv::Vec2b(static_cast<uint8_t>(128 + triangle(x, 230, 10)),
                                             static_cast<uint8_t>(128 + triangle(y, 180, 10)));
    }
  }
  for (int i = 0; i < 12; ++i) {
    const int cx = static_cast<int>(random.below(static_cast<uint32_t>(size.width)));
    const int cy = static_cast<int>(random.below(static_cast<uint32_t>(size.height)));
    const int r = 8 + static_cast<int>(random.below(32));
    // One draw per statement: the order of a call's arguments is the compiler's choice.
    const uint8_t v = static_cast<uint8_t>(112 + random.below(33));
    const uint8_t u = static_cast<uint8_t>(112 + random.below(33));
    const cv::Vec2b colour(v, u);
    for (int y = std::max(0, cy - r); y <= std::min(size.height - 1, cy + r); ++y) {
      for (int x = std::max(0, cx - r); x <= std::min(size.width - 1, cx + r); ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) chroma.at<cv::Vec2b>(y, x) = colour;
      }
    }
  }
  return chroma;
}

// The rounded mean of each 2 x 2 block (an odd last row or column dropped).
cv::Mat halved(const cv::Mat& image) {
  cv::Mat out(image.rows / 2, image.cols / 2, image.type());
  const int channels = image.channels();
  for (int y = 0; y < out.rows; ++y) {
    const uint8_t* a = image.ptr<uint8_t>(2 * y);
    const uint8_t* b = image.ptr<uint8_t>(2 * y + 1);
    uint8_t* row = out.ptr<uint8_t>(y);
    for (int i = 0; i < out.cols * channels; ++i) {
      const int x = (i / channels) * 2 * channels + i % channels;
      row[i] = static_cast<uint8_t>((a[x] + a[x + channels] + b[x] + b[x + channels] + 2) / 4);
    }
  }
  return out;
}

// Three box blurs of about sigma's width: close to a Gaussian of that sigma.
cv::Mat softened(const cv::Mat& image, double sigma) {
  const int radius = static_cast<int>(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2));
  cv::Mat out = image;
  for (int pass = 0; pass < 3; ++pass) out = boxBlur(out, radius);
  return out;
}

cv::Mat copyPadded(const cv::Mat& image, int padding) {
  cv::Mat plane = paddedPlane(image.rows, image.cols, image.type(), padding, cv::Scalar());
  image.copyTo(plane);
  return plane;
}

// Each sample plus the sum of three uniform draws in [-a, a], a the rounded sigma: about
// Gaussian with that sigma.
cv::Mat withNoise(const cv::Mat& image, double sigma, PortableRandom& random) {
  const int a = static_cast<int>(std::lround(sigma));
  if (a <= 0) return image.clone();
  cv::Mat out(image.size(), image.type());
  const size_t bytes = image.cols * image.elemSize();
  for (int y = 0; y < image.rows; ++y) {
    for (size_t i = 0; i < bytes; ++i) {
      int v = image.ptr<uint8_t>(y)[i];
      for (int k = 0; k < 3; ++k) v += static_cast<int>(random.below(2 * a + 1)) - a;
      out.ptr<uint8_t>(y)[i] = cv::saturate_cast<uint8_t>(v);
    }
  }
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
  PortableRandom random(o.seed);
  cv::Mat scene = sceneLuma(sceneSize, random);
  // Low light: the scene stays below 200 (integer scale in 1/1024ths).
  const int gain = static_cast<int>(std::lround(0.68 * o.brightness * 1024));
  const int lift = static_cast<int>(std::lround(24.0 * o.brightness));
  for (int y = 0; y < scene.rows; ++y) {
    uint8_t* row = scene.ptr<uint8_t>(y);
    for (int x = 0; x < scene.cols; ++x) row[x] = static_cast<uint8_t>((row[x] * gain + 512) / 1024 + lift);
  }
  const cv::Mat chroma = sceneChroma(sceneSize, random);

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
  if (o.monoBlur > 0.0) cleanMono = softened(cleanMono, o.monoBlur);
  if (colourField == o.colour) {
    cleanY = colourScene(colourView).clone();
    cleanUV = halved(chroma(colourView));
  } else {
    cv::resize(colourScene(colourView), cleanY, o.colour, 0, 0, cv::INTER_LINEAR);
    cv::resize(chroma(colourView), cleanUV, o.colour / 2, 0, 0, cv::INTER_LINEAR);
  }

  calibration = calibrationText() + "AuxNormalizedFocalLength = " +
                std::to_string(3.5 * o.focalRatio) + "\n";
  for (int i = 0; i < o.frames; ++i) {
    colourY.push_back(copyPadded(withNoise(cleanY, o.noise, random), o.padding));
    colourUV.push_back(copyPadded(withNoise(cleanUV, o.noise / 2, random), o.padding));
    mono.push_back(copyPadded(withNoise(cleanMono, o.noise, random), o.padding));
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

ProcessOutput processEngine(VantorilProcess& process, const DualCapture& c, cv::Size outSize,
                            cv::Scalar fillY, cv::Scalar fillUV) {
  const cv::Size size = outSize.empty() ? c.options.colour : outSize;
  ProcessOutput out;
  out.y = paddedPlane(size.height, size.width, CV_8UC1, c.options.padding, fillY);
  out.uv = paddedPlane(size.height / 2, size.width / 2, CV_8UC2, c.options.padding, fillUV);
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
  for (const std::string& line : quiet.texts("lx")) {
    if (line.size() == 7 && line.compare(0, 5, "Mode ") == 0) out.mode = line[5] - '0';
  }
  return out;
}

}  // namespace kvrn::test
