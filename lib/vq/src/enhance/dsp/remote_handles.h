// The process-wide handles of the two remote interfaces, opened on first use.
#ifndef VQ_ENHANCE_DSP_REMOTE_HANDLES_H
#define VQ_ENHANCE_DSP_REMOTE_HANDLES_H

#include <atomic>

#include "enhance/dsp/rpc_client_interface.h"

namespace kvrn {

// The interface's handle, or -1 while it cannot be opened (a later call tries again). Threads
// racing here all get the one handle that was stored first; the others' handles are closed.
RemoteHandle brasqHandle();
RemoteHandle galdrinCorvidHandle();

// Stores desired in slot if it holds expected, with full barriers on both sides; returns the value
// the slot held before.
RemoteHandle compareAndSwapHandle(std::atomic<RemoteHandle>& slot, RemoteHandle expected,
                                  RemoteHandle desired);

// Closes both handles that are open and sets their slots back to -1 (part of unloadRpcClient).
void closeRemoteHandles();

}  // namespace kvrn

#endif  // VQ_ENHANCE_DSP_REMOTE_HANDLES_H
