// The enhancement pipeline as the engine uses it per fused frame (built, run once, destroyed),
// beside its final tone-blend driver alone: the difference is what the pyramid, the base image,
// the tables and the set-up cost.
#include <benchmark/benchmark.h>

#include <string>

#include <opencv2/core.hpp>

#include "enhance/pipeline/apply_blended_curve_blocks_dual.h"
#include "enhance/pipeline/enhance_pipeline.h"
#include "enhance/pipeline/tone_blend_task.h"
#include "peer_report.h"
#include "platform/log.h"
#include "synthetic_scene.h"

namespace {

using kvrn::bench::frameHeight;
using kvrn::bench::frameWidth;

const kvrn::bench::Nv21& scene() {
  static const kvrn::bench::Nv21 frame =
      kvrn::bench::syntheticScene({frameWidth(), frameHeight()}, 17);
  return frame;
}

kvrn::EnhanceSettings engineSettings() {
  kvrn::EnhanceSettings s;
  s.strength = 0.5f;
  return s;
}

void WholePipeline(benchmark::State& state) {
  const kvrn::bench::Nv21& in = scene();
  cv::Mat outY(in.y.size(), CV_8UC1), outUV(in.uv.size(), CV_8UC2);
  for (auto _ : state) {
    kvrn::EnhancePipeline pipeline(in.y.size(), true, false, engineSettings());
    benchmark::DoNotOptimize(pipeline.run(in.y, in.uv, in.y, in.uv, outY, outUV));
    benchmark::ClobberMemory();
  }
}

// The driver with the tables and base image of a pipeline built once outside the loop.
void ToneBlendDriver(benchmark::State& state) {
  const kvrn::bench::Nv21& in = scene();
  cv::Mat outY(in.y.size(), CV_8UC1), outUV(in.uv.size(), CV_8UC2);
  kvrn::EnhancePipeline pipeline(in.y.size(), true, false, engineSettings());
  pipeline.run(in.y, in.uv, in.y, in.uv, outY, outUV);
  const auto& task = dynamic_cast<const kvrn::ToneBlendTask&>(*pipeline.stages.back()->tasks[0]);
  const kvrn::ToneBlendTables& t = task.tables;
  for (auto _ : state) {
    kvrn::applyBlendedCurveBlocksDual(
        in.y.data, in.uv.data, in.y.cols, in.y.rows, in.y.step, in.uv.step,
        t.contrastCurve->data(), t.liftCurve->data(), t.chromaGainCurve->data(),
        t.rampCurve->data(), t.baseImage.data, t.baseImage.step, outY.data, outUV.data,
        outY.step, outUV.step, 1, pipeline.workBuffers);
    benchmark::ClobberMemory();
  }
}

void discardLog(void*, int, const std::string&, const std::string&) {}

}  // namespace

int main(int argc, char** argv) {
  // Every pipeline logs its rate line when it is destroyed.
  kvrn::setLogSink(discardLog, nullptr);
  kvrn::bench::frameBenchmark(
      benchmark::RegisterBenchmark("EnhanceToneChain/whole-pipeline", WholePipeline));
  kvrn::bench::frameBenchmark(
      benchmark::RegisterBenchmark("EnhanceToneChain/tone-blend-driver-alone", ToneBlendDriver));
  return kvrn::bench::runWithPeerReport(argc, argv);
}
