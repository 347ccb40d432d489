// The kernel module's methods through the stand-in client library, which decodes every scalar
// block with its own table of offsets, checks each buffer against it and runs the CPU drivers: a
// method that gives the CPU's bytes was packed as the interface says.
#include "enhance/dsp/galdrin_corvid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "enhance/pipeline/apply_blended_curve_blocks.h"
#include "enhance/pipeline/apply_blended_curve_blocks_dual.h"
#include "enhance/pipeline/blend_planes_by_block_weights.h"
#include "enhance/dsp/dsp_session.h"
#include "enhance/dsp/rpc_client.h"
#include "enhance/pipeline/work_buffers.h"
#include "support/guarded_image.h"
#include "support/tulmex/tulmex_probe.h"

namespace kvrn {
namespace {

using test::GuardedImage;
using test::standInState;
using test::StandInSwitch;

// The expected length is (rows - 1) * stride + rowBytes: 3 rows of stride 64 with 10 used bytes
// give 2 * 64 + 10 = 138, not 192. The largest case that fits is 65535 * 65536 + 65535 =
// 0xFFFFFFFF; one more byte a row makes 2^32, which has to come out as 0 and not as a wrapped
// length.
TEST(DspBufferLength, EndsAtTheLastRowsLastByte) {
  struct Case {
    uint32_t rows, stride, rowBytes, length;
  } cases[] = {
      {0, 64, 10, 0},
      {1, 64, 10, 10},
      {3, 64, 10, 138},
      {3, 10, 10, 30},
      {65536, 65536, 65535, 0xFFFFFFFFu},
      {65536, 65536, 65536, 0},  // past 32 bits: described as empty
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dspBufferLength(c.rows, c.stride, c.rowBytes), c.length)
        << c.rows << " x " << c.stride << " + " << c.rowBytes;
  }
}

// A plane whose last row ends right before an inaccessible page: the layout of a window at the
// bottom of a larger plane, whose rows stop short of their stride.
struct Plane {
  Plane(uint32_t rowBytes, uint32_t rows, uint32_t stride, std::mt19937& rng)
      : image(rowBytes, rows, stride) {
    // Fills the padding between rows too, so that a stray write there shows up in bytes(). The
    // last row stops at rowBytes, because its padding would lie on the inaccessible page and
    // writing it would fault.
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < stride && (y + 1 < rows || x < rowBytes); ++x)
        image.data()[y * stride + x] = static_cast<uint8_t>(rng());
  }
  uint8_t* data() { return image.data(); }
  uint32_t stride() const { return static_cast<uint32_t>(image.stride()); }
  // The image is built with rowBytes as its width, so width() counts bytes here, for interleaved
  // chroma as well.
  uint32_t length() const {
    return dspBufferLength(static_cast<uint32_t>(image.height()), stride(),
                           static_cast<uint32_t>(image.width()));
  }
  // Copies the padding between rows along with the pixels; comparing two of these also compares
  // what lies outside the picture.
  std::vector<uint8_t> bytes() const { return {image.data(), image.data() + length()}; }
  GuardedImage image;
};

// One frame of every plane the three methods read or write, plus the tables.
struct Frame {
  // Differing multiples of pad give planes of the same kind different strides, so mixing them up
  // shows. For 37x22 with pad 5 the luma strides are 42 for inY, 47 for refY and 52 for outY.
  // Chroma rounds up to 38 bytes and 11 rows, and base and weights hold one byte per 8x8 block, 5
  // by 3. With pad 0 the strides coincide.
  Frame(uint32_t w, uint32_t h, uint32_t pad, uint32_t seed)
      : rng(seed),
        width(w),
        height(h),
        inY(w, h, w + pad, rng),
        inUV((w + 1) / 2 * 2, (h + 1) / 2, (w + 1) / 2 * 2 + pad, rng),
        refY(w, h, w + 2 * pad, rng),
        refUV((w + 1) / 2 * 2, (h + 1) / 2, (w + 1) / 2 * 2 + 3 * pad, rng),
        outY(w, h, w + 3 * pad, rng),
        outUV((w + 1) / 2 * 2, (h + 1) / 2, (w + 1) / 2 * 2 + 2 * pad, rng),
        base((w + 7) / 8, (h + 7) / 8, (w + 7) / 8 + pad, rng),
        weights((w + 7) / 8, (h + 7) / 8, (w + 7) / 8 + 2 * pad, rng) {
    // Non-decreasing curves, a gain curve around 1.0 and a ramp over the whole range.
    for (int i = 0; i < 256; ++i) {
      contrast[i] = static_cast<uint8_t>(i * i / 255);
      // Reaches the cap at i = 246, where 40 + 1722 / 8 = 255; without the min, i = 247 would give
      // 256 and wrap to 0.
      lift[i] = static_cast<uint8_t>(std::min(255, 40 + i * 7 / 8));
      gain[i] = static_cast<uint8_t>(24 + i % 17);
      ramp[i] = static_cast<uint8_t>(i);
    }
  }
  // Must stay declared before the planes: members are initialised in declaration order, and the
  // Plane constructors already draw from it. Their order also decides which bytes each plane gets
  // from a seed.
  std::mt19937 rng;
  uint32_t width, height;
  Plane inY, inUV, refY, refUV, outY, outUV, base, weights;
  uint8_t contrast[256], lift[256], gain[256], ramp[256];
};

// The output planes of one method: the frame's own, or its input planes when run in place.
struct Outputs {
  // Borrowed pointers into a Frame's planes, valid only as long as that Frame lives.
  uint8_t *y, *uv;
  uint32_t yStride, uvStride, yLength, uvLength;
};

// In place, strides and lengths switch to the input planes' together with the pointers; keeping
// those of outY would describe a larger buffer than inY whenever pad is not 0.
Outputs outputsOf(Frame& f, bool inPlace) {
  Plane& y = inPlace ? f.inY : f.outY;
  Plane& uv = inPlace ? f.inUV : f.outUV;
  return {y.data(), uv.data(), y.stride(), uv.stride(), y.length(), uv.length()};
}

// Takes the interface's method numbers: 3 uses curves, reference and weights, 4 has no curves and
// ignores mode, and any other number runs the tone method, which the tests call 5. Each buffer
// goes with its length, which the CPU calls do without.
int runDsp(int method, Frame& f, const Outputs& o, uint32_t mode, int32_t* reported,
           uint64_t context) {
  switch (method) {
    case 3:
      return dspBlendWeighted(f.inY.data(), f.inY.length(), f.inUV.data(), f.inUV.length(), f.width,
                              f.height, f.inY.stride(), f.inUV.stride(), f.contrast, 256, f.lift,
                              256, f.gain, 256, f.ramp, 256, f.base.data(), f.base.length(),
                              f.base.stride(), f.refY.data(), f.refY.length(), f.refUV.data(),
                              f.refUV.length(), f.refY.stride(), f.refUV.stride(), f.weights.data(),
                              f.weights.length(), f.weights.stride(), o.y, o.yLength, o.uv,
                              o.uvLength, o.yStride, o.uvStride, mode, reported, context);
    case 4:
      return dspBlendBlocks(f.inY.data(), f.inY.length(), f.inUV.data(), f.inUV.length(), f.width,
                            f.height, f.inY.stride(), f.inUV.stride(), f.refY.data(),
                            f.refY.length(), f.refUV.data(), f.refUV.length(), f.refY.stride(),
                            f.refUV.stride(), f.weights.data(), f.weights.length(),
                            f.weights.stride(), o.y, o.yLength, o.uv, o.uvLength, o.yStride,
                            o.uvStride, reported, context);
    default:
      return dspToneBlend(f.inY.data(), f.inY.length(), f.inUV.data(), f.inUV.length(), f.width,
                          f.height, f.inY.stride(), f.inUV.stride(), f.contrast, 256, f.lift, 256,
                          f.gain, 256, f.ramp, 256, f.base.data(), f.base.length(), f.base.stride(),
                          o.y, o.yLength, o.uv, o.uvLength, o.yStride, o.uvStride, mode, reported,
                          context);
  }
}

// The CPU counterpart for the same method numbers. It needs work buffers of the frame's size in
// place of a context, and its success value is 1 where runDsp gives 0.
int runCpu(int method, Frame& f, const Outputs& o, uint32_t mode, uint64_t workBuffers) {
  switch (method) {
    case 3:
      return applyBlendedCurveBlocks(
          f.inY.data(), f.inUV.data(), f.width, f.height, f.inY.stride(), f.inUV.stride(),
          f.contrast, f.lift, f.gain, f.ramp, f.base.data(), f.base.stride(), f.refY.data(),
          f.refUV.data(), f.refY.stride(), f.refUV.stride(), f.weights.data(), f.weights.stride(),
          o.y, o.uv, o.yStride, o.uvStride, static_cast<uint8_t>(mode), workBuffers);
    case 4:
      return blendPlanesByBlockWeights(
          f.inY.data(), f.inUV.data(), f.width, f.height, f.inY.stride(), f.inUV.stride(),
          f.refY.data(), f.refUV.data(), f.refY.stride(), f.refUV.stride(), f.weights.data(),
          f.weights.stride(), o.y, o.uv, o.yStride, o.uvStride, workBuffers);
    default:
      return applyBlendedCurveBlocksDual(
          f.inY.data(), f.inUV.data(), f.width, f.height, f.inY.stride(), f.inUV.stride(),
          f.contrast, f.lift, f.gain, f.ramp, f.base.data(), f.base.stride(), o.y, o.uv, o.yStride,
          o.uvStride, static_cast<uint8_t>(mode), workBuffers);
  }
}

class DspKernelMethods : public ::testing::Test {
 protected:
  void SetUp() override { VQ_REQUIRE_STAND_IN(); }
  // Returns void because gtest's ASSERT macros need that; a failure in here ends open() alone, not
  // the test calling it.
  void open(uint32_t width, uint32_t height) {
    ASSERT_TRUE(dspSessionReady(dspInitSession(&session_)));
    ASSERT_EQ(dspOpenContext(width, height, &context_), 0);
  }
  // Closes in reverse order of opening: the context while its session is still there, the client
  // library last. Tests with several cases call this by hand after each one, and gtest runs it
  // once more at the end, so it also has to cope with a context_ closed before; the answer of
  // dspCloseContext is not checked.
  void TearDown() override {
    dspCloseContext(context_);
    dspDeinitSession(&session_);
    unloadRpcClient();
  }
  DspSession session_;
  uint64_t context_ = 0;
};

TEST_F(DspKernelMethods, GiveTheCpuDriversBytes) {
  struct Case {
    int method;
    uint32_t width, height, pad, mode;
    bool inPlace;
  } cases[] = {
      {5, 64, 48, 0, 1, false},  {5, 37, 22, 5, 1, false},   {5, 37, 22, 5, 1, true},
      {5, 200, 18, 64, 0, true}, {5, 9, 2, 3, 0, false},     {3, 64, 48, 0, 0, false},
      {3, 37, 22, 5, 1, true},   {3, 200, 18, 64, 0, false}, {4, 64, 48, 0, 0, false},
      {4, 37, 22, 5, 0, true},   {4, 9, 2, 3, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "method " << c.method << ", " << c.width << "x" << c.height << " pad " << c.pad
                 << " mode " << c.mode << (c.inPlace ? " in place" : ""));
    open(c.width, c.height);
    // The same seed gives both frames identical bytes, padding included, so any difference
    // afterwards comes from the two runs.
    Frame dsp(c.width, c.height, c.pad, 7), cpu(c.width, c.height, c.pad, 7);
    int32_t reported = -1;
    // Compared as a difference, so earlier runs of the method do not matter.
    const int runsBefore = standInState().kernelRuns[c.method];
    ASSERT_EQ(runDsp(c.method, dsp, outputsOf(dsp, c.inPlace), c.mode, &reported, context_), 0)
        << standInState().lastRefusal;
    EXPECT_GT(reported, 0);
    const TulmexState state = standInState();
    EXPECT_EQ(state.kernelRuns[c.method], runsBefore + 1);
    // Needs a count that starts over with each case: a case with separate outputs follows one in
    // place and still expects 0. The TearDown() at the end of the loop unloads the library in
    // between.
    EXPECT_EQ(state.inPlaceRuns > 0, c.inPlace);

    uint64_t workBuffers = 0;
    ASSERT_TRUE(createWorkBuffers(c.width, c.height, &workBuffers));
    ASSERT_EQ(runCpu(c.method, cpu, outputsOf(cpu, c.inPlace), c.mode, workBuffers), 1);
    releaseWorkBuffers(workBuffers);
    // All four planes are compared whichever way the case ran: in place the result is in the
    // inputs and the outputs must keep their random bytes, otherwise the inputs must be unchanged.
    EXPECT_EQ(dsp.inY.bytes(), cpu.inY.bytes());
    EXPECT_EQ(dsp.inUV.bytes(), cpu.inUV.bytes());
    EXPECT_EQ(dsp.outY.bytes(), cpu.outY.bytes());
    EXPECT_EQ(dsp.outUV.bytes(), cpu.outUV.bytes());
    // The next case has another frame size, and a context is bound to the size it was opened with.
    TearDown();
  }
}

// The stand-in's checks catch each way of describing a buffer wrongly; nothing is written.
TEST_F(DspKernelMethods, RefuseBuffersThatDoNotMatchTheScalarBlock) {
  constexpr uint32_t kWidth = 37, kHeight = 22;
  // Each row changes one thing and leaves the rest valid. In the first, inY has stride 42 and 22
  // rows, so its length is 21 * 42 + 37 = 919; adding 5 makes 924 = 22 * 42, which counts padding
  // behind the last row.
  struct Case {
    const char* what;
    int inYDelta, outYDelta;
    uint32_t curveLength, widthDelta;
    uint64_t contextDelta, contextMask;
  } cases[] = {
      {"rows times stride (the stride's tail after the last row)", 5, 0, 256, 0, 0, ~0ull},
      {"output one byte short", 0, -1, 256, 0, 0, ~0ull},
      {"curve of 255 bytes", 0, 0, 255, 0, 0, ~0ull},
      {"width of another context", 0, 0, 256, 2, 0, ~0ull},
      {"unknown context", 0, 0, 256, 0, 1, ~0ull},
      {"context's upper word lost", 0, 0, 256, 0, 0, 0xFFFFFFFFull},
  };
  // One context serves all rows, so a refusal must not be the result of a context that was closed
  // on the way.
  open(kWidth, kHeight);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frame f(kWidth, kHeight, 5, 11);
    const uint32_t inYLength = f.inY.length() + c.inYDelta;
    // The delta of -1 is added in unsigned arithmetic, which wraps to exactly one less: 1129
    // becomes 1128.
    const uint32_t outYLength = f.outY.length() + c.outYDelta;
    const uint32_t curveLength = c.curveLength, width = kWidth + c.widthDelta;
    // Cutting off the upper word gives a different handle only if that word is not 0, which
    // ContextsKeepAllSixtyFourBits checks.
    const uint64_t context = (context_ + c.contextDelta) & c.contextMask;
    const std::vector<uint8_t> outY = f.outY.bytes(), outUV = f.outUV.bytes();
    int32_t reported = -1;
    const int refusedBefore = standInState().refused;
    EXPECT_EQ(
        dspToneBlend(f.inY.data(), inYLength, f.inUV.data(), f.inUV.length(), width, kHeight,
                     f.inY.stride(), f.inUV.stride(), f.contrast, curveLength, f.lift, 256, f.gain,
                     256, f.ramp, 256, f.base.data(), f.base.length(), f.base.stride(),
                     f.outY.data(), outYLength, f.outUV.data(), f.outUV.length(), f.outY.stride(),
                     f.outUV.stride(), 1, &reported, context),
        kTulmexRefused);
    EXPECT_EQ(standInState().refused, refusedBefore + 1);
    // A refused call must leave the caller's value alone, so the -1 from before is still there.
    EXPECT_EQ(reported, -1);
    EXPECT_EQ(f.outY.bytes(), outY);
    EXPECT_EQ(f.outUV.bytes(), outUV);
  }
}

TEST_F(DspKernelMethods, FailingMethodReportsAndWritesNothing) {
  for (int method : {3, 4, 5}) {
    SCOPED_TRACE(method);
    open(16, 16);
    // Set after open(), so that session and context come up normally and the kernel method is the
    // step that fails.
    StandInSwitch fail(kTulmexFailMethod, std::to_string(method));
    Frame f(16, 16, 0, 3);
    const std::vector<uint8_t> outY = f.outY.bytes();
    int32_t reported = -1;
    EXPECT_EQ(runDsp(method, f, outputsOf(f, false), 0, &reported, context_),
              kTulmexSwitchedFailure);
    EXPECT_EQ(reported, -1);
    EXPECT_EQ(f.outY.bytes(), outY);
    TearDown();
  }
}

TEST_F(DspKernelMethods, PrepareAnswersWhatTheDspSays) {
  open(16, 16);
  EXPECT_EQ(dspPrepare(), 0);
  // Two different codes, to show that dspPrepare hands the DSP's answer on unchanged instead of
  // folding errors into one value.
  for (int answer : {kDspBusy, 7}) {
    StandInSwitch prepare(kTulmexPrepareResult, std::to_string(answer));
    EXPECT_EQ(dspPrepare(), answer);
  }
}

TEST_F(DspKernelMethods, ContextsKeepAllSixtyFourBits) {
  open(16, 16);
  // A handle with an empty upper word would hide a cut to 32 bits somewhere along the call.
  EXPECT_NE(context_ >> 32, 0u);
  uint64_t second = 0;
  ASSERT_EQ(dspOpenContext(32, 8, &second), 0);
  EXPECT_NE(second, context_);
  EXPECT_EQ(standInState().contexts, 2);
  EXPECT_EQ(dspCloseContext(second), 0);
  // A closed handle is refused the second time, and the count below stays at 1, so the fixture's
  // own context is not hit.
  EXPECT_EQ(dspCloseContext(second), kTulmexRefused);
  EXPECT_EQ(standInState().contexts, 1);
  // A refused open, here for width 0, must not write the handle; 5 is just a value to recognise.
  uint64_t untouched = 5;
  EXPECT_EQ(dspOpenContext(0, 8, &untouched), kTulmexRefused);
  EXPECT_EQ(untouched, 5u);
}

}  // namespace
}  // namespace kvrn
