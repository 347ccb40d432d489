// The remote-call client library's interface as this library uses it: the library's file name,
// its seven entry points and the argument record of an invocation. Only open, invoke and close are
// ever called; the other four must exist all the same.
#ifndef VQ_ENHANCE_DSP_RPC_CLIENT_INTERFACE_H
#define VQ_ENHANCE_DSP_RPC_CLIENT_INTERFACE_H

#include <cstdint>

namespace kvrn {

constexpr const char* kRpcClientLibrary = "libtulmex.so";

// A remote interface's handle; -1 while it is not open.
using RemoteHandle = int32_t;
constexpr RemoteHandle kNoRemoteHandle = -1;

// One buffer of an invocation. The address is pointer-sized so that 64-bit hosts can pass their
// buffers; on ARMv7 the record is two 32-bit words, address then length.
struct RemoteArg {
  void* data;
  uint32_t length;
};
static_assert(sizeof(void*) != 4 || sizeof(RemoteArg) == 8,
              "on 32-bit targets a remote argument is two words");

// Scalars word of an invocation: method in bits 24..28, input buffers in 16..23, output buffers in
// 8..15.
constexpr uint32_t remoteScalars(uint32_t method, uint32_t inputs, uint32_t outputs) {
  return (method & 0x1Fu) << 24 | (inputs & 0xFFu) << 16 | (outputs & 0xFFu) << 8;
}
constexpr uint32_t remoteMethod(uint32_t scalars) { return scalars >> 24 & 0x1Fu; }
constexpr uint32_t remoteInputs(uint32_t scalars) { return scalars >> 16 & 0xFFu; }
constexpr uint32_t remoteOutputs(uint32_t scalars) { return scalars >> 8 & 0xFFu; }

extern "C" {
// All return 0 on success. The argument list of an invocation holds the input buffers, then the
// output buffers; it is null for a method without buffers.
using RemoteHandleOpenFn = int (*)(const char* name, RemoteHandle* handle);
using RemoteHandleInvokeFn = int (*)(RemoteHandle handle, uint32_t scalars, RemoteArg* args);
using RemoteHandleCloseFn = int (*)(RemoteHandle handle);
}

// Looked up in this order; loading stops at the first that is missing.
constexpr const char* kRpcClientEntryPoints[] = {
    "remote_handle_open", "remote_handle_invoke", "remote_handle_close", "remote_mmap",
    "remote_munmap",      "remote_register_buf",  "remote_set_mode",
};
constexpr int kRpcClientEntryPointCount = 7;

}  // namespace kvrn

#endif  // VQ_ENHANCE_DSP_RPC_CLIENT_INTERFACE_H
