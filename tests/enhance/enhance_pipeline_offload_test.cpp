// The offload of the final stages through the stand-in client library, which runs the CPU
// drivers behind the remote interface: a frame done on the DSP gives the CPU's bytes, so every
// way a frame can take (DSP, busy DSP, refused readiness, failed method, no client library) must
// leave the planes a CPU-only pipeline leaves, and report itself in status and counters.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "enhance/dsp/rpc_client.h"
#include "enhance/enhance_pipeline.h"
#include "support/tulmex/tulmex_probe.h"

namespace kvrn {
namespace {

using test::standInState;
using test::StandInSwitch;

struct Planes {
  Planes(cv::Size size, uint32_t seed)
      : y(size, CV_8UC1), uv((size.height + 1) / 2, (size.width + 1) / 2, CV_8UC2) {
    std::mt19937 rng(seed);
    for (cv::Mat* m : {&y, &uv}) {
      for (int r = 0; r < m->rows; ++r) {
        uint8_t* row = m->ptr<uint8_t>(r);
        for (size_t i = 0; i < m->cols * m->elemSize(); ++i) {
          row[i] = static_cast<uint8_t>(60 + (r + i) % 120 + rng() % 16);
        }
      }
    }
  }
  cv::Mat y, uv;
};

bool same(const Planes& a, const Planes& b) {
  return cv::norm(a.y, b.y, cv::NORM_INF) == 0 && cv::norm(a.uv, b.uv, cv::NORM_INF) == 0;
}

EnhanceSettings settings(bool useDsp) {
  EnhanceSettings s;
  s.strength = 0.5f;
  s.useDsp = useDsp;
  return s;
}

const cv::Size kSize(96, 64);

struct Variant {
  const char* name;
  bool tone, temporal;
  int method;  // the kernel module's method for a frame after the first
};
const Variant kVariants[] = {
    {"tone", true, false, 5},
    {"temporal", false, true, 4},
    {"tone and temporal", true, true, 3},
};

// Two frames out of place, with reference planes of their own: the output of each run is compared
// with a CPU-only pipeline fed the same, into output planes that start out as other data.
struct TwoRuns {
  int statuses[2];
  bool sameAsCpu[2];
  uint32_t cpuRuns, dspRuns;
  TulmexState standIn;  // while the pipeline still holds its session
};

TwoRuns runTwice(const Variant& v, bool useDsp) {
  EnhancePipeline p(kSize, v.tone, v.temporal, settings(useDsp));
  EnhancePipeline cpu(kSize, v.tone, v.temporal, settings(false));
  TwoRuns result{};
  for (int run = 0; run < 2; ++run) {
    const Planes in(kSize, 10 + run), ref(kSize, 20 + run);
    Planes out(kSize, 30 + run), expected(kSize, 40 + run);
    result.statuses[run] = p.run(in.y, in.uv, ref.y, ref.uv, out.y, out.uv);
    cpu.run(in.y, in.uv, ref.y, ref.uv, expected.y, expected.uv);
    result.sameAsCpu[run] = same(out, expected);
  }
  result.cpuRuns = p.cpuRuns;
  result.dspRuns = p.dspRuns;
  result.standIn = standInState();
  return result;
}

class PipelineOffload : public ::testing::Test {
 protected:
  void TearDown() override { unloadRpcClient(); }
};

TEST_F(PipelineOffload, OpensTheSessionAndAContext) {
  EnhancePipeline p(kSize, true, false, settings(true));
  EXPECT_EQ(p.status, kEnhanceBuilt);
  EXPECT_EQ(p.dspPath, 1);
  EXPECT_TRUE(p.useDsp);
  EXPECT_EQ(standInState().contexts, 1);
}

TEST_F(PipelineOffload, EveryWayAFrameCanGoLeavesTheCpuResult) {
  struct Case {
    const char* name;
    const char* variable;  // the stand-in switch, or null
    const char* value;     // null: the variant's method number
    int status;            // of a run whose final stage asks the DSP
    bool onDsp;            // such a run counts as a DSP execution
  };
  const Case cases[] = {
      {"accepted", nullptr, nullptr, kEnhanceDspAccepted, true},
      {"busy", kTulmexPrepareResult, "104", kEnhanceDspUnavailable, false},
      {"refused readiness", kTulmexPrepareResult, "9", kEnhanceBuilt, false},
      {"failed method", kTulmexFailMethod, nullptr, kEnhanceDspFailed, true},
  };
  for (const Variant& v : kVariants) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + ", " + c.name);
      std::unique_ptr<StandInSwitch> set;
      if (c.variable != nullptr) {
        set = std::make_unique<StandInSwitch>(
            c.variable, c.value != nullptr ? c.value : std::to_string(v.method));
      }
      const TwoRuns r = runTwice(v, true);
      EXPECT_TRUE(r.sameAsCpu[0]);
      EXPECT_TRUE(r.sameAsCpu[1]);
      // The temporal stages do their first frame on the CPU without asking the DSP.
      EXPECT_EQ(r.statuses[0], v.temporal ? kEnhanceBuilt : c.status);
      EXPECT_EQ(r.statuses[1], c.status);
      const uint32_t dspFrames = c.onDsp ? (v.temporal ? 1 : 2) : 0;
      EXPECT_EQ(r.dspRuns, dspFrames);
      EXPECT_EQ(r.cpuRuns, 2 - dspFrames);
      EXPECT_EQ(r.standIn.kernelRuns[v.method], static_cast<int>(dspFrames));
      unloadRpcClient();
    }
  }
}

// Without the client library the offload is off from the start: status -2 after construction
// and on every run, all work on the CPU.
TEST(DspClientAbsentPipeline, OffloadRequestRunsEverythingOnTheCpu) {
  VQ_REQUIRE_TULMEX_VARIANT("absent");
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    {
      EnhancePipeline p(kSize, v.tone, v.temporal, settings(true));
      EXPECT_EQ(p.status, kEnhanceDspUnavailable);
      EXPECT_EQ(p.dspPath, -1);
      EXPECT_FALSE(p.useDsp);
    }
    const TwoRuns r = runTwice(v, true);
    EXPECT_EQ(r.statuses[0], kEnhanceDspUnavailable);
    EXPECT_EQ(r.statuses[1], kEnhanceDspUnavailable);
    EXPECT_TRUE(r.sameAsCpu[0]);
    EXPECT_TRUE(r.sameAsCpu[1]);
    EXPECT_EQ(r.cpuRuns, 2u);
    EXPECT_EQ(r.dspRuns, 0u);
  }
}

}  // namespace
}  // namespace kvrn
