// The three final stages: the CPU twins they call with the planes, tables and strides they hold,
// their first runs, what they count and report, and the copy they leave without work buffers.
#include "enhance/pipeline/final_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <vector>

#include "enhance/pipeline/apply_blended_curve_blocks.h"
#include "enhance/pipeline/apply_blended_curve_blocks_dual.h"
#include "enhance/pipeline/blend_planes_by_block_weights.h"
#include "enhance/pipeline/block_blend_task.h"
#include "enhance/pipeline/tone_blend_task.h"
#include "enhance/pipeline/tone_curves.h"
#include "enhance/pipeline/weighted_tone_blend_task.h"
#include "enhance/pipeline/work_buffers.h"
#include "support/guarded_image.h"

namespace kvrn {
namespace {

// A view of rows x cols inside a wider random buffer, so that every plane has a stride of its own.
cv::Mat paddedPlane(std::mt19937& rng, cv::Size size, int type, int pad) {
  cv::Mat buffer(size.height, size.width + pad, type);
  for (int y = 0; y < buffer.rows; ++y) {
    uint8_t* row = buffer.ptr<uint8_t>(y);
    for (size_t i = 0; i < buffer.cols * buffer.elemSize(); ++i) {
      row[i] = static_cast<uint8_t>(rng());
    }
  }
  return buffer(cv::Rect(0, 0, size.width, size.height));
}

SharedBuffer256 sharedCurve(const std::array<uint8_t, 256>& curve) {
  SharedBuffer256 b = makeSharedBuffer256();
  *b = curve;
  return b;
}

// Everything a final stage is built from, with an asymmetric set of curves (contrast, lift, ramp
// and gain all differ, so a swapped argument shows) and a pipeline's reporting fields.
struct Harness {
  explicit Harness(cv::Size size, bool withBuffers = true) : size(size) {
    std::mt19937 rng(size.area());
    EnhanceSettings s;
    s.strength = 1.0f;
    s.gainExponent = 0.5f;
    const ToneCurves c = computeToneCurves(s);
    contrast = sharedCurve(c.contrast);
    lift = sharedCurve(c.lift);
    gain = sharedCurve(c.chromaGain);
    ramp = sharedCurve(c.ramp);
    const cv::Size chroma((size.width + 1) / 2, (size.height + 1) / 2);
    const cv::Size blocks((size.width + 7) / 8, (size.height + 7) / 8);
    inY = std::make_shared<cv::Mat>(paddedPlane(rng, size, CV_8UC1, 3));
    inUV = std::make_shared<cv::Mat>(paddedPlane(rng, chroma, CV_8UC2, 5));
    refY = std::make_shared<cv::Mat>(paddedPlane(rng, size, CV_8UC1, 7));
    refUV = std::make_shared<cv::Mat>(paddedPlane(rng, chroma, CV_8UC2, 1));
    outY = std::make_shared<cv::Mat>(paddedPlane(rng, size, CV_8UC1, 9));
    outUV = std::make_shared<cv::Mat>(paddedPlane(rng, chroma, CV_8UC2, 2));
    base = paddedPlane(rng, blocks, CV_8UC1, 4);
    weights = paddedPlane(rng, blocks, CV_8UC1, 6);
    if (withBuffers) createWorkBuffers(size.width, size.height, &buffers);
    links = {false, buffers, 0, &status, &cpuRuns, &dspRuns, &timing};
  }
  ~Harness() { releaseWorkBuffers(buffers); }

  FinalStagePlanes planes() const { return {inY, inUV, refY, refUV, outY, outUV}; }
  ToneBlendTables tables() const { return {contrast, lift, gain, ramp, base}; }
  std::shared_ptr<RowTask> toneBlend(uint8_t mode = 1) {
    return std::make_shared<ToneBlendTask>(planes(), tables(), mode, links);
  }
  std::shared_ptr<RowTask> weightedToneBlend() {
    return std::make_shared<WeightedToneBlendTask>(planes(), tables(), weights, 1, links);
  }
  std::shared_ptr<RowTask> blockBlend() {
    return std::make_shared<BlockBlendTask>(planes(), weights, links);
  }

  // The expected planes, computed into fresh images by the CPU twins themselves.
  struct Planes {
    cv::Mat y, uv;
  };
  // Copies of the output planes, so that what a twin leaves alone (the last luma row of an odd
  // height, the last pair of an odd width) compares equal too.
  Planes fresh() const { return {outY->clone(), outUV->clone()}; }
  Planes toneBlendTwin(uint8_t mode) const {
    Planes p = fresh();
    applyBlendedCurveBlocksDual(inY->data, inUV->data, size.width, size.height, inY->step,
                                inUV->step, contrast->data(), lift->data(), gain->data(),
                                ramp->data(), base.data, base.step, p.y.data, p.uv.data, p.y.step,
                                p.uv.step, mode, buffers);
    return p;
  }
  Planes weightedTwin() const {
    Planes p = fresh();
    applyBlendedCurveBlocks(inY->data, inUV->data, size.width, size.height, inY->step, inUV->step,
                            contrast->data(), lift->data(), gain->data(), ramp->data(), base.data,
                            base.step, refY->data, refUV->data, refY->step, refUV->step,
                            weights.data, weights.step, p.y.data, p.uv.data, p.y.step, p.uv.step,
                            1, buffers);
    return p;
  }
  Planes blockBlendTwin() const {
    Planes p = fresh();
    blendPlanesByBlockWeights(inY->data, inUV->data, size.width, size.height, inY->step,
                              inUV->step, refY->data, refUV->data, refY->step, refUV->step,
                              weights.data, weights.step, p.y.data, p.uv.data, p.y.step,
                              p.uv.step, buffers);
    return p;
  }
  Planes input() const { return {inY->clone(), inUV->clone()}; }

  void expectOutput(const Planes& expected, const char* what) const {
    EXPECT_EQ(cv::norm(*outY, expected.y, cv::NORM_INF), 0) << what << " luma";
    EXPECT_EQ(cv::norm(*outUV, expected.uv, cv::NORM_INF), 0) << what << " chroma";
  }

  cv::Size size;
  SharedBuffer256 contrast, lift, gain, ramp;
  SharedMat inY, inUV, refY, refUV, outY, outUV;
  cv::Mat base, weights;
  uint64_t buffers = 0;
  int32_t status = kEnhanceBuilt;
  uint32_t cpuRuns = 0, dspRuns = 0;
  StageTiming timing;
  FinalStageLinks links;
};

// What EnhancePipeline::run does with one task.
void runTask(RowTask& task) {
  task.resetProgress();
  for (int r = 0; r < task.rowCount; ++r) task.processRow(r);
  task.finish();
}

const cv::Size kSizes[] = {{64, 48}, {40, 22}, {136, 98}};

TEST(ToneBlendTask, RunsTheCpuTwinOverItsPlanesOncePerRun) {
  for (cv::Size size : kSizes) {
    for (uint8_t mode : {0, 1}) {
      Harness h(size);
      const auto task = h.toneBlend(mode);
      EXPECT_EQ(task->rowCount, (size.height + 7) / 8);
      runTask(*task);
      h.expectOutput(h.toneBlendTwin(mode), "tone blend");
      EXPECT_EQ(h.cpuRuns, 1u);
      EXPECT_EQ(h.dspRuns, 0u);
      EXPECT_EQ(h.status, kEnhanceBuilt);
      EXPECT_NE(h.timing.stamps[2], 0);
    }
  }
}

// The first run's rows walk the frame as the tone blend does: the same rows and pairs (also of odd
// sizes) and the same limit on gains above the largest signed one (a steep gain curve reaches 254).
TEST(WeightedToneBlendTask, FirstRunWritesThePlainToneBlendThenBlendsTowardTheReference) {
  std::array<uint8_t, 256> steep;
  for (int i = 0; i < 256; ++i) steep[i] = static_cast<uint8_t>(std::min(254, 2 * i));
  for (cv::Size size : {kSizes[0], kSizes[1], kSizes[2], cv::Size(37, 21), cv::Size(24, 9)}) {
    for (bool steepGain : {false, true}) {
      Harness h(size);
      if (steepGain) h.gain = sharedCurve(steep);
      const auto task = h.weightedToneBlend();
      // The rows map the luma like the tone blend and scale the chroma per block (mode 0).
      const Harness::Planes first = h.toneBlendTwin(0);
      runTask(*task);
      h.expectOutput(first, "first run");
      EXPECT_EQ(h.cpuRuns, 1u);
      runTask(*task);
      h.expectOutput(h.weightedTwin(), "second run");
      runTask(*task);
      EXPECT_EQ(h.cpuRuns, 3u);
      EXPECT_EQ(h.status, kEnhanceBuilt);
    }
  }
}

TEST(BlockBlendTask, FirstRunCopiesThenBlendsByBlock) {
  for (cv::Size size : kSizes) {
    Harness h(size);
    const auto task = h.blockBlend();
    EXPECT_EQ(task->rowCount, h.weights.rows);
    runTask(*task);
    h.expectOutput(h.input(), "first run");
    EXPECT_EQ(h.cpuRuns, 1u);
    runTask(*task);
    h.expectOutput(h.blockBlendTwin(), "second run");
    EXPECT_EQ(h.cpuRuns, 2u);
  }
}

// Without work buffers the twins write nothing: out of place that would leave the previous
// frame's output, so the stage copies its input instead and reports it.
TEST(FinalStage, WithoutWorkBuffersLeavesAnUnenhancedCopyAndSaysSo) {
  struct Case {
    const char* name;
    std::shared_ptr<RowTask> (*make)(Harness&);
    int runsBeforeCheck;  // the first runs of the temporal stages need no buffers
  };
  const Case cases[] = {
      {"tone blend", [](Harness& h) { return h.toneBlend(); }, 1},
      {"weighted tone blend", [](Harness& h) { return h.weightedToneBlend(); }, 2},
      {"block blend", [](Harness& h) { return h.blockBlend(); }, 2},
  };
  for (const Case& c : cases) {
    Harness h({48, 32}, /*withBuffers=*/false);
    const auto task = c.make(h);
    for (int i = 0; i < c.runsBeforeCheck; ++i) runTask(*task);
    h.expectOutput(h.input(), c.name);
    EXPECT_EQ(h.status, kEnhanceNoWorkBuffers) << c.name;
    EXPECT_EQ(h.cpuRuns, static_cast<uint32_t>(c.runsBeforeCheck)) << c.name;
  }
}

// An odd height leaves a chroma row for the last luma row alone; the first-run rows must stop
// before the last luma row (the guard page after it faults otherwise) and leave it as it was.
TEST(WeightedToneBlendTask, FirstRunStaysInsideOddHeightPlanes) {
  for (cv::Size size : {cv::Size(16, 9), cv::Size(24, 21), cv::Size(40, 1)}) {
    Harness h(size);
    test::GuardedImage in(size.width, size.height, size.width);
    test::GuardedImage out(size.width, size.height, size.width);
    std::mt19937 rng(3);
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x) in.at(x, y) = static_cast<uint8_t>(rng());
    *h.inY = cv::Mat(size, CV_8UC1, in.data(), in.stride());
    *h.outY = cv::Mat(size, CV_8UC1, out.data(), out.stride());
    const Harness::Planes expected = h.toneBlendTwin(0);
    runTask(*h.weightedToneBlend());
    EXPECT_EQ(cv::norm(*h.outY, expected.y, cv::NORM_INF), 0) << size;
  }
}

}  // namespace
}  // namespace kvrn
