// The pipeline's final tone blend on a whole NV21 frame beside what bounds it: a plain cv::LUT of
// the luma with a per-pixel chroma scale (one curve, no blocks), and a copy of the frame. The
// blend reads and writes each plane once, so the copy is its floor. All on the calling thread,
// where the pipeline runs its stages.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>

#include "enhance/pipeline/apply_blended_curve_blocks_dual.h"
#include "enhance/pipeline/work_buffers.h"
#include "peer_report.h"

namespace {

using kvrn::bench::frameHeight;
using kvrn::bench::frameWidth;

struct Frame {
  cv::Mat y, uv;
};

Frame randomFrame() {
  Frame f{cv::Mat(frameHeight(), frameWidth(), CV_8UC1),
          cv::Mat(frameHeight() / 2, frameWidth() / 2, CV_8UC2)};
  cv::randu(f.y, 0, 256);
  cv::randu(f.uv, 0, 256);
  return f;
}

struct Curves {
  uint8_t contrast[256], lift[256], gain[256], ramp[256];
  Curves() {
    for (int i = 0; i < 256; ++i) {
      const double x = (i + 0.5) / 256;
      contrast[i] = static_cast<uint8_t>(std::lround(255 * (x + 0.3 * x * (x - 1))));
      lift[i] = static_cast<uint8_t>(std::lround(255 * std::log1p(30 * x) / std::log1p(30.0)));
      ramp[i] = static_cast<uint8_t>(std::lround(255 * (1 - (1 - x) * (1 - x))));
      gain[i] = 32;
    }
  }
};

const Frame& input() {
  static const Frame f = randomFrame();
  return f;
}

const cv::Mat& baseImage() {
  static const cv::Mat b = [] {
    cv::Mat m((frameHeight() + 7) / 8, (frameWidth() + 7) / 8, CV_8UC1);
    cv::randu(m, 0, 256);
    return m;
  }();
  return b;
}

void runDual(const Frame& in, Frame& out, const Curves& c, uint64_t buffers) {
  kvrn::applyBlendedCurveBlocksDual(
      in.y.data, in.uv.data, static_cast<uint32_t>(in.y.cols), static_cast<uint32_t>(in.y.rows),
      static_cast<uint32_t>(in.y.step), static_cast<uint32_t>(in.uv.step), c.contrast, c.lift,
      c.gain, c.ramp, baseImage().data, static_cast<uint32_t>(baseImage().step), out.y.data,
      out.uv.data, static_cast<uint32_t>(out.y.step), static_cast<uint32_t>(out.uv.step), 1,
      buffers);
}

void ToneBlendOurs(benchmark::State& state, bool inPlace) {
  const Curves curves;
  const uint64_t buffers = kvrn::allocWorkBufferSet(static_cast<uint32_t>(frameWidth()));
  Frame out{input().y.clone(), input().uv.clone()};
  for (auto _ : state) {
    runDual(inPlace ? out : input(), out, curves, buffers);
    benchmark::ClobberMemory();
  }
  kvrn::releaseWorkBuffers(buffers);
}

// One curve for the luma through cv::LUT, and each chroma pair scaled by the Q5 gain of its luma
// pixel, as a plain loop.
void ToneBlendLutAndScale(benchmark::State& state) {
  const Curves curves;
  const cv::Mat lut(1, 256, CV_8UC1, const_cast<uint8_t*>(curves.lift));
  uint8_t gains[256];
  for (int i = 0; i < 256; ++i)
    gains[i] = static_cast<uint8_t>(std::min(127, 32 * (curves.lift[i] + 1) / (i + 1)));
  Frame out{input().y.clone(), input().uv.clone()};
  for (auto _ : state) {
    cv::LUT(input().y, lut, out.y);
    for (int u = 0; u < input().uv.rows; ++u) {
      const uint8_t* luma = input().y.ptr<uint8_t>(2 * u);
      const uint8_t* src = input().uv.ptr<uint8_t>(u);
      uint8_t* dst = out.uv.ptr<uint8_t>(u);
      for (int i = 0; i < 2 * input().uv.cols; ++i) {
        const int g = gains[luma[i & ~1]];
        const int v = (((src[i] - 128) * g + 16) >> 5) + 128;
        dst[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
    benchmark::ClobberMemory();
  }
}

void FrameCopy(benchmark::State& state) {
  Frame out{input().y.clone(), input().uv.clone()};
  const size_t yBytes = input().y.total(), uvBytes = input().uv.total() * 2;
  for (auto _ : state) {
    std::memcpy(out.y.data, input().y.data, yBytes);
    std::memcpy(out.uv.data, input().uv.data, uvBytes);
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);  // the pipeline's stages run on the caller's thread, so the peer does too
  using kvrn::bench::frameBenchmark;
  frameBenchmark(benchmark::RegisterBenchmark("ToneBlend/vantoril", ToneBlendOurs, false));
  frameBenchmark(
      benchmark::RegisterBenchmark("ToneBlend/opencv-lut-chroma-scale", ToneBlendLutAndScale));
  frameBenchmark(benchmark::RegisterBenchmark("ToneBlend/memcpy-frame", FrameCopy));
  frameBenchmark(benchmark::RegisterBenchmark("ToneBlendInPlace/vantoril", ToneBlendOurs, true));
  frameBenchmark(benchmark::RegisterBenchmark("ToneBlendInPlace/memcpy-frame", FrameCopy));
  return kvrn::bench::runWithPeerReport(argc, argv);
}
