// What tests can see of and switch in the stand-in client library. The switches are environment
// variables that the stand-in reads on every call, so one test program can try each failure.
#ifndef VQ_TESTS_SUPPORT_TULMEX_TULMEX_STAND_IN_H
#define VQ_TESTS_SUPPORT_TULMEX_TULMEX_STAND_IN_H

#include <cstdint>

// Name of an interface ("brasq" or "galdrin_corvid") whose open fails.
constexpr const char* kTulmexFailOpen = "VQ_TULMEX_FAIL_OPEN";
// Milliseconds that every open waits before it answers, so that opens from several threads overlap.
constexpr const char* kTulmexOpenDelayMs = "VQ_TULMEX_OPEN_DELAY_MS";
// The result that the kernel module's method 2 (frame readiness) returns instead of 0.
constexpr const char* kTulmexPrepareResult = "VQ_TULMEX_PREPARE_RESULT";
// A kernel module method number that fails after its invocation was checked.
constexpr const char* kTulmexFailMethod = "VQ_TULMEX_FAIL_METHOD";

// The error of every invocation that the stand-in refuses, and of the failures switched on above.
constexpr int kTulmexRefused = 0x4c;
constexpr int kTulmexSwitchedFailure = 0x53;

struct TulmexState {
  int opens;   // successful remote_handle_open calls
  int closes;  // successful remote_handle_close calls
  int openHandles;
  int contexts;        // contexts open now
  int refused;         // invocations refused by the checks
  int kernelRuns[6];   // kernel module invocations accepted, by method
  int inPlaceRuns;     // methods 3 to 5 whose output planes were their input planes
  int brasqReady;      // 1 between brasq's init and deinit
  int attributeCount;  // the pairs of the last brasq init
  int32_t attributes[8][2];
  char lastRefusal[160];  // why the last refused invocation was refused
};

extern "C" using TulmexStateFn = void(*)(TulmexState*);
constexpr const char* kTulmexStateSymbol = "tulmex_stand_in_state";

#endif  // VQ_TESTS_SUPPORT_TULMEX_TULMEX_STAND_IN_H
