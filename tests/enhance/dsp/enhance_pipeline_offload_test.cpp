// Pipelines with the offload on, through the stand-in client library: the final stage handed to
// the DSP gives the CPU's bytes, and every failure on the way keeps the pipeline's status and
// counters as they are meant to be.
#include <gtest/gtest.h>

#include <memory>
#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <vector>

#include "enhance/dsp/rpc_client.h"
#include "enhance/pipeline/enhance_pipeline.h"
#include "support/tulmex/tulmex_probe.h"

namespace kvrn {
namespace {

using test::standInLoaded;
using test::standInState;
using test::StandInSwitch;

enum Chain { kTone, kTemporal, kToneTemporal };

struct Sequence {
  Sequence(cv::Size size, int frames) {
    std::mt19937 rng(size.area());
    const cv::Size chroma((size.width + 1) / 2, (size.height + 1) / 2);
    // A smooth scene that drifts a little from frame to frame, with noise, so that the base
    // image, the weight map and the temporal difference all vary.
    for (int k = 0; k < frames + 1; ++k) {
      cv::Mat y(size, CV_8UC1), uv(chroma, CV_8UC2);
      for (int r = 0; r < y.rows; ++r)
        for (int c = 0; c < y.cols; ++c)
          y.at<uint8_t>(r, c) = static_cast<uint8_t>((r * 3 + c * 2 + 5 * k) % 220 + rng() % 30);
      for (int r = 0; r < uv.rows; ++r)
        for (int c = 0; c < uv.cols * 2; ++c)
          uv.ptr<uint8_t>(r)[c] = static_cast<uint8_t>(96 + (r + c + k) % 64 + rng() % 8);
      ys.push_back(y);
      uvs.push_back(uv);
    }
  }
  std::vector<cv::Mat> ys, uvs;
};

EnhanceSettings settings(bool useDsp) {
  EnhanceSettings s;
  s.strength = 0.8f;
  s.gainExponent = 0.5f;
  s.weightGain = 1.0f;
  s.useDsp = useDsp;
  return s;
}

std::unique_ptr<EnhancePipeline> build(cv::Size size, Chain chain, bool useDsp) {
  return std::make_unique<EnhancePipeline>(size, chain != kTemporal, chain != kTone,
                                           settings(useDsp));
}

// A copy of m as a window in a larger plane of 77s (rows above, columns on both sides), as the
// engine's result windows lie in the host's planes: its last row stops short of the stride.
cv::Mat windowIn(cv::Mat& plane, const cv::Mat& m) {
  plane = cv::Mat(m.rows + 3, m.cols + 5, m.type(), cv::Scalar::all(77));
  cv::Mat window = plane(cv::Rect(2, 3, m.cols, m.rows));
  m.copyTo(window);
  return window;
}

// Run k of a sequence: frame k against frame k + 1 as the reference, either into other output
// planes or, as the engine does, in place. The result is the whole of the planes written to.
struct RunResult {
  int status;
  cv::Mat y, uv;
};

RunResult runOnce(EnhancePipeline& p, const Sequence& s, int k, bool inPlace) {
  RunResult r;
  cv::Mat inYPlane, inUVPlane;
  const cv::Mat inY = windowIn(inYPlane, s.ys[k]), inUV = windowIn(inUVPlane, s.uvs[k]);
  if (inPlace) {
    r.status = p.run(inY, inUV, s.ys[k + 1], s.uvs[k + 1], inY, inUV);
    r.y = inYPlane;
    r.uv = inUVPlane;
  } else {
    const cv::Mat outY = windowIn(r.y, cv::Mat::zeros(inY.size(), CV_8UC1));
    const cv::Mat outUV = windowIn(r.uv, cv::Mat::zeros(inUV.size(), CV_8UC2));
    r.status = p.run(inY, inUV, s.ys[k + 1], s.uvs[k + 1], outY, outUV);
  }
  return r;
}

bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class DspOffloadPipeline : public ::testing::Test {
 protected:
  void SetUp() override { VQ_REQUIRE_STAND_IN(); }
  void TearDown() override {
    EXPECT_FALSE(standInLoaded()) << "a pipeline left its session open";
    unloadRpcClient();
  }
};

// The temporal final stages do their first run on the CPU by design; every later run goes to
// the DSP.
int firstDspRun(Chain chain) { return chain == kTone ? 0 : 1; }

TEST_F(DspOffloadPipeline, GivesTheCpuPipelinesBytes) {
  constexpr int kRuns = 3;
  struct Case {
    Chain chain;
    cv::Size size;
    bool inPlace;
  } cases[] = {
      {kTone, {96, 64}, true},         {kTone, {101, 70}, false},
      {kTemporal, {96, 64}, false},    {kTemporal, {101, 70}, true},
      {kToneTemporal, {96, 64}, true}, {kToneTemporal, {101, 70}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "chain " << c.chain << ", " << c.size << (c.inPlace ? " in place" : ""));
    const Sequence s(c.size, kRuns);
    auto cpu = build(c.size, c.chain, false);
    auto dsp = build(c.size, c.chain, true);
    EXPECT_EQ(cpu->dspPath, -1);
    ASSERT_EQ(dsp->dspPath, 1);
    ASSERT_EQ(dsp->status, kEnhanceBuilt);
    for (int k = 0; k < kRuns; ++k) {
      SCOPED_TRACE(k);
      const RunResult expected = runOnce(*cpu, s, k, c.inPlace);
      const RunResult got = runOnce(*dsp, s, k, c.inPlace);
      EXPECT_TRUE(sameBytes(got.y, expected.y));
      EXPECT_TRUE(sameBytes(got.uv, expected.uv));
      if (k >= firstDspRun(c.chain)) {
        EXPECT_EQ(got.status, kEnhanceDspAccepted);
      }
    }
    const int dspFrames = kRuns - firstDspRun(c.chain);
    EXPECT_EQ(dsp->dspRuns, static_cast<uint32_t>(dspFrames));
    EXPECT_EQ(dsp->cpuRuns, static_cast<uint32_t>(kRuns - dspFrames));
    const TulmexState state = standInState();
    EXPECT_EQ(state.refused, 0) << state.lastRefusal;
    EXPECT_EQ(state.inPlaceRuns, c.inPlace ? dspFrames : 0);
    dsp.reset();
  }
}

// Each switch of the stand-in, on each chain: the frame's bytes stay the CPU's and the pipeline
// reports what happened.
TEST_F(DspOffloadPipeline, KeepsStatusAndCountsOnEveryFailure) {
  constexpr int kRuns = 2;
  const cv::Size size(64, 48);
  struct Case {
    const char* what;
    const char* variable;
    std::string value;  // "5" stands for the chain's own kernel method
    int status, dspPath;
    bool framesOnDsp;
  } cases[] = {
      {"DSP busy", kTulmexPrepareResult, "104", kEnhanceDspUnavailable, 1, false},
      {"readiness error", kTulmexPrepareResult, "9", kEnhanceBuilt, 1, false},
      {"kernel method fails", kTulmexFailMethod, "method", kEnhanceDspFailed, 1, true},
      {"kernel module does not open", kTulmexFailOpen, "galdrin_corvid", kEnhanceDspUnavailable, -1,
       false},
      {"support interface does not open", kTulmexFailOpen, "brasq", kEnhanceDspUnavailable, -1,
       false},
  };
  const struct {
    Chain chain;
    int method;
  } chains[] = {{kTone, 5}, {kTemporal, 4}, {kToneTemporal, 3}};
  for (const auto& chain : chains) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "chain " << chain.chain << ": " << c.what);
      const std::string value = c.value == "method" ? std::to_string(chain.method) : c.value;
      StandInSwitch on(c.variable, value);
      const Sequence s(size, kRuns);
      auto cpu = build(size, chain.chain, false);
      auto dsp = build(size, chain.chain, true);
      EXPECT_EQ(dsp->dspPath, c.dspPath);
      if (c.dspPath < 0) {
        EXPECT_EQ(dsp->status, kEnhanceDspUnavailable);
      }
      RunResult got;
      for (int k = 0; k < kRuns; ++k) {
        SCOPED_TRACE(k);
        const RunResult expected = runOnce(*cpu, s, k, true);
        got = runOnce(*dsp, s, k, true);
        EXPECT_TRUE(sameBytes(got.y, expected.y));
        EXPECT_TRUE(sameBytes(got.uv, expected.uv));
      }
      // The last run reached the final stage's choice on every chain.
      const int expectedStatus = c.dspPath < 0 ? kEnhanceDspUnavailable : c.status;
      EXPECT_EQ(got.status, expectedStatus);
      const uint32_t dspFrames = c.framesOnDsp ? kRuns - firstDspRun(chain.chain) : 0;
      EXPECT_EQ(dsp->dspRuns, dspFrames);
      EXPECT_EQ(dsp->cpuRuns, kRuns - dspFrames);
      dsp.reset();
    }
  }
}

}  // namespace
}  // namespace kvrn
