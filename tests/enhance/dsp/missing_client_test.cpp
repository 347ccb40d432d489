// Without a usable client library (none on the search path, or one that lacks an entry point):
// these suites run in ctest entries of their own, with that folder on LD_LIBRARY_PATH.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "enhance/dsp/dsp_session.h"
#include "enhance/dsp/galdrin_corvid.h"
#include "enhance/dsp/remote_handles.h"
#include "enhance/dsp/rpc_client.h"
#include "enhance/pipeline/enhance_pipeline.h"
#include "support/tulmex/tulmex_probe.h"

namespace kvrn {
namespace {

using test::standInLoaded;

class MissingClient : public ::testing::Test {
 protected:
  void TearDown() override { unloadRpcClient(); }
};

// Every operation that needs the library fails without calling anything; the session stays
// closed and the context and reported value keep what they held.
void expectEveryOperationFails() {
  EXPECT_FALSE(loadRpcClientOnce());
  EXPECT_FALSE(standInLoaded());
  DspSession session;
  session.ready = 1;
  EXPECT_FALSE(dspSessionReady(dspInitSession(&session)));
  RemoteHandle handle = 7;
  EXPECT_NE(remoteHandleOpen("brasq", &handle), 0);
  EXPECT_EQ(handle, 7);
  EXPECT_NE(remoteHandleInvoke(3, 0x02000000u, nullptr), 0);
  EXPECT_NE(remoteHandleClose(3), 0);
  EXPECT_EQ(brasqHandle(), kNoRemoteHandle);
  EXPECT_EQ(galdrinCorvidHandle(), kNoRemoteHandle);
  uint64_t context = 0x1234;
  EXPECT_NE(dspOpenContext(64, 32, &context), 0);
  EXPECT_EQ(context, 0x1234u);
  EXPECT_NE(dspPrepare(), 0);
  EXPECT_NE(dspCloseContext(context), 0);
  uint8_t plane[64] = {};
  int32_t reported = -5;
  EXPECT_NE(dspBlendBlocks(plane, 64, plane, 64, 8, 8, 8, 8, plane, 64, plane, 64, 8, 8, plane, 1,
                           1, plane, 64, plane, 64, 8, 8, &reported, context),
            0);
  EXPECT_EQ(reported, -5);
  dspDeinitSession(&session);
  EXPECT_FALSE(dspSessionReady(&session));
}

using DspClientAbsent = MissingClient;

TEST_F(DspClientAbsent, EveryOperationFailsCleanly) {
  VQ_REQUIRE_TULMEX_VARIANT("absent");
  expectEveryOperationFails();
}

using DspClientPartial = MissingClient;

// The stand-in there lacks only remote_set_mode, which is never called: the library counts as
// missing all the same, and is not left open.
TEST_F(DspClientPartial, OneMissingEntryPointCountsAsNoLibrary) {
  VQ_REQUIRE_TULMEX_VARIANT("partial");
  EXPECT_FALSE(loadRpcClient());
  EXPECT_FALSE(standInLoaded());
  expectEveryOperationFails();
}

// A pipeline asked for the offload builds without it and gives the CPU's bytes.
void expectPipelineOnTheCpu() {
  const cv::Size size(48, 32);
  cv::Mat y(size, CV_8UC1), uv(size / 2, CV_8UC2);
  cv::randu(y, 0, 256);
  cv::randu(uv, 0, 256);
  EnhanceSettings settings;
  settings.strength = 1.0f;
  EnhancePipeline cpu(size, true, false, settings);
  settings.useDsp = true;
  EnhancePipeline offload(size, true, false, settings);
  EXPECT_EQ(offload.status, kEnhanceDspUnavailable);
  EXPECT_EQ(offload.dspPath, -1);
  EXPECT_FALSE(offload.useDsp);
  cv::Mat expectedY = y.clone(), expectedUV = uv.clone();
  cpu.run(expectedY, expectedUV, expectedY, expectedUV, expectedY, expectedUV);
  EXPECT_EQ(offload.run(y, uv, y, uv, y, uv), kEnhanceDspUnavailable);
  EXPECT_EQ(cv::norm(y, expectedY, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(uv, expectedUV, cv::NORM_INF), 0);
  EXPECT_EQ(offload.cpuRuns, 1u);
  EXPECT_EQ(offload.dspRuns, 0u);
}

TEST_F(DspClientAbsent, PipelineWorksOnTheCpu) {
  VQ_REQUIRE_TULMEX_VARIANT("absent");
  expectPipelineOnTheCpu();
}

TEST_F(DspClientPartial, PipelineWorksOnTheCpu) {
  VQ_REQUIRE_TULMEX_VARIANT("partial");
  expectPipelineOnTheCpu();
  EXPECT_FALSE(standInLoaded());
}

}  // namespace
}  // namespace kvrn
