/*
 * Sends brasq's init and deinit requests through its remote handle and returns the invoke result
 * unchanged.
 */
#include "enhance/dsp/brasq.h"

#include "enhance/dsp/remote_handles.h"
#include "enhance/dsp/rpc_client.h"

namespace kvrn {

int brasqInit(const BrasqAttribute* attributes, uint32_t count) {
  static_assert(sizeof(BrasqAttribute) == 8, "an attribute pair is two 32-bit words");
  uint32_t countWord = count;
  // The count travels in a buffer of its own ahead of the pairs; with three attributes the second
  // buffer is 24 bytes.
  RemoteArg args[] = {
      {&countWord, sizeof(countWord)},
      {const_cast<BrasqAttribute*>(attributes),
       static_cast<uint32_t>(count * sizeof(BrasqAttribute))},
  };
  constexpr uint32_t kScalars = remoteScalars(2, 2, 0);
  static_assert(kScalars == 0x02020000u);
  return remoteHandleInvoke(brasqHandle(), kScalars, args);
}

int brasqDeinit() {
  constexpr uint32_t kScalars = remoteScalars(1, 0, 0);
  static_assert(kScalars == 0x01000000u);
  return remoteHandleInvoke(brasqHandle(), kScalars, nullptr);
}

}  // namespace kvrn
