// Loading the remote-call client library at run time, and calling through its entry points.
#ifndef VQ_ENHANCE_DSP_RPC_CLIENT_H
#define VQ_ENHANCE_DSP_RPC_CLIENT_H

#include <cstdint>

#include "enhance/dsp/rpc_client_interface.h"

namespace kvrn {

// What the three calls below return while the client library is not loaded.
constexpr int kRpcClientMissing = -1;

// Opens the library and resolves all seven entry points; on any failure closes it again and keeps
// nothing. Not guarded: callers go through loadRpcClientOnce.
bool loadRpcClient();
// The result of the first loadRpcClient since start or since the last unloadRpcClient.
bool loadRpcClientOnce();
// Closes every open remote handle, then the library, and lets the next loadRpcClientOnce try
// again. Nothing may call through the library meanwhile.
void unloadRpcClient();

// The entry points, behind loadRpcClientOnce.
int remoteHandleOpen(const char* name, RemoteHandle* handle);
int remoteHandleInvoke(RemoteHandle handle, uint32_t scalars, RemoteArg* args);
int remoteHandleClose(RemoteHandle handle);

}  // namespace kvrn

#endif  // VQ_ENHANCE_DSP_RPC_CLIENT_H
