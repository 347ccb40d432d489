// Test-side access to the stand-in client library: its state while the library under test has it
// loaded, whether it is loaded at all, and its failure switches.
#ifndef VQ_TESTS_SUPPORT_TULMEX_TULMEX_PROBE_H
#define VQ_TESTS_SUPPORT_TULMEX_TULMEX_PROBE_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "enhance/dsp/rpc_client_interface.h"
#include "support/tulmex/tulmex_stand_in.h"

namespace kvrn::test {

// True while some part of the process holds the stand-in open. Asking takes no reference.
inline bool standInLoaded() {
  void* library = dlopen(kRpcClientLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return false;
  dlclose(library);
  return true;
}

// The stand-in's counters; all zero when it is not loaded (a fresh load starts from zero too).
inline TulmexState standInState() {
  TulmexState state{};
  void* library = dlopen(kRpcClientLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return state;
  if (auto read = reinterpret_cast<TulmexStateFn>(dlsym(library, kTulmexStateSymbol))) {
    read(&state);
  }
  dlclose(library);
  return state;
}

// True when the complete stand-in is on the library search path.
inline bool standInAvailable() {
  void* library = dlopen(kRpcClientLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  const bool complete =
      dlsym(library, kTulmexStateSymbol) != nullptr && dlsym(library, "remote_set_mode") != nullptr;
  dlclose(library);
  return complete;
}

// Sets one of the stand-in's switches for the lifetime of the object.
class StandInSwitch {
 public:
  StandInSwitch(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~StandInSwitch() { unsetenv(name_); }
  StandInSwitch(const StandInSwitch&) = delete;
  StandInSwitch& operator=(const StandInSwitch&) = delete;

 private:
  const char* name_;
};

// The suites that need the stand-in run in ctest entries with its folder on LD_LIBRARY_PATH, the
// ones that need it absent or incomplete in entries of their own; elsewhere they skip.
#define VQ_REQUIRE_STAND_IN()                                                    \
  do {                                                                           \
    if (!::kvrn::test::standInAvailable())                                       \
      GTEST_SKIP() << "needs LD_LIBRARY_PATH at the complete stand-in's folder"; \
  } while (0)

#define VQ_REQUIRE_TULMEX_VARIANT(variant)                                           \
  do {                                                                               \
    const char* set = std::getenv("VQ_TULMEX_VARIANT");                              \
    if (set == nullptr || std::string(set) != (variant))                             \
      GTEST_SKIP() << "needs LD_LIBRARY_PATH at the '" << (variant) << "' stand-in"; \
  } while (0)

}  // namespace kvrn::test

#endif  // VQ_TESTS_SUPPORT_TULMEX_TULMEX_PROBE_H
