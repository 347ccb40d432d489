// The client loader, the interface handles and the session, against the stand-in client library.
#include "enhance/dsp/rpc_client.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "enhance/dsp/dsp_session.h"
#include "enhance/dsp/galdrin_corvid.h"
#include "enhance/dsp/remote_handles.h"
#include "support/tulmex/tulmex_probe.h"

namespace kvrn {
namespace {

using test::standInLoaded;
using test::standInState;
using test::StandInSwitch;

// Every test leaves the process as it found it: library unloaded, handles closed, guard reset.
class DspClientTest : public ::testing::Test {
 protected:
  void SetUp() override { VQ_REQUIRE_STAND_IN(); }
  void TearDown() override { unloadRpcClient(); }
};

using DspClient = DspClientTest;

TEST_F(DspClient, LoadsOnceUntilUnloaded) {
  EXPECT_TRUE(loadRpcClientOnce());
  EXPECT_TRUE(loadRpcClientOnce());
  EXPECT_TRUE(standInLoaded());
  // Loaded locally: its names do not leak into the process's global scope.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "remote_handle_open"), nullptr);
  unloadRpcClient();
  EXPECT_FALSE(standInLoaded());
  EXPECT_TRUE(loadRpcClientOnce());
}

TEST_F(DspClient, SessionConfiguresTheSupportInterface) {
  DspSession session;
  ASSERT_TRUE(dspSessionReady(dspInitSession(&session)));
  const TulmexState state = standInState();
  EXPECT_EQ(state.brasqReady, 1);
  const int32_t expected[][2] = {{8, 400}, {9, 200}, {10, 4000}, {11, 100}, {7, 2}};
  ASSERT_EQ(state.attributeCount, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(state.attributes[i][0], expected[i][0]) << i;
    EXPECT_EQ(state.attributes[i][1], expected[i][1]) << i;
  }
  EXPECT_EQ(state.refused, 0) << state.lastRefusal;
  dspDeinitSession(&session);
  EXPECT_FALSE(dspSessionReady(&session));
  EXPECT_FALSE(standInLoaded());
}

TEST_F(DspClient, InitDeinitInitLoadsAgainAndReopensTheHandles) {
  DspSession session;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(dspSessionReady(dspInitSession(&session))) << round;
    uint64_t context = 0;
    ASSERT_EQ(dspOpenContext(16, 16, &context), 0) << round;
    // A fresh load of the stand-in: its counters start again, so both handles were opened anew.
    const TulmexState state = standInState();
    EXPECT_EQ(state.opens, 2) << round;
    EXPECT_EQ(state.openHandles, 2) << round;
    EXPECT_EQ(dspCloseContext(context), 0) << round;
    dspDeinitSession(&session);
    EXPECT_FALSE(standInLoaded()) << round;
  }
}

// A second session must not lose the library when the first one ends.
TEST_F(DspClient, LastSessionOutUnloads) {
  DspSession first, second;
  ASSERT_TRUE(dspSessionReady(dspInitSession(&first)));
  ASSERT_TRUE(dspSessionReady(dspInitSession(&second)));
  uint64_t context = 0;
  ASSERT_EQ(dspOpenContext(16, 16, &context), 0);
  dspDeinitSession(&first);
  EXPECT_TRUE(standInLoaded());
  EXPECT_EQ(standInState().brasqReady, 1);
  EXPECT_EQ(dspPrepare(), 0);
  EXPECT_EQ(dspCloseContext(context), 0);
  dspDeinitSession(&second);
  EXPECT_FALSE(standInLoaded());
}

TEST_F(DspClient, SessionWithoutSupportInterfaceIsNotReady) {
  StandInSwitch failOpen(kTulmexFailOpen, "brasq");
  DspSession session;
  EXPECT_FALSE(dspSessionReady(dspInitSession(&session)));
  dspDeinitSession(&session);
  EXPECT_FALSE(standInLoaded());
}

// A failed open leaves the slot empty and the next call tries again.
TEST_F(DspClient, FailedOpenIsRetried) {
  {
    StandInSwitch failOpen(kTulmexFailOpen, "galdrin_corvid");
    EXPECT_EQ(galdrinCorvidHandle(), kNoRemoteHandle);
    uint64_t context = 99;
    EXPECT_NE(dspOpenContext(16, 16, &context), 0);
    EXPECT_EQ(context, 99u);
    EXPECT_NE(brasqHandle(), kNoRemoteHandle);
  }
  const RemoteHandle handle = galdrinCorvidHandle();
  EXPECT_NE(handle, kNoRemoteHandle);
  EXPECT_EQ(galdrinCorvidHandle(), handle);
  EXPECT_EQ(standInState().opens, 2);
}

TEST_F(DspClient, UnloadClosesBothHandles) {
  ASSERT_NE(brasqHandle(), kNoRemoteHandle);
  ASSERT_NE(galdrinCorvidHandle(), kNoRemoteHandle);
  EXPECT_EQ(standInState().openHandles, 2);
  // Keep the stand-in loaded across the unload to see what it was told.
  void* keep = dlopen(kRpcClientLibrary, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(keep, nullptr);
  unloadRpcClient();
  const TulmexState state = standInState();
  dlclose(keep);
  EXPECT_EQ(state.closes, 2);
  EXPECT_EQ(state.openHandles, 0);
}

TEST(CompareAndSwapHandle, StoresOnlyIntoTheExpectedValue) {
  struct Case {
    RemoteHandle slot, expected, desired, before, after;
  } cases[] = {
      {-1, -1, 12, -1, 12},
      {5, -1, 12, 5, 5},
      {5, 5, -1, 5, -1},
  };
  for (const Case& c : cases) {
    std::atomic<RemoteHandle> slot{c.slot};
    EXPECT_EQ(compareAndSwapHandle(slot, c.expected, c.desired), c.before);
    EXPECT_EQ(slot.load(), c.after);
  }
}

// Opens that overlap in the stand-in (it holds each one open for a while): every thread gets the
// handle stored first and every other handle opened is closed again.
TEST_F(DspClient, RacingOpensKeepOneHandle) {
  StandInSwitch slowOpen(kTulmexOpenDelayMs, "50");
  ASSERT_TRUE(loadRpcClientOnce());
  constexpr int kThreads = 4;
  std::vector<RemoteHandle> seen(kThreads, kNoRemoteHandle);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      seen[t] = galdrinCorvidHandle();
    });
  }
  for (std::thread& thread : threads) thread.join();
  const TulmexState state = standInState();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]) << t;
  EXPECT_NE(seen[0], kNoRemoteHandle);
  EXPECT_EQ(seen[0], galdrinCorvidHandle());
  EXPECT_GE(state.opens, 2);
  EXPECT_EQ(state.closes, state.opens - 1);
  EXPECT_EQ(state.openHandles, 1);
}

}  // namespace
}  // namespace kvrn
