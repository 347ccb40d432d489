#include "enhance/dsp/dsp_session.h"

#include <mutex>

#include "enhance/dsp/brasq.h"
#include "enhance/dsp/rpc_client.h"

namespace kvrn {
namespace {

constexpr BrasqAttribute kSessionAttributes[] = {
    {8, 400}, {9, 200}, {10, 4000}, {11, 100}, {7, 2},
};

// Sessions that are ready. Unloading the client library under a session that is still in use
// would leave it calling through closed entry points, so only the last one out unloads.
std::mutex gSessionMutex;
int gReadySessions = 0;

}  // namespace

DspSession* dspInitSession(DspSession* session) {
  session->ready = 0;
  std::lock_guard<std::mutex> lock(gSessionMutex);
  if (!loadRpcClientOnce()) return session;
  constexpr uint32_t kCount = sizeof(kSessionAttributes) / sizeof(kSessionAttributes[0]);
  if (brasqInit(kSessionAttributes, kCount) == 0) {
    session->ready = 1;
    ++gReadySessions;
  }
  return session;
}

bool dspSessionReady(const DspSession* session) { return session->ready != 0; }

DspSession* dspDeinitSession(DspSession* session) {
  std::lock_guard<std::mutex> lock(gSessionMutex);
  if (session->ready != 0) {
    session->ready = 0;
    --gReadySessions;
    if (gReadySessions == 0) brasqDeinit();
  }
  if (gReadySessions == 0) unloadRpcClient();
  return session;
}

}  // namespace kvrn
