// A stand-in for the DSP remote-call client library, built as its own libtulmex.so for the tests.
// It opens the two interfaces by name, keeps contexts, checks every invocation against the
// interface this library is meant to speak (scalars word, buffer count, each length against the
// scalar block and the frame geometry, the context) and runs the kernel methods with the
// library's own CPU drivers, so an offloaded frame has exactly the CPU's bytes. Before running a
// method it reads every byte of every buffer it was given, as a remote call marshalling them
// would: a length that runs past a plane faults here, under the sanitizers or on a guard page.
#include "support/tulmex/tulmex_stand_in.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "enhance/pipeline/apply_blended_curve_blocks.h"
#include "enhance/pipeline/apply_blended_curve_blocks_dual.h"
#include "enhance/pipeline/blend_planes_by_block_weights.h"
#include "enhance/dsp/rpc_client_interface.h"
#include "enhance/pipeline/work_buffers.h"

// C linkage keeps the names unmangled for dlsym, and default visibility exports them even when the
// build hides symbols.
#define TULMEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using kvrn::RemoteArg;
using kvrn::RemoteHandle;

enum class Interface { kBrasq, kGaldrinCorvid };

// Made by method 0 of the kernel module and freed by method 1. Width and height bind every later
// frame to one size, workBuffers is the handle the CPU drivers take, and frames counts the
// successful runs.
struct Context {
  uint32_t width, height;
  uint64_t workBuffers;
  int32_t frames;
};

// The state of one loaded copy of the library. The exported functions that use it take the mutex,
// and the helpers below rely on that lock being held, so they must not lock it again.
struct StandIn {
  std::mutex mutex;
  std::map<RemoteHandle, Interface> handles;
  std::map<uint64_t, Context> contexts;
  RemoteHandle nextHandle = 0x10;
  // Context values use the upper word, so that a caller that drops it is caught.
  uint64_t nextContext = 0x7a5c000000000001ull;
  TulmexState state{};

  // Runs when the library is unloaded or the process exits, and frees the work buffers of contexts
  // that were not closed.
  ~StandIn() {
    for (auto& [id, context] : contexts) kvrn::releaseWorkBuffers(context.workBuffers);
  }
};

StandIn gStandIn;

// Records the reason, counts the refusal and returns its code, so that a check can end in one
// return statement. The checks pass on any non-zero result as failure, so kTulmexRefused must not
// be zero. A new refusal overwrites the last text, and vsnprintf cuts one that is too long.
int refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
int refuse(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(gStandIn.state.lastRefusal, sizeof(gStandIn.state.lastRefusal), format, args);
  va_end(args);
  ++gStandIn.state.refused;
  return kTulmexRefused;
}

// The environment is read at each call, so a test can flip a switch while the library stays
// loaded.
bool switchedOn(const char* variable, const char* value) {
  const char* set = getenv(variable);
  return set != nullptr && strcmp(set, value) == 0;
}

// Little-endian, read bytewise so that the address needs no alignment: 0x40, 0x01, 0, 0 gives 320.
// The top byte is cast before its shift because a promoted int could reach its sign bit.
uint32_t getU32(const uint8_t* at) {
  return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

uint64_t getU64(const uint8_t* at) { return getU32(at) | uint64_t{getU32(at + 4)} << 32; }

void putU64(uint8_t* at, uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Every byte of the buffer, read once.
void touch(const RemoteArg& arg) {
  // volatile keeps the compiler from dropping reads whose sum goes unused.
  const volatile uint8_t* p = static_cast<const uint8_t*>(arg.data);
  uint8_t sum = 0;
  for (uint32_t i = 0; i < arg.length; ++i) sum += p[i];
  (void)sum;
}

// --- the kernel module's methods 3 to 5 ---

// The fields of the three scalar blocks, each at its own offset per method.
enum Field {
  kInYLength,
  kInUVLength,
  kWidth,
  kHeight,
  kInYStride,
  kInUVStride,
  kContrastLength,
  kLiftLength,
  kGainLength,
  kRampLength,
  kBaseLength,
  kBaseStride,
  kRefYLength,
  kRefUVLength,
  kRefYStride,
  kRefUVStride,
  kWeightLength,
  kWeightStride,
  kOutYLength,
  kOutUVLength,
  kOutYStride,
  kOutUVStride,
  kMode,
  kFieldCount,
  kNoField = -1,
};

// What a buffer holds, which fixes its rows and the bytes of each row.
enum class Shape { kLuma, kChroma, kCurve, kBlocks };

// Ties a buffer to the scalar block: the field that states its length, the one that states its
// stride, and the shape both must agree with. kNoField as the stride means packed rows.
struct BufferLayout {
  Field length, stride;
  Shape shape;
};

constexpr BufferLayout kInY{kInYLength, kInYStride, Shape::kLuma};
constexpr BufferLayout kInUV{kInUVLength, kInUVStride, Shape::kChroma};
constexpr BufferLayout kContrast{kContrastLength, kNoField, Shape::kCurve};
constexpr BufferLayout kLift{kLiftLength, kNoField, Shape::kCurve};
constexpr BufferLayout kGain{kGainLength, kNoField, Shape::kCurve};
constexpr BufferLayout kRamp{kRampLength, kNoField, Shape::kCurve};
constexpr BufferLayout kBase{kBaseLength, kBaseStride, Shape::kBlocks};
constexpr BufferLayout kRefY{kRefYLength, kRefYStride, Shape::kLuma};
constexpr BufferLayout kRefUV{kRefUVLength, kRefUVStride, Shape::kChroma};
constexpr BufferLayout kWeights{kWeightLength, kWeightStride, Shape::kBlocks};
constexpr BufferLayout kOutY{kOutYLength, kOutYStride, Shape::kLuma};
constexpr BufferLayout kOutUV{kOutUVLength, kOutUVStride, Shape::kChroma};

// The call format of one method. In the scalars word the method number is followed by the input
// count and the output count: 0x030B0300 is method 3 with 11 inputs (the scalar block and ten
// buffers) and 3 outputs. A change to inputs therefore needs a new word too.
struct KernelMethod {
  uint32_t scalars;
  uint32_t blockSize;
  uint32_t contextOffset;
  int paddingOffset;  // four zero bytes, or -1
  std::map<Field, uint32_t> offsets;
  std::vector<BufferLayout> inputs;  // after the scalar block
  // The outputs follow the 4-byte reported value: always outY, outUV.
};

// Any number other than 3 or 4 gets the tone table, so callers must pass only 3 to 5, as
// galdrinCorvidInvoke does.
const KernelMethod& kernelMethod(uint32_t method) {
  // The 23 fields of 4 bytes end at 92; the padding brings the 8-byte context to 96, a multiple of
  // 8.
  static const KernelMethod weighted{
      0x030B0300,
      104,
      96,
      92,
      {{kInYLength, 0},       {kInUVLength, 4},    {kWidth, 8},
       {kHeight, 12},         {kInYStride, 16},    {kInUVStride, 20},
       {kContrastLength, 24}, {kLiftLength, 28},   {kGainLength, 32},
       {kRampLength, 36},     {kBaseLength, 40},   {kBaseStride, 44},
       {kRefYLength, 48},     {kRefUVLength, 52},  {kRefYStride, 56},
       {kRefUVStride, 60},    {kWeightLength, 64}, {kWeightStride, 68},
       {kOutYLength, 72},     {kOutUVLength, 76},  {kOutYStride, 80},
       {kOutUVStride, 84},    {kMode, 88}},
      {kInY, kInUV, kContrast, kLift, kGain, kRamp, kBase, kRefY, kRefUV, kWeights}};
  // Sixteen fields end at 64, already a multiple of 8, so the context follows without padding.
  // With no kMode offset, that field keeps the zero KernelCall starts with.
  static const KernelMethod blocks{0x04060300,
                                   72,
                                   64,
                                   -1,
                                   {{kInYLength, 0},
                                    {kInUVLength, 4},
                                    {kWidth, 8},
                                    {kHeight, 12},
                                    {kInYStride, 16},
                                    {kInUVStride, 20},
                                    {kRefYLength, 24},
                                    {kRefUVLength, 28},
                                    {kRefYStride, 32},
                                    {kRefUVStride, 36},
                                    {kWeightLength, 40},
                                    {kWeightStride, 44},
                                    {kOutYLength, 48},
                                    {kOutUVLength, 52},
                                    {kOutYStride, 56},
                                    {kOutUVStride, 60}},
                                   {kInY, kInUV, kRefY, kRefUV, kWeights}};
  static const KernelMethod tone{0x05080300,
                                 80,
                                 72,
                                 68,
                                 {{kInYLength, 0},
                                  {kInUVLength, 4},
                                  {kWidth, 8},
                                  {kHeight, 12},
                                  {kInYStride, 16},
                                  {kInUVStride, 20},
                                  {kContrastLength, 24},
                                  {kLiftLength, 28},
                                  {kGainLength, 32},
                                  {kRampLength, 36},
                                  {kBaseLength, 40},
                                  {kBaseStride, 44},
                                  {kOutYLength, 48},
                                  {kOutUVLength, 52},
                                  {kOutYStride, 56},
                                  {kOutUVStride, 60},
                                  {kMode, 64}},
                                 {kInY, kInUV, kContrast, kLift, kGain, kRamp, kBase}};
  return method == 3 ? weighted : method == 4 ? blocks : tone;
}

// One checked invocation of method 3, 4 or 5: the block's fields and every buffer by name.
struct KernelCall {
  uint32_t field[kFieldCount] = {};
  uint64_t context = 0;
  const uint8_t* in[kFieldCount] = {};  // input buffers, keyed by their length field
  int32_t* reported = nullptr;
  uint8_t* outY = nullptr;
  uint8_t* outUV = nullptr;
};

// Odd sizes round up. A 5x5 frame has 3 chroma rows of 6 bytes, as the two chroma samples come in
// pairs, and a 20x9 frame has 2 rows of 3 blocks. A curve is one row of 256 bytes whatever the
// frame.
void shapeOf(Shape shape, uint32_t w, uint32_t h, uint32_t* rows, uint32_t* rowBytes) {
  switch (shape) {
    case Shape::kLuma:
      *rows = h, *rowBytes = w;
      break;
    case Shape::kChroma:
      *rows = (h + 1) / 2, *rowBytes = (w + 1) / 2 * 2;
      break;
    case Shape::kCurve:
      *rows = 1, *rowBytes = 256;
      break;
    case Shape::kBlocks:
      *rows = (h + 7) / 8, *rowBytes = (w + 7) / 8;
      break;
  }
}

// The buffer must be exactly the bytes its rows span: its last row ends the buffer.
int checkBuffer(const BufferLayout& layout, const RemoteArg& arg, const KernelCall& call,
                int index) {
  const uint32_t length = call.field[layout.length];
  if (arg.length != length) {
    return refuse("buffer %d: length %u, scalar block says %u", index, arg.length, length);
  }
  uint32_t rows = 0, rowBytes = 0;
  shapeOf(layout.shape, call.field[kWidth], call.field[kHeight], &rows, &rowBytes);
  const uint64_t stride = layout.stride == kNoField ? rowBytes : call.field[layout.stride];
  if (stride < rowBytes)
    return refuse("buffer %d: stride %llu below %u", index, static_cast<unsigned long long>(stride),
                  rowBytes);
  // The last row counts without its stride gap: a 10x6 luma plane with stride 16 spans 5 * 16 + 10
  // = 90 bytes, not 96. The 64-bit stride makes the product 64-bit too. rows is at least 1 because
  // parseKernelCall turns empty frames away before it checks a buffer.
  const uint64_t span = (rows - 1) * stride + rowBytes;
  if (length != span) {
    return refuse("buffer %d: length %u, its %u rows span %llu", index, length, rows,
                  static_cast<unsigned long long>(span));
  }
  if (arg.data == nullptr) return refuse("buffer %d: no address", index);
  return 0;
}

// Fills call and returns 0, or stops at the first mismatch with call partly filled. The order
// matters: the scalars word fixes how many entries args should have, the block's size covers the
// offsets read from it, and the frame size must be known before a buffer's span can be worked out.
int parseKernelCall(uint32_t method, uint32_t scalars, RemoteArg* args, KernelCall* call) {
  const KernelMethod& m = kernelMethod(method);
  if (scalars != m.scalars) return refuse("method %u: scalars 0x%08x", method, scalars);
  if (args == nullptr) return refuse("method %u: no buffers", method);
  const RemoteArg& block = args[0];
  if (block.data == nullptr || block.length != m.blockSize) {
    return refuse("method %u: scalar block of %u bytes", method, block.length);
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(block.data);
  for (const auto& [f, offset] : m.offsets) call->field[f] = getU32(bytes + offset);
  if (m.paddingOffset >= 0 && getU32(bytes + m.paddingOffset) != 0) {
    return refuse("method %u: padding not zero", method);
  }
  call->context = getU64(bytes + m.contextOffset);
  auto context = gStandIn.contexts.find(call->context);
  if (context == gStandIn.contexts.end()) {
    return refuse("method %u: unknown context 0x%llx", method,
                  static_cast<unsigned long long>(call->context));
  }
  // The work buffers were created for the context's size, so a frame of another size must not
  // reach the drivers with them.
  if (context->second.width != call->field[kWidth] ||
      context->second.height != call->field[kHeight]) {
    return refuse("method %u: %ux%u frame in a %ux%u context", method, call->field[kWidth],
                  call->field[kHeight], context->second.width, context->second.height);
  }
  if (call->field[kWidth] == 0 || call->field[kHeight] == 0) {
    return refuse("method %u: empty frame", method);
  }
  if (call->field[kMode] > 1)
    return refuse("method %u: chroma-gain mode %u", method, call->field[kMode]);
  // args[0] is the scalar block, and index runs on from the inputs into the outputs: method 4 has
  // inputs at 1 to 5, the reported value at 6, outY at 7 and outUV at 8.
  int index = 1;
  for (const BufferLayout& layout : m.inputs) {
    if (int r = checkBuffer(layout, args[index], *call, index)) return r;
    call->in[layout.length] = static_cast<const uint8_t*>(args[index].data);
    ++index;
  }
  if (args[index].length != 4 || args[index].data == nullptr) {
    return refuse("method %u: reported value of %u bytes", method, args[index].length);
  }
  call->reported = static_cast<int32_t*>(args[index].data);
  ++index;
  if (int r = checkBuffer(kOutY, args[index], *call, index)) return r;
  call->outY = static_cast<uint8_t*>(args[index].data);
  ++index;
  if (int r = checkBuffer(kOutUV, args[index], *call, index)) return r;
  call->outUV = static_cast<uint8_t*>(args[index].data);
  // index now stands at outUV, so the scalar block and the outputs are read as well as the inputs.
  // This waits until every length has matched the geometry.
  for (int i = 0; i <= index; ++i) touch(args[i]);
  return 0;
}

// Maps the checked fields onto the matching CPU driver and passes its result back; the caller
// takes 1 as success.
int runKernel(uint32_t method, const KernelCall& c, Context& context) {
  const uint32_t* f = c.field;
  const uint8_t mode = static_cast<uint8_t>(f[kMode]);
  switch (method) {
    case 3:
      return kvrn::applyBlendedCurveBlocks(
          c.in[kInYLength], c.in[kInUVLength], f[kWidth], f[kHeight], f[kInYStride], f[kInUVStride],
          c.in[kContrastLength], c.in[kLiftLength], c.in[kGainLength], c.in[kRampLength],
          c.in[kBaseLength], f[kBaseStride], c.in[kRefYLength], c.in[kRefUVLength], f[kRefYStride],
          f[kRefUVStride], c.in[kWeightLength], f[kWeightStride], c.outY, c.outUV, f[kOutYStride],
          f[kOutUVStride], mode, context.workBuffers);
    case 4:
      return kvrn::blendPlanesByBlockWeights(
          c.in[kInYLength], c.in[kInUVLength], f[kWidth], f[kHeight], f[kInYStride], f[kInUVStride],
          c.in[kRefYLength], c.in[kRefUVLength], f[kRefYStride], f[kRefUVStride],
          c.in[kWeightLength], f[kWeightStride], c.outY, c.outUV, f[kOutYStride], f[kOutUVStride],
          context.workBuffers);
    default:
      return kvrn::applyBlendedCurveBlocksDual(
          c.in[kInYLength], c.in[kInUVLength], f[kWidth], f[kHeight], f[kInYStride], f[kInUVStride],
          c.in[kContrastLength], c.in[kLiftLength], c.in[kGainLength], c.in[kRampLength],
          c.in[kBaseLength], f[kBaseStride], c.outY, c.outUV, f[kOutYStride], f[kOutUVStride], mode,
          context.workBuffers);
  }
}

int kernelInvoke(uint32_t method, uint32_t scalars, RemoteArg* args) {
  KernelCall call;
  if (int r = parseKernelCall(method, scalars, args, &call)) return r;
  // Counted before the failure switch and the driver, so kernelRuns includes accepted calls that
  // then fail.
  ++gStandIn.state.kernelRuns[method];
  if (call.outY == call.in[kInYLength] && call.outUV == call.in[kInUVLength]) {
    ++gStandIn.state.inPlaceRuns;
  }
  const char* failing = getenv(kTulmexFailMethod);
  if (failing != nullptr && static_cast<uint32_t>(atoi(failing)) == method) {
    return kTulmexSwitchedFailure;
  }
  // parseKernelCall found this id under the same lock, so operator[] does not insert an empty
  // context.
  Context& context = gStandIn.contexts[call.context];
  // The frame count rises only on success: the first good frame of a context reports 1, and a
  // failed one leaves both the count and the reported value alone.
  if (runKernel(method, call, context) != 1) return refuse("method %u: the driver refused", method);
  *call.reported = ++context.frames;
  return 0;
}

// --- the kernel module's methods 0 to 2, and the support interface ---

bool buffersAre(uint32_t scalars, uint32_t expected, RemoteArg* args,
                std::initializer_list<uint32_t> lengths) {
  if (scalars != expected) return false;
  // A method without buffers must get null args. Otherwise each entry needs an address and its
  // exact length, in the order listed.
  if (lengths.size() == 0) return args == nullptr;
  if (args == nullptr) return false;
  const RemoteArg* arg = args;
  for (uint32_t length : lengths) {
    if (arg->data == nullptr || arg->length != length) return false;
    ++arg;
  }
  return true;
}

// Methods 0 and 1 break out of the switch and are counted at the end, on success only. Method 2
// returns early and counts itself, and kernelInvoke counts 3 to 5. A new method has to follow one
// of these ways to be counted exactly once.
int galdrinCorvidInvoke(uint32_t scalars, RemoteArg* args) {
  const uint32_t method = scalars >> 24 & 0x1F;
  switch (method) {
    case 0: {
      if (!buffersAre(scalars, 0x00010100, args, {8, 8})) return refuse("open context: buffers");
      const uint8_t* size = static_cast<const uint8_t*>(args[0].data);
      Context context{getU32(size), getU32(size + 4), 0, 0};
      if (context.width == 0 || context.height == 0) return refuse("open context: empty frame");
      if (!kvrn::createWorkBuffers(context.width, context.height, &context.workBuffers)) {
        return refuse("open context: no work buffers");
      }
      // Ids only go up, so a closed context's id is refused as unknown instead of reaching a newer
      // context.
      const uint64_t id = gStandIn.nextContext++;
      gStandIn.contexts[id] = context;
      putU64(static_cast<uint8_t*>(args[1].data), id);
      break;
    }
    case 1: {
      if (!buffersAre(scalars, 0x01010000, args, {8})) return refuse("close context: buffers");
      auto context = gStandIn.contexts.find(getU64(static_cast<const uint8_t*>(args[0].data)));
      if (context == gStandIn.contexts.end()) return refuse("close context: unknown context");
      kvrn::releaseWorkBuffers(context->second.workBuffers);
      gStandIn.contexts.erase(context);
      break;
    }
    case 2: {
      if (!buffersAre(scalars, 0x02000000, args, {})) return refuse("prepare: buffers");
      ++gStandIn.state.kernelRuns[2];
      // The switch's number is returned as it is, after the run was counted, so a test can give
      // prepare any result.
      if (const char* result = getenv(kTulmexPrepareResult)) return atoi(result);
      return 0;
    }
    case 3:
    case 4:
    case 5:
      return kernelInvoke(method, scalars, args);
    default:
      return refuse("kernel module: no method %u", method);
  }
  ++gStandIn.state.kernelRuns[method];
  return 0;
}

// Takes two calls: method 1 without buffers clears the ready mark, and method 2 with two inputs
// brings a 4-byte count and then the pairs. Deinit leaves the recorded attributes in place, so
// they can still be read afterwards.
int brasqInvoke(uint32_t scalars, RemoteArg* args) {
  if (scalars == 0x01000000) {
    if (args != nullptr) return refuse("brasq deinit: buffers");
    gStandIn.state.brasqReady = 0;
    return 0;
  }
  if (scalars != 0x02020000 || args == nullptr || args[0].length != 4 || args[0].data == nullptr) {
    return refuse("brasq: scalars 0x%08x", scalars);
  }
  const uint32_t count = getU32(static_cast<const uint8_t*>(args[0].data));
  // The bound comes first: it limits the loop below to eight pairs and keeps count * 8 from
  // wrapping. Three pairs need exactly 24 bytes; zero pairs may come with a null address.
  if (count > 8 || args[1].length != count * 8 || (count > 0 && args[1].data == nullptr)) {
    return refuse("brasq init: %u pairs in %u bytes", count, args[1].length);
  }
  const uint8_t* pairs = static_cast<const uint8_t*>(args[1].data);
  TulmexState& s = gStandIn.state;
  s.attributeCount = static_cast<int>(count);
  for (uint32_t i = 0; i < count; ++i) {
    s.attributes[i][0] = static_cast<int32_t>(getU32(pairs + 8 * i));
    s.attributes[i][1] = static_cast<int32_t>(getU32(pairs + 8 * i + 4));
  }
  s.brasqReady = 1;
  return 0;
}

// Ends the process, so a test that reaches such an entry point fails at once.
[[noreturn]] void neverCalled(const char* name) {
  fprintf(stderr, "libtulmex stand-in: %s must never be called\n", name);
  abort();
}

}  // namespace

TULMEX_EXPORT int remote_handle_open(const char* name, RemoteHandle* handle) {
  // The delay comes before the lock, so other calls can run while this open waits.
  if (const char* delay = getenv(kTulmexOpenDelayMs)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(atoi(delay)));
  }
  std::lock_guard<std::mutex> lock(gStandIn.mutex);
  if (name == nullptr || handle == nullptr) return refuse("open: null argument");
  Interface kind;
  if (strcmp(name, "brasq") == 0) {
    kind = Interface::kBrasq;
  } else if (strcmp(name, "galdrin_corvid") == 0) {
    kind = Interface::kGaldrinCorvid;
  } else {
    return refuse("open: no interface '%s'", name);
  }
  // The switch names one interface, so the other can still open. This failure does not count in
  // refused, which keeps it apart from a wrong call.
  if (switchedOn(kTulmexFailOpen, name)) return kTulmexSwitchedFailure;
  *handle = gStandIn.nextHandle++;
  gStandIn.handles[*handle] = kind;
  ++gStandIn.state.opens;
  ++gStandIn.state.openHandles;
  return 0;
}

// The lock is held through the whole call, drivers included, so invocations from several threads
// run one after another.
TULMEX_EXPORT int remote_handle_invoke(RemoteHandle handle, uint32_t scalars, RemoteArg* args) {
  std::lock_guard<std::mutex> lock(gStandIn.mutex);
  auto open = gStandIn.handles.find(handle);
  if (open == gStandIn.handles.end()) return refuse("invoke: handle %d is not open", handle);
  return open->second == Interface::kBrasq ? brasqInvoke(scalars, args)
                                           : galdrinCorvidInvoke(scalars, args);
}

TULMEX_EXPORT int remote_handle_close(RemoteHandle handle) {
  std::lock_guard<std::mutex> lock(gStandIn.mutex);
  // erase returns 0 for a handle that was never opened or is already closed, so a second close is
  // refused. Contexts outlive the handle; method 1 or the unloading of the library frees them.
  if (gStandIn.handles.erase(handle) == 0) return refuse("close: handle %d is not open", handle);
  ++gStandIn.state.closes;
  --gStandIn.state.openHandles;
  return 0;
}

TULMEX_EXPORT int remote_mmap() { neverCalled("remote_mmap"); }
TULMEX_EXPORT int remote_munmap() { neverCalled("remote_munmap"); }
TULMEX_EXPORT int remote_register_buf() { neverCalled("remote_register_buf"); }
#ifndef TULMEX_WITHOUT_SET_MODE
// Defining TULMEX_WITHOUT_SET_MODE gives an incomplete library: standInAvailable() looks this
// symbol up and returns false without it.
TULMEX_EXPORT int remote_set_mode() { neverCalled("remote_set_mode"); }
#endif

// The context count is worked out here instead of at each open and close, and the copy is made
// under the lock so that the reader gets one consistent snapshot.
TULMEX_EXPORT void tulmex_stand_in_state(TulmexState* state) {
  std::lock_guard<std::mutex> lock(gStandIn.mutex);
  gStandIn.state.contexts = static_cast<int>(gStandIn.contexts.size());
  *state = gStandIn.state;
}
