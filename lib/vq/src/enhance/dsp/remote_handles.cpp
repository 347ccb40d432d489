/*
 * Keeps one open handle per remote interface in a process-wide atomic slot, filled without a lock
 * by the first thread to store its own and emptied by closeRemoteHandles.
 */
#include "enhance/dsp/remote_handles.h"

#include "enhance/dsp/rpc_client.h"

namespace kvrn {
namespace {

std::atomic<RemoteHandle> gBrasqHandle{kNoRemoteHandle};
std::atomic<RemoteHandle> gGaldrinCorvidHandle{kNoRemoteHandle};

RemoteHandle cachedHandle(std::atomic<RemoteHandle>& slot, const char* name) {
  RemoteHandle stored = slot.load();
  if (stored != kNoRemoteHandle) return stored;
  RemoteHandle local = kNoRemoteHandle;
  // A failed open still rereads the slot, since another thread may have stored a handle meanwhile.
  if (remoteHandleOpen(name, &local) != 0) return slot.load();
  stored = slot.load();
  if (stored == kNoRemoteHandle) stored = compareAndSwapHandle(slot, kNoRemoteHandle, local);
  // Another thread stored its handle first: ours is the extra one.
  if (stored != kNoRemoteHandle && local != kNoRemoteHandle) remoteHandleClose(local);
  return slot.load();
}

void closeHandle(std::atomic<RemoteHandle>& slot) {
  // Emptying the slot before closing means two callers cannot both close the same handle.
  const RemoteHandle handle = slot.exchange(kNoRemoteHandle);
  if (handle != kNoRemoteHandle) remoteHandleClose(handle);
}

}  // namespace

RemoteHandle compareAndSwapHandle(std::atomic<RemoteHandle>& slot, RemoteHandle expected,
                                  RemoteHandle desired) {
  // On failure this call overwrites expected with the value found, so expected is the earlier
  // value either way.
  slot.compare_exchange_strong(expected, desired, std::memory_order_seq_cst);
  return expected;
}

RemoteHandle brasqHandle() { return cachedHandle(gBrasqHandle, "brasq"); }

RemoteHandle galdrinCorvidHandle() { return cachedHandle(gGaldrinCorvidHandle, "galdrin_corvid"); }

void closeRemoteHandles() {
  closeHandle(gBrasqHandle);
  closeHandle(gGaldrinCorvidHandle);
}

}  // namespace kvrn
