// The stages of process one by one on the merged frames of one init of a six-frame low-light
// burst (the whole capture is bench_process), in the order the fusion and the post chain run them. Each stage
// stands beside the plainest OpenCV call that does comparable work on the same planes:
//   field of view   cv::resize of both colour planes to the same size (the resize the match
//                   makes at other ratios; at this burst's ratio of 1 it cuts them in place)
//   registration    ORB features, Hamming matches and a RANSAC homography on the same crops
//   warp            cv::warpPerspective of both planes (bilinear luma, nearest chroma)
//   mode decision   cv::calcOpticalFlowFarneback between the working planes
//   mode            cv::StereoBM between the working planes, its disparities resized to the fused
//                   size, and cv::addWeighted of the planes
//   enhancement     CLAHE on the luma (strength 0.5; at the default strength the stage only copies)
//   filter passes   cv::bilateralFilter of the luma, then of luma and chroma
//   sharpening      a 5x5 Gaussian unsharp mask (GaussianBlur and addWeighted)
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video.hpp>
#include <string>
#include <vector>

#include "common/offset_in_parent.h"
#include "common/resize_area.h"
#include "common/thread_pool.h"
#include "engine/impl.h"
#include "enhance/pipeline/enhance_pipeline.h"
#include "enhance/sharpen/sharpen_detail.h"
#include "fusion/check_warp_geometry.h"
#include "fusion/fuse_and_post_process.h"
#include "fusion/fuse_disparity_aware.h"
#include "fusion/fuse_mono_colour.h"
#include "fusion/match_field_of_view.h"
#include "fusion/measure_low_correlation.h"
#include "fusion/measure_parallax.h"
#include "fusion/register_mono_to_colour.h"
#include "fusion/transfer_detail_low_res.h"
#include "low_light_burst.h"
#include "orb_homography.h"
#include "peer_report.h"
#include "platform/log.h"
#include "registration/warp_nv21.h"
#include "vantoril.h"

namespace {

using kvrn::bench::Burst;
using kvrn::bench::lowLightBurst;

constexpr float kHalfStrength = 0.5f;

void dropLine(void*, int, const std::string&, const std::string&) {}

// Every stage's inputs, taken once by running the fusion's steps on one init's merged frames.
struct Stages {
  kvrn::EngineSettings settings;
  cv::Mat mono, y, uv;  // merged frames
  float focalRatio = 1.0f;
  kvrn::FieldOfView view;
  cv::Mat transform, warpTransform;
  uint8_t shiftFlag = 0;
  cv::Rect area;
  int scale = 1;
  cv::Mat warpedY, warpedUV;
  cv::Mat monoArea, colourArea, chromaArea;
  cv::Mat monoWorking, colourWorking, chromaWorking;
  std::vector<float> candidates;
  uint8_t parallax = 0;
  float lowCorrelation = 0.0f;
  cv::Mat correlationWeights;
  cv::Mat fusedY, fusedUV;  // the mode's result, the input of the post chain
  cv::Point windowOffset;   // the fused window's place in the merged frame
  cv::Mat guide;
  float noise = 0.0f;
  std::string error;

  Stages() {
    kvrn::setLogSink(dropLine, nullptr);
    kvrn::VantorilProcess engine;
    kvrn::bench::initEngine(engine, lowLightBurst(), kvrn::bench::burstCalibration());
    if (engine.impl == nullptr || engine.impl->mergedMono.empty()) {
      error = "the burst was not merged";
      return;
    }
    const kvrn::VantorilProcess::Impl& impl = *engine.impl;
    settings = impl.settings;
    mono = impl.mergedMono.clone();
    y = impl.mergedY.clone();
    uv = impl.mergedUV.clone();
    focalRatio = impl.focalRatio;
    guide = impl.monoNoiseMap.clone();
    noise = impl.monoResidualNoise;
    engine._n3CLqZqB74();

    view = kvrn::matchFieldOfView(mono, y, uv, focalRatio);
    if (view.mono.empty() || !kvrn::registerMonoToColour(view.mono, view.colourY, transform) ||
        !kvrn::checkWarpGeometry(transform, view.mono.size(), settings.maxShiftPercent,
                                 shiftFlag)) {
      error = "the burst's views were not registered";
      return;
    }
    area = kvrn::detail::fusedArea(view.mono.size(), transform);
    scale = kvrn::detail::workingScale(view.mono.size());
    transform.convertTo(warpTransform, CV_32F);
    kvrn::warpNv21(view.colourY, view.colourUV, warpedY, warpedUV, warpTransform, cv::Size());
    monoArea = view.mono(area);
    windowOffset = kvrn::offsetInParent(monoArea);
    colourArea = warpedY(area);
    chromaArea = warpedUV(cv::Rect(area.x / 2, area.y / 2, area.width / 2, area.height / 2));
    const cv::Size working(area.width / scale, area.height / scale);
    kvrn::resizeArea(monoArea, monoWorking, working, 0, 0, cv::INTER_AREA);
    kvrn::resizeArea(colourArea, colourWorking, working, 0, 0, cv::INTER_AREA);
    kvrn::resizeArea(chromaArea, chromaWorking, working, 0, 0, cv::INTER_AREA);
    parallax = decide();
    fuse(fusedY, fusedUV);
  }

  uint8_t decide() {
    candidates.clear();
    const uint8_t p =
        kvrn::measureParallax(colourWorking, monoWorking, shiftFlag, settings, candidates);
    if (p != 0) {
      kvrn::measureLowCorrelation(monoArea, colourArea, lowCorrelation, correlationWeights);
    }
    return p;
  }

  void fuse(cv::Mat& outY, cv::Mat& outUV) const {
    outY.create(monoArea.size(), CV_8UC1);
    outUV.create(chromaArea.size(), CV_8UC2);
    if (parallax == 0) {
      kvrn::fuseDisparityAware(monoArea, chromaArea, monoWorking, colourWorking, chromaWorking,
                               scale, candidates, outY, outUV);
    } else {
      kvrn::fuseLowResDetail(monoArea, colourArea, chromaArea, correlationWeights, outY, outUV);
    }
  }
};

const Stages& stages() {
  static const Stages s;
  return s;
}

// Runs body over fresh copies of the fused planes; the copies are not timed.
template <class Body>
void onFusedPlanes(benchmark::State& state, Body body) {
  const Stages& s = stages();
  cv::Mat y, uv;
  for (auto _ : state) {
    state.PauseTiming();
    s.fusedY.copyTo(y);
    s.fusedUV.copyTo(uv);
    state.ResumeTiming();
    body(s, y, uv);
    benchmark::ClobberMemory();
  }
}

void registerStages() {
  using kvrn::bench::frameBenchmark;
  const auto add = [](const char* name, auto body) {
    frameBenchmark(benchmark::RegisterBenchmark(name, [body](benchmark::State& state) {
      const Stages& s = stages();
      if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
      }
      body(state, s);
    }));
  };

  add("Stage1FieldOfView/vantoril", [](benchmark::State& state, const Stages& s) {
    for (auto _ : state)
      benchmark::DoNotOptimize(kvrn::matchFieldOfView(s.mono, s.y, s.uv, s.focalRatio));
  });
  add("Stage1FieldOfView/opencv-resize", [](benchmark::State& state, const Stages& s) {
    for (auto _ : state) {
      cv::Mat y, uv;  // new planes every time, as the match makes them
      cv::resize(s.y, y, s.y.size(), 0, 0, cv::INTER_LINEAR);
      cv::resize(s.uv, uv, s.uv.size(), 0, 0, cv::INTER_LINEAR);
      benchmark::ClobberMemory();
    }
  });

  add("Stage2Registration/vantoril", [](benchmark::State& state, const Stages& s) {
    cv::Mat t;
    for (auto _ : state) kvrn::registerMonoToColour(s.view.mono, s.view.colourY, t);
  });
  add("Stage2Registration/opencv-orb-ransac", [](benchmark::State& state, const Stages& s) {
    kvrn::bench::OrbHomography registration;
    for (auto _ : state) benchmark::DoNotOptimize(registration(s.view.mono, s.view.colourY));
  });

  add("Stage3Warp/vantoril", [](benchmark::State& state, const Stages& s) {
    cv::Mat y, uv;
    for (auto _ : state) {
      kvrn::warpNv21(s.view.colourY, s.view.colourUV, y, uv, s.warpTransform, cv::Size());
      benchmark::ClobberMemory();
    }
  });
  add("Stage3Warp/opencv-warpPerspective", [](benchmark::State& state, const Stages& s) {
    const cv::Mat chromaTransform = kvrn::chromaHomography(s.warpTransform);
    cv::Mat y, uv;
    for (auto _ : state) {
      cv::warpPerspective(s.view.colourY, y, s.warpTransform, s.view.colourY.size(),
                          cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                          cv::Scalar(0));
      cv::warpPerspective(s.view.colourUV, uv, chromaTransform, s.view.colourUV.size(),
                          cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                          cv::Scalar(128, 128));
      benchmark::ClobberMemory();
    }
  });

  add("Stage4ModeDecision/vantoril", [](benchmark::State& state, const Stages& s) {
    Stages& scratch = const_cast<Stages&>(s);  // decide() refills the same candidates
    for (auto _ : state) benchmark::DoNotOptimize(scratch.decide());
  });
  add("Stage4ModeDecision/opencv-farneback", [](benchmark::State& state, const Stages& s) {
    cv::Mat flow;
    for (auto _ : state) {
      cv::calcOpticalFlowFarneback(s.colourWorking, s.monoWorking, flow, 0.5, 3, 15, 3, 5, 1.2, 0);
      benchmark::ClobberMemory();
    }
  });

  add("Stage5Mode/vantoril", [](benchmark::State& state, const Stages& s) {
    cv::Mat y, uv;
    for (auto _ : state) {
      s.fuse(y, uv);
      benchmark::ClobberMemory();
    }
    state.counters["mode"] = s.parallax == 0 ? 2 : 1;
  });
  add("Stage5Mode/opencv-stereobm-blend", [](benchmark::State& state, const Stages& s) {
    cv::Ptr<cv::StereoBM> matcher = cv::StereoBM::create(16, 15);
    cv::Mat disparity, upsampled, y;
    for (auto _ : state) {
      matcher->compute(s.monoWorking, s.colourWorking, disparity);
      cv::resize(disparity, upsampled, s.monoArea.size(), 0, 0, cv::INTER_LINEAR);
      cv::addWeighted(s.monoArea, 0.5, s.colourArea, 0.5, 0.0, y);
      benchmark::ClobberMemory();
    }
  });

  add("Stage6Enhancement/vantoril", [](benchmark::State& state, const Stages&) {
    onFusedPlanes(state, [](const Stages& s, cv::Mat& y, cv::Mat& uv) {
      kvrn::EnhanceSettings settings;
      settings.strength = kHalfStrength;
      const cv::Size size = kvrn::detail::pipelineSize(y);
      kvrn::EnhancePipeline pipeline(size, true, false, settings);
      kvrn::detail::enhanceInPlace(pipeline, y, uv, size);
      (void)s;
    });
  });
  add("Stage6Enhancement/opencv-clahe", [](benchmark::State& state, const Stages&) {
    cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE();
    onFusedPlanes(state, [&](const Stages&, cv::Mat& y, cv::Mat&) { clahe->apply(y, y); });
  });

  add("Stage7FilterPasses/vantoril", [](benchmark::State& state, const Stages&) {
    onFusedPlanes(state, [](const Stages& s, cv::Mat& y, cv::Mat& uv) {
      const cv::Mat guide = kvrn::detail::guideCut(s.guide, s.windowOffset, y.size());
      kvrn::detail::filterNoise(y, uv, guide, s.noise, s.settings);
    });
    state.counters["noise"] = stages().noise;
  });
  add("Stage7FilterPasses/opencv-bilateral", [](benchmark::State& state, const Stages&) {
    onFusedPlanes(state, [](const Stages&, cv::Mat& y, cv::Mat& uv) {
      cv::Mat edges, outY, outUV;
      cv::bilateralFilter(y, edges, 5, 20, 5);
      cv::bilateralFilter(edges, outY, 5, 20, 5);
      cv::bilateralFilter(uv.reshape(1), outUV, 5, 20, 5);  // one channel or three only
      benchmark::DoNotOptimize(outY.data);
      benchmark::DoNotOptimize(outUV.data);
    });
  });

  add("Stage8Sharpening/vantoril", [](benchmark::State& state, const Stages&) {
    onFusedPlanes(state, [](const Stages& s, cv::Mat& y, cv::Mat&) {
      kvrn::sharpenDetail(y, y, s.settings.sharpenAmount);
    });
  });
  add("Stage8Sharpening/opencv-unsharp-mask", [](benchmark::State& state, const Stages&) {
    onFusedPlanes(state, [](const Stages&, cv::Mat& y, cv::Mat&) {
      cv::Mat blurred;
      cv::GaussianBlur(y, blurred, cv::Size(5, 5), 1.0);
      cv::addWeighted(y, 1.5, blurred, -0.5, 0.0, y);
    });
  });
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(kvrn::kPoolWorkers);
  using kvrn::bench::frameBenchmark;
  registerStages();
  const int status = kvrn::bench::runWithPeerReport(argc, argv);
  kvrn::setLogSink(nullptr, nullptr);
  return status;
}
