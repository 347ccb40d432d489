// The three block tone drivers against per-pixel models of the whole frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/lut_kernels.h"
#include "enhance/pipeline/apply_blended_curve_blocks.h"
#include "enhance/pipeline/apply_blended_curve_blocks_dual.h"
#include "enhance/pipeline/blend_planes_by_block_weights.h"
#include "enhance/pipeline/block_tone_model.h"
#include "enhance/pipeline/work_buffers.h"
#include "support/guarded_image.h"

namespace kvrn {
namespace {

// Each fixture buffer starts filled with this value, and expectPlane compares whole strides, so a
// driver that runs past a row's width shows up as a difference in the gap.
constexpr uint8_t kPad = 0xA5;  // bytes past each row's width, which nothing may write

// A plane of `rows` rows of `width` bytes, `stride` apart, random inside and kPad between rows.
struct Plane {
  // The whole buffer is padded first and the picture bytes are then drawn over it, so the gap from
  // width to stride keeps kPad. Copies of a plane carry their gaps along, which lets expected and
  // actual planes be compared byte for byte.
  Plane(uint32_t width, uint32_t rows, uint32_t stride, std::mt19937& rng)
      : width(width), rows(rows), stride(stride), bytes(size_t{rows} * stride, kPad) {
    for (uint32_t y = 0; y < rows; ++y) {
      for (uint32_t x = 0; x < width; ++x) at(x, y) = static_cast<uint8_t>(rng());
    }
  }
  // There is no bounds check. An x from width to stride - 1 is valid and reaches the padding,
  // which expectPlane relies on.
  uint8_t& at(uint32_t x, uint32_t y) { return bytes[size_t{y} * stride + x]; }
  uint8_t at(uint32_t x, uint32_t y) const { return bytes[size_t{y} * stride + x]; }
  uint8_t* data() { return bytes.data(); }
  uint32_t width, rows, stride;
  std::vector<uint8_t> bytes;
};

// An NV21 frame as the pipeline holds it: ceil(h / 2) chroma rows of 2 ceil(w / 2) bytes.
struct Frame {
  // The luma gap is 5 bytes and the chroma gap 3, so the two strides differ from the widths and
  // from each other, and a mix-up between them would shift rows. For w = 13 the luma stride is 18,
  // the chroma width 14 and the chroma stride 17.
  Frame(uint32_t w, uint32_t h, std::mt19937& rng)
      : y(w, h, w + 5, rng), uv(2 * ((w + 1) / 2), (h + 1) / 2, 2 * ((w + 1) / 2) + 3, rng) {}
  Plane y, uv;
};

// The four 256-entry tables the drivers take. The contrast curve darkens codes below the middle
// and brightens those above, while the lift curve raises dark codes strongly, so blending them
// gives visibly different results for different block weights.
struct Curves {
  std::vector<uint8_t> contrast = std::vector<uint8_t>(256), lift = std::vector<uint8_t>(256),
                       gain = std::vector<uint8_t>(256), ramp = std::vector<uint8_t>(256);
  Curves() {
    for (int i = 0; i < 256; ++i) {
      const double x = (i + 0.5) / 256;
      contrast[i] = static_cast<uint8_t>(std::lround(255 * (x + 0.3 * x * (x - 1) * (1 - 2 * x))));
      lift[i] = static_cast<uint8_t>(std::lround(255 * std::log1p(30 * x) / std::log1p(30.0)));
      ramp[i] = static_cast<uint8_t>(std::lround(255 * (1 - (1 - x) * (1 - x))));
      // Gains up to 200: the block gains above 127 must stop at 127.
      gain[i] = static_cast<uint8_t>(20 + (i * 180) / 255);
    }
  }
};

// Reads a table the way the drivers are expected to, through 32 knots with a slope each rather
// than the 256 entries. Code 21 falls in knot 2 at offset 5: with value 40 and slope 9 that is
// (320 + 45 + 4) >> 3 = 46. The result can therefore differ from table[code], and a model that
// indexed the table directly would not match.
uint8_t compactLookup(const std::vector<uint8_t>& table, uint8_t code) {
  uint8_t values[32];
  int8_t slopes[32];
  compactLut256(table.data(), values, slopes);
  const int k = code / 8;
  return static_cast<uint8_t>(
      std::clamp(test::floorShift(values[k] * 8 + slopes[k] * (code % 8) + 4, 3), 0, 255));
}

struct Size {
  uint32_t w, h;
};

// Widths below, at and past the cores' thresholds and not multiples of 8; odd heights and ones
// whose last block row is short.
const Size kSizes[] = {{1, 2},   {2, 1},   {7, 9},    {8, 8},   {13, 17},
                       {17, 16}, {64, 12}, {203, 30}, {250, 7}, {641, 21}};

std::string label(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

// Holds full copies of the planes, strides and padding included, so bytes a model does not touch
// keep their starting value and are still checked.
struct Expected {
  Plane y, uv;
};

// The weight of the block holding luma pixel (x, y).
uint8_t blockWeight(const Plane& base, const Curves& c, uint32_t x, uint32_t y) {
  // The base plane has one byte per 8 x 8 luma block, and the ramp turns that byte into the
  // weight. Pixel (13, 17) reads base byte (1, 2).
  return compactLookup(c.ramp, base.at(x / 8, y / 8));
}

// The gain curve is indexed by the block's weight, not by its base byte. The limit must come
// before the cast: 200 as int8_t would be -56 and would push chroma to the other side of 128.
int8_t blockGainModel(const Curves& c, uint8_t weight) {
  return static_cast<int8_t>(std::min<uint8_t>(compactLookup(c.gain, weight), 127));
}

// Luma rows 0 .. 2 floor(h / 2) - 1 and chroma rows 0 .. floor(h / 2) - 1, bytes 0 .. 2 floor(w
// / 2) - 1 change; `pixelGainsFromOutput` models the in-place run, whose ratio lookups see the
// mapped luma.
Expected dualModel(const Frame& in, const Plane& base, const Curves& c, bool pixelGains,
                   bool pixelGainsFromOutput) {
  // Starting from the input makes the undriven last row and byte column come out unchanged, which
  // is what an in-place run must leave there.
  Expected e{in.y, in.uv};
  const uint32_t w = in.y.width, h = in.y.rows;
  // Rounds an odd height down: for h = 9 rows 0 to 7 are mapped and row 8 stays.
  for (uint32_t y = 0; y < h / 2 * 2; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      e.y.at(x, y) = test::blendedCurveModel(c.contrast.data(), c.lift.data(),
                                             blockWeight(base, c, x, y), in.y.at(x, y));
    }
  }
  // This has to follow the luma loop, because the in-place variant reads e.y and needs it fully
  // mapped.
  for (uint32_t u = 0; u < h / 2; ++u) {
    for (uint32_t i = 0; i < (w & ~1u); ++i) {
      // A chroma pair covers two luma columns and takes two bytes, so byte offset i also serves as
      // the luma column when finding the block. Chroma row u sits on luma rows 2u and 2u + 1, so
      // four chroma rows share a block row.
      const uint8_t weight = blockWeight(base, c, i, 2 * u);
      int8_t gain;
      if (pixelGains) {
        const Plane& luma = pixelGainsFromOutput ? e.y : in.y;
        // Clearing the low bit of i gives both bytes of a pair the gain of the same luma pixel,
        // the left one on the upper of the two rows.
        gain = static_cast<int8_t>(test::ratioCurveModel(c.contrast.data(), c.lift.data(), weight,
                                                         luma.at(i & ~1u, 2 * u)));
      } else {
        gain = blockGainModel(c, weight);
      }
      e.uv.at(i, u) = test::chromaGainModel(in.uv.at(i, u), gain);
    }
  }
  return e;
}

// Walks the full stride, padding included, and stops at the first difference so that a broken
// driver gives one message instead of thousands. Both planes must have the same rows and stride,
// since the limits come from `actual` alone.
void expectPlane(const Plane& actual, const Plane& expected, const std::string& what) {
  for (uint32_t y = 0; y < actual.rows; ++y) {
    for (uint32_t x = 0; x < actual.stride; ++x) {
      if (actual.at(x, y) != expected.at(x, y)) {
        ADD_FAILURE() << what << ": first difference at (" << x << ", " << y << "): "
                      << int{actual.at(x, y)} << " instead of " << int{expected.at(x, y)};
        return;
      }
    }
  }
}

class BlockToneDrivers : public ::testing::Test {
 protected:
  void SetUp() override {
    // 1024 covers the widest frame used here, 641. A zero handle means the allocation failed, and
    // the drivers would then return 0 in each test.
    handle_ = allocWorkBufferSet(1024);
    ASSERT_NE(handle_, 0u);
  }
  void TearDown() override { releaseWorkBuffers(handle_); }
  uint64_t handle_ = 0;
  Curves curves_;
  // A fixed seed in a fixture that is rebuilt for each test gives every test the same data
  // whichever tests run before it.
  std::mt19937 rng_{99};
};

// `in` and `out` may be the same frame, which is how the in-place runs are made. A nonzero mode
// selects per-pixel chroma gains, zero the per-block ones.
int runDual(const Frame& in, Frame& out, const Plane& base, const Curves& c, uint8_t mode,
            uint64_t handle) {
  return applyBlendedCurveBlocksDual(
      in.y.bytes.data(), in.uv.bytes.data(), in.y.width, in.y.rows, in.y.stride, in.uv.stride,
      c.contrast.data(), c.lift.data(), c.gain.data(), c.ramp.data(), base.bytes.data(),
      base.stride, out.y.data(), out.uv.data(), out.y.stride, out.uv.stride, mode, handle);
}

TEST_F(BlockToneDrivers, DualMatchesModelOutOfPlaceAndInPlace) {
  for (const Size s : kSizes) {
    for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
      const std::string what = label(s) + " mode " + std::to_string(mode);
      const Frame in(s.w, s.h, rng_);
      const Plane base((s.w + 7) / 8, (s.h + 7) / 8, (s.w + 7) / 8 + 2, rng_);
      Frame out(s.w, s.h, rng_);
      out.y.stride = in.y.stride;
      // The output starts with its own random content, so this snapshot tells bytes the driver
      // left alone from bytes it copied from the input.
      const Frame untouched = out;
      ASSERT_EQ(runDual(in, out, base, curves_, mode, handle_), 1);
      Expected e = dualModel(in, base, curves_, mode != 0, false);
      // Out of place, whatever lies outside the driven rows and bytes is the output's own.
      Frame expectedOut = untouched;
      // Only the driven area is taken from the model. At 1 x 2 the chroma limit w & ~1 is 0, so no
      // chroma byte may change at all.
      for (uint32_t y = 0; y < s.h / 2 * 2; ++y)
        for (uint32_t x = 0; x < s.w; ++x) expectedOut.y.at(x, y) = e.y.at(x, y);
      for (uint32_t u = 0; u < s.h / 2; ++u)
        for (uint32_t i = 0; i < (s.w & ~1u); ++i) expectedOut.uv.at(i, u) = e.uv.at(i, u);
      expectPlane(out.y, expectedOut.y, what + " luma");
      expectPlane(out.uv, expectedOut.uv, what + " chroma");

      Frame inPlace = in;
      ASSERT_EQ(runDual(inPlace, inPlace, base, curves_, mode, handle_), 1);
      // The last flag matters in mode 1 only, because block gains never look at the luma.
      e = dualModel(in, base, curves_, mode != 0, true);
      expectPlane(inPlace.y, e.y, what + " in place luma");
      expectPlane(inPlace.uv, e.uv, what + " in place chroma");
    }
  }
}

// Kept as designed: in place with pixel gains, the chroma follows the luma already mapped, so a
// lifted block's chroma differs from the out-of-place run while its luma does not.
TEST_F(BlockToneDrivers, InPlacePixelGainsFollowTheMappedLuma) {
  Frame in(32, 16, rng_);
  // Flat planes leave the block weight as the one thing that varies. Chroma 150 is 22 away from
  // neutral, so a change of gain can show; at 128 it could not.
  for (uint8_t& b : in.y.bytes) b = 30;
  for (uint8_t& b : in.uv.bytes) b = 150;
  const Plane base(4, 2, 4, rng_);
  Frame out = in, inPlace = in;
  runDual(in, out, base, curves_, 1, handle_);
  runDual(inPlace, inPlace, base, curves_, 1, handle_);
  EXPECT_EQ(out.y.bytes, inPlace.y.bytes);
  EXPECT_NE(out.uv.bytes, inPlace.uv.bytes);
}

TEST_F(BlockToneDrivers, ChromaPassesWithUnitGainsAnd128StaysUnderAnyGain) {
  Curves unit = curves_;
  // A constant table has zero slopes, so the lookup gives exactly 32, and ((x - 128) * 32 + 16) >>
  // 5 is x - 128 again.
  std::fill(unit.gain.begin(), unit.gain.end(), 32);
  const Frame in(203, 30, rng_);
  const Plane base(26, 4, 26, rng_);
  Frame out = in;
  runDual(in, out, base, unit, 0, handle_);
  // The limits are the driven part of a 203 x 30 frame: 30 / 2 chroma rows of 203 & ~1 bytes.
  for (uint32_t u = 0; u < 15; ++u)
    for (uint32_t i = 0; i < 202; ++i) ASSERT_EQ(out.uv.at(i, u), in.uv.at(i, u)) << i << "," << u;
  Frame grey = in;
  // Neutral chroma has nothing to scale: (0 * g + 16) >> 5 is 0 for any g, so 128 comes back in
  // both modes. The loop also overwrites the padding, which is harmless as both sides of the
  // comparison share it.
  for (uint8_t& b : grey.uv.bytes) b = 128;
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
    Frame o = grey;
    runDual(grey, o, base, curves_, mode, handle_);
    EXPECT_EQ(o.uv.bytes, grey.uv.bytes) << int{mode};
  }
}

// The second operand of a weighted blend: a random frame of the same size and one weight per 8 x 8
// block, partial blocks rounded up, with a stride one byte wider than the row.
struct Reference {
  Reference(const Frame& shape, std::mt19937& rng)
      : frame(shape.y.width, shape.y.rows, rng),
        weights((shape.y.width + 7) / 8, (shape.y.rows + 7) / 8, (shape.y.width + 7) / 8 + 1,
                rng) {}
  Frame frame;
  Plane weights;
};

// e := e + (((ref - e) * D + 128) >> 8) over the driven rows and bytes, D the block's weight.
void blendTowards(const Reference& ref, Expected& e) {
  // Works on e in place, so a caller that wants tone mapping must have applied it first. With
  // reference 200, e 100 and D 128 the step is (100 * 128 + 128) >> 8 = 50, giving 150; D 0 leaves
  // e as it is.
  const uint32_t w = e.y.width, h = e.y.rows;
  for (uint32_t y = 0; y < h / 2 * 2; ++y)
    for (uint32_t x = 0; x < w; ++x)
      e.y.at(x, y) = test::lerpBlockModel(ref.frame.y.at(x, y), e.y.at(x, y),
                                          ref.weights.at(x / 8, y / 8));
  for (uint32_t u = 0; u < h / 2; ++u)
    for (uint32_t i = 0; i < (w & ~1u); ++i)
      e.uv.at(i, u) = test::lerpBlockModel(ref.frame.uv.at(i, u), e.uv.at(i, u),
                                           ref.weights.at(i / 8, u / 4));
}

TEST_F(BlockToneDrivers, WeightedBlendMatchesModelOutOfPlaceAndInPlace) {
  for (const Size s : kSizes) {
    const Frame in(s.w, s.h, rng_);
    const Reference ref(in, rng_);
    const Plane base((s.w + 7) / 8, (s.h + 7) / 8, (s.w + 7) / 8, rng_);
    // One expectation serves both runs: with block gains the chroma does not depend on whether the
    // luma was mapped already.
    Expected e = dualModel(in, base, curves_, false, false);
    blendTowards(ref, e);
    for (bool inPlace : {false, true}) {
      Frame out = in;
      // In the in-place pass this refers to `out` itself, so the driver reads and writes the same
      // bytes.
      const Frame& src = inPlace ? out : in;
      // The mode argument is not read: 1 must still give per-block gains.
      ASSERT_EQ(applyBlendedCurveBlocks(
                    src.y.bytes.data(), src.uv.bytes.data(), s.w, s.h, src.y.stride,
                    src.uv.stride, curves_.contrast.data(), curves_.lift.data(),
                    curves_.gain.data(), curves_.ramp.data(), base.bytes.data(), base.stride,
                    ref.frame.y.bytes.data(), ref.frame.uv.bytes.data(), ref.frame.y.stride,
                    ref.frame.uv.stride, ref.weights.bytes.data(), ref.weights.stride,
                    out.y.data(), out.uv.data(), out.y.stride, out.uv.stride, 1, handle_),
                1);
      const std::string what = label(s) + (inPlace ? " in place" : "");
      expectPlane(out.y, e.y, what + " luma");
      expectPlane(out.uv, e.uv, what + " chroma");
    }
  }
}

TEST_F(BlockToneDrivers, BlockBlendMatchesModelAndEndWeights) {
  for (const Size s : kSizes) {
    const Frame first(s.w, s.h, rng_);
    Reference second(first, rng_);
    // About a third of the weights are 0 and a third 255, values that purely random bytes would
    // seldom give. Both ends and the steep changes between neighbouring blocks are thereby
    // exercised.
    for (uint8_t& b : second.weights.bytes) {
      const uint32_t pick = rng_() % 3;
      b = pick == 0 ? 0 : (pick == 1 ? 255 : static_cast<uint8_t>(rng_()));
    }
    Expected e{first.y, first.uv};
    blendTowards(second, e);
    Frame out = first;
    ASSERT_EQ(blendPlanesByBlockWeights(
                  out.y.data(), out.uv.data(), s.w, s.h, out.y.stride, out.uv.stride,
                  second.frame.y.data(), second.frame.uv.data(), second.frame.y.stride,
                  second.frame.uv.stride, second.weights.data(), second.weights.stride,
                  out.y.data(), out.uv.data(), out.y.stride, out.uv.stride, handle_),
              1);
    expectPlane(out.y, e.y, label(s) + " luma");
    expectPlane(out.uv, e.uv, label(s) + " chroma");
  }
}

// No set (or one sized for a narrower frame) is reported as 0 and leaves every output byte alone.
TEST_F(BlockToneDrivers, WithoutUsableWorkBuffersReturnZeroAndWriteNothing) {
  const Frame in(40, 16, rng_);
  const Reference ref(in, rng_);
  const Plane base(5, 2, 5, rng_);
  // One less than the frame width of 40. The allocation itself succeeds, so the zero returned
  // below has to come from the driver comparing the set with the frame.
  const uint64_t narrow = allocWorkBufferSet(39);
  ASSERT_NE(narrow, 0u);
  for (uint64_t handle : {uint64_t{0}, narrow}) {
    Frame out(40, 16, rng_);
    const Frame before = out;
    EXPECT_EQ(runDual(in, out, base, curves_, 1, handle), 0);
    EXPECT_EQ(applyBlendedCurveBlocks(in.y.bytes.data(), in.uv.bytes.data(), 40, 16, in.y.stride,
                                      in.uv.stride, curves_.contrast.data(), curves_.lift.data(),
                                      curves_.gain.data(), curves_.ramp.data(),
                                      base.bytes.data(), base.stride, ref.frame.y.bytes.data(),
                                      ref.frame.uv.bytes.data(), ref.frame.y.stride,
                                      ref.frame.uv.stride, ref.weights.bytes.data(),
                                      ref.weights.stride, out.y.data(), out.uv.data(),
                                      out.y.stride, out.uv.stride, 0, handle),
              0);
    EXPECT_EQ(out.y.bytes, before.y.bytes);
    EXPECT_EQ(out.uv.bytes, before.uv.bytes);
  }
  Frame out(40, 16, rng_);
  const Frame before = out;
  EXPECT_EQ(blendPlanesByBlockWeights(in.y.bytes.data(), in.uv.bytes.data(), 40, 16, in.y.stride,
                                      in.uv.stride, ref.frame.y.bytes.data(),
                                      ref.frame.uv.bytes.data(), ref.frame.y.stride,
                                      ref.frame.uv.stride, ref.weights.bytes.data(),
                                      ref.weights.stride, out.y.data(), out.uv.data(),
                                      out.y.stride, out.uv.stride, 0),
            0);
  EXPECT_EQ(out.y.bytes, before.y.bytes);
  EXPECT_EQ(out.uv.bytes, before.uv.bytes);
  // TearDown releases only handle_, so this extra set has to be given back here.
  releaseWorkBuffers(narrow);
}

// Planes cut to exactly the bytes an odd-sized NV21 frame holds (floor(w / 2) pairs a chroma
// row, floor(h / 2) chroma rows), each ending at an inaccessible page: nothing reads or writes
// past them.
TEST_F(BlockToneDrivers, TightOddPlanesAreNotOverrun) {
  for (const Size s : {Size{13, 17}, Size{203, 31}, Size{641, 9}}) {
    // For 13 x 17 this gives 12 chroma bytes in 8 rows and 2 x 3 blocks. The chroma is one pair
    // and one row smaller than in Frame, which rounds up.
    const uint32_t uvBytes = s.w & ~1u, uvRows = s.h / 2, bw = (s.w + 7) / 8, bh = (s.h + 7) / 8;
    test::GuardedImage y(s.w, s.h, s.w), uv(uvBytes, uvRows, uvBytes), base(bw, bh, bw);
    test::GuardedImage refY(s.w, s.h, s.w), refUV(uvBytes, uvRows, uvBytes), d(bw, bh, bw);
    for (test::GuardedImage* img : {&y, &uv, &base, &refY, &refUV, &d})
      for (uint32_t r = 0; r < img->height(); ++r)
        for (uint32_t x = 0; x < img->width(); ++x) img->at(x, r) = static_cast<uint8_t>(rng_());
    const uint8_t lastLuma = y.at(s.w - 1, s.h - 1);
    // The calls run in place one after another, each on the previous result. Pixel values are not
    // compared here; what counts is the return value and that no access reaches a guard page.
    for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
      EXPECT_EQ(applyBlendedCurveBlocksDual(y.data(), uv.data(), s.w, s.h, s.w, uvBytes,
                                            curves_.contrast.data(), curves_.lift.data(),
                                            curves_.gain.data(), curves_.ramp.data(), base.data(),
                                            bw, y.data(), uv.data(), s.w, uvBytes, mode, handle_),
                1);
    }
    EXPECT_EQ(applyBlendedCurveBlocks(y.data(), uv.data(), s.w, s.h, s.w, uvBytes,
                                      curves_.contrast.data(), curves_.lift.data(),
                                      curves_.gain.data(), curves_.ramp.data(), base.data(), bw,
                                      refY.data(), refUV.data(), s.w, uvBytes, d.data(), bw,
                                      y.data(), uv.data(), s.w, uvBytes, 0, handle_),
              1);
    EXPECT_EQ(blendPlanesByBlockWeights(y.data(), uv.data(), s.w, s.h, s.w, uvBytes, refY.data(),
                                        refUV.data(), s.w, uvBytes, d.data(), bw, y.data(),
                                        uv.data(), s.w, uvBytes, handle_),
              1);
    // The odd last luma row has no chroma row and is left as it was.
    EXPECT_EQ(y.at(s.w - 1, s.h - 1), lastLuma) << label(s);
  }
}

}  // namespace
}  // namespace kvrn
