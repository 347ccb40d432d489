// A six-frame low-light dual-camera burst at the benchmark frame size, as a host holds it: the
// frames with the per-frame metadata init reads, and the pointer arrays the init export takes.
#ifndef VQ_BENCH_LOW_LIGHT_BURST_H
#define VQ_BENCH_LOW_LIGHT_BURST_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/gradient_energy.h"
#include "peer_report.h"
#include "support/calibration_text.h"
#include "synthetic_scene.h"
#include "vantoril.h"

namespace kvrn::bench {

constexpr int kFrames = 6;

// Frames as a host holds them, with the per-frame metadata init reads.
struct Burst {
  std::vector<cv::Mat> colourY, colourUV, mono;
  std::vector<std::vector<float>> colourMeta, monoMeta;
  std::vector<const unsigned char*> colourYPtr, colourUVPtr, monoPtr;
  std::vector<const float*> colourMetaPtr, monoMetaPtr;
};

inline cv::Mat noisy(const cv::Mat& clean, double gain, double sigma, cv::RNG& rng) {
  cv::Mat noise(clean.size(), CV_MAKETYPE(CV_16S, clean.channels()));
  rng.fill(noise, cv::RNG::NORMAL, 0, sigma);
  cv::Mat level, out;
  clean.convertTo(level, noise.type(), gain);
  level += noise;
  level.convertTo(out, clean.type());
  return out;
}

inline const Burst& lowLightBurst() {
  static const Burst b = [] {
    const cv::Size size(frameWidth(), frameHeight());
    const Nv21 scene = syntheticScene(size, 12);
    // The mono sensor sees the scene a few pixels to the side.
    cv::Mat mono;
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, size.width / 500.0, 0, 1, 0);
    cv::warpAffine(scene.y, mono, shift, size, cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
    cv::RNG rng(13);
    Burst out;
    for (int i = 0; i < kFrames; ++i) {
      // Low light: colour at under half the level, the mono a little brighter, both noisy.
      cv::Mat y = noisy(scene.y, 0.4, 6.0, rng);
      cv::Mat uv = noisy(scene.uv, 1.0, 3.0, rng);
      cv::Mat m = noisy(mono, 0.6, 5.0, rng);
      if (i == 3) {
        // The object that moves: present in one frame only.
        const cv::Point centre(size.width / 3, size.height / 2);
        const int radius = size.height / 12;
        cv::circle(y, centre, radius, cv::Scalar(90), cv::FILLED);
        cv::circle(m, centre + cv::Point(size.width / 500, 0), radius, cv::Scalar(120), cv::FILLED);
      }
      const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
      const float sharpness = static_cast<float>(
          kvrn::gradientEnergy(m, kvrn::kSharpnessStripHeight, kvrn::kSharpnessStripStep));
      out.colourMeta.push_back({0, 0, w, h, 1});
      out.monoMeta.push_back({0, 0, w, h, 1, sharpness});
      out.colourY.push_back(y);
      out.colourUV.push_back(uv);
      out.mono.push_back(m);
    }
    for (int i = 0; i < kFrames; ++i) {
      out.colourYPtr.push_back(out.colourY[i].data);
      out.colourUVPtr.push_back(out.colourUV[i].data);
      out.monoPtr.push_back(out.mono[i].data);
      out.colourMetaPtr.push_back(out.colourMeta[i].data());
      out.monoMetaPtr.push_back(out.monoMeta[i].data());
    }
    return out;
  }();
  return b;
}

// The tests' calibration text with both focal lengths equal, as the burst's two views have.
inline std::string burstCalibration() {
  return test::calibrationText() + "AuxNormalizedFocalLength = 3.5\n";
}

// Init through the export with the default tuning values.
inline void initEngine(VantorilProcess& process, const Burst& b, const std::string& calibration,
                       float enhanceStrength = 0.0f) {
  const unsigned width = static_cast<unsigned>(b.colourY[0].cols);
  const unsigned height = static_cast<unsigned>(b.colourY[0].rows);
  process._6e9YUjdsEf(kFrames, b.colourYPtr.data(), b.colourUVPtr.data(), width, height, 0, 0,
                      b.colourMetaPtr.data(), b.monoPtr.data(), width, height, 0,
                      b.monoMetaPtr.data(), calibration.data(),
                      static_cast<unsigned>(calibration.size()), 0, 0, enhanceStrength, 0.5f, -1.0f, 0.95f,
                      0.004f, 0.9f);
}

// Process through the export into the host's planes y (CV_8UC1) and uv (CV_8UC2, half size).
inline int processExport(VantorilProcess& engine, const cv::Mat& y, const cv::Mat& uv) {
  engine.outHeight = y.rows;
  engine.outWidth = y.cols;
  unsigned x = 0, top = 0, w = 0, h = 0;
  return engine._w992DfTESf(y.data, uv.data, static_cast<unsigned>(y.step[0]),
                            static_cast<unsigned>(uv.step[0]), x, top, w, h);
}

// The burst, its calibration and the host's output planes, made once for the captures that run
// on them.
class BurstCapture {
 public:
  BurstCapture() : burst_(lowLightBurst()), calibration_(burstCalibration()) {
    y_.create(burst_.colourY[0].size(), CV_8UC1);
    uv_.create(burst_.colourUV[0].size(), CV_8UC2);
  }

  void init(VantorilProcess& engine, float enhanceStrength = 0.0f) const {
    initEngine(engine, burst_, calibration_, enhanceStrength);
  }
  int process(VantorilProcess& engine) { return processExport(engine, y_, uv_); }
  // Headers over the host's planes, as the process export wraps them.
  cv::Mat hostY() const { return y_; }
  cv::Mat hostUV() const { return uv_; }

 private:
  const Burst& burst_;
  std::string calibration_;
  cv::Mat y_, uv_;
};

}  // namespace kvrn::bench

#endif  // VQ_BENCH_LOW_LIGHT_BURST_H
