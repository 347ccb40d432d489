/*
 * Loads the remote-call library on first need, keeps its entry points in gClient and passes the
 * three remote calls on to them. Each call goes through loadRpcClientOnce, which reads the atomic
 * state and takes the mutex only if it finds no load tried yet. After unloadRpcClient the next
 * call loads the library anew.
 */
#include "enhance/dsp/rpc_client.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include "enhance/dsp/remote_handles.h"

namespace kvrn {
namespace {

struct RpcClient {
  void* library = nullptr;
  void* entryPoints[kRpcClientEntryPointCount] = {};
};

enum LoadState : int { kUntried, kLoaded, kFailed };

RpcClient gClient;
// Written under gLoadMutex with release order after gClient, so a caller that reads kLoaded sees
// the entry points.
std::atomic<int> gLoadState{kUntried};
std::mutex gLoadMutex;

void clearClient() { gClient = RpcClient{}; }

// The index is a position in kRpcClientEntryPoints, and Fn has to be the type of that entry.
template <typename Fn>
Fn entryPoint(int index) {
  return reinterpret_cast<Fn>(gClient.entryPoints[index]);
}

}  // namespace

bool loadRpcClient() {
  // Flags 0 is not a valid mode for glibc's dlopen; resolve everything now and keep the names to
  // ourselves.
  gClient.library = dlopen(kRpcClientLibrary, RTLD_NOW | RTLD_LOCAL);
  if (gClient.library == nullptr) return false;
  for (int i = 0; i < kRpcClientEntryPointCount; ++i) {
    gClient.entryPoints[i] = dlsym(gClient.library, kRpcClientEntryPoints[i]);
    if (gClient.entryPoints[i] == nullptr) {
      dlclose(gClient.library);
      clearClient();
      return false;
    }
  }
  return true;
}

bool loadRpcClientOnce() {
  const int state = gLoadState.load(std::memory_order_acquire);
  if (state != kUntried) return state == kLoaded;
  std::lock_guard<std::mutex> lock(gLoadMutex);
  // Checked again under the lock, since another thread may have finished loading while this one
  // waited.
  if (gLoadState.load(std::memory_order_relaxed) == kUntried) {
    gLoadState.store(loadRpcClient() ? kLoaded : kFailed, std::memory_order_release);
  }
  return gLoadState.load(std::memory_order_relaxed) == kLoaded;
}

void unloadRpcClient() {
  // Comes before dlclose because closing a handle calls into the library, and before taking
  // gLoadMutex because that call goes through loadRpcClientOnce, which may lock the same
  // non-recursive mutex.
  closeRemoteHandles();
  std::lock_guard<std::mutex> lock(gLoadMutex);
  if (gClient.library != nullptr) dlclose(gClient.library);
  clearClient();
  gLoadState.store(kUntried, std::memory_order_release);
}

int remoteHandleOpen(const char* name, RemoteHandle* handle) {
  if (!loadRpcClientOnce()) return kRpcClientMissing;
  return entryPoint<RemoteHandleOpenFn>(0)(name, handle);
}

int remoteHandleInvoke(RemoteHandle handle, uint32_t scalars, RemoteArg* args) {
  if (!loadRpcClientOnce()) return kRpcClientMissing;
  return entryPoint<RemoteHandleInvokeFn>(1)(handle, scalars, args);
}

int remoteHandleClose(RemoteHandle handle) {
  if (!loadRpcClientOnce()) return kRpcClientMissing;
  return entryPoint<RemoteHandleCloseFn>(2)(handle);
}

}  // namespace kvrn
