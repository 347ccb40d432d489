/*
 * Checks the byte-row kernels against scalar models, both through the entry points the build uses
 * and through the NEON-layer versions in detail. A parameterised suite takes each entry of a
 * kernel table, draws random inputs, computes the expected row from the model, and runs the kernel
 * into a separate row and over its own source, with guard bytes behind the row to show writes past
 * its end. Further tests go through the arithmetic exhaustively, pin results worked by hand and
 * check which entry governs which byte. The last one covers the table lookup that handles eight
 * rows in one call.
 */
#include "enhance/pipeline/block_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/kernel_rows.h"
#include "enhance/pipeline/block_tone_model.h"

namespace kvrn {
namespace {

using test::randomRow;

constexpr size_t kGuard = 16;  // bytes past the row that must stay untouched
constexpr uint8_t kSentinel = 0x5A;

// Every length through the vector cores' thresholds (96, 160, 192) and past them, then one long
// odd row.
std::vector<uint32_t> blockKernelLengths() {
  std::vector<uint32_t> lengths;
  // Length 0 is included: the kernel must then leave all guard bytes alone. The run of consecutive
  // lengths also gives every remainder modulo 8, so partial last blocks of each size occur.
  for (uint32_t n = 0; n <= 200; ++n) lengths.push_back(n);
  lengths.push_back(4099);
  return lengths;
}

// Random sources with the extremes mixed in, a random table of knot rows and random per-block
// rows: indices into the table, weights and signed gains.
struct Inputs {
  // The table has 256 rows of 64 bytes, so any random byte in perBlock is a valid row index.
  // perBlock has one entry for each started block of 8: 13 bytes need (13 + 7) / 8 = 2.
  explicit Inputs(uint32_t n, std::mt19937& rng)
      : a(randomRow<uint8_t>(rng, static_cast<int>(n))),
        b(randomRow<uint8_t>(rng, static_cast<int>(n))),
        table(randomRow<uint8_t>(rng, 256 * 64)),
        perBlock(randomRow<uint8_t>(rng, static_cast<int>((n + 7) / 8))),
        perByte(randomRow<uint8_t>(rng, static_cast<int>(n))) {}
  // Members are initialised in this order, whatever the constructor's list says, so reordering
  // them changes which random bytes each one gets.
  std::vector<uint8_t> a, b, table, perBlock, perByte;
  // The same random bytes serve as unsigned indices or weights and as signed gains; 0xFF is weight
  // 255 in one reading and gain -1 in the other.
  const int8_t* signedPerBlock() const { return reinterpret_cast<const int8_t*>(perBlock.data()); }
  const int8_t* signedPerByte() const { return reinterpret_cast<const int8_t*>(perByte.data()); }
};

// One row kernel paired with its scalar model, behind a common signature so that a single test
// body can drive kernels with different parameters. The function pointers take lambdas without
// captures, so everything a kernel needs has to come in through the arguments.
struct KernelCase {
  const char* name;
  // Runs the kernel with `first` (and `second`) as its source rows: as the build uses it, or as
  // written against the NEON layer (the ARM path, which x86 builds replace by their own code).
  void (*run)(const Inputs&, const uint8_t* first, const uint8_t* second, uint32_t n, uint8_t* dst,
              bool neonLayer);
  // Gives the expected byte at position i from the untouched inputs alone, so the same expectation
  // holds for separate and in-place runs.
  uint8_t (*model)(const Inputs&, size_t i);
  // Tells the test whether writing over the second source is worth a run; kernels with one source
  // ignore that argument.
  bool hasSecondSource;
};

// In each entry the conditional picks between two functions of the same type, so both are called
// with identical arguments. A new kernel gets the whole length and in-place test by adding an
// entry here.
const KernelCase kKernels[] = {
    {"applyCompactLutMulti",
     [](const Inputs& in, const uint8_t* src, const uint8_t*, uint32_t n, uint8_t* dst,
        bool neonLayer) {
       (neonLayer ? detail::applyCompactLutMultiNeon : applyCompactLutMulti)(
           src, n, in.perBlock.data(), in.table.data(), dst);
     },
     [](const Inputs& in, size_t i) {
       // All 8 bytes of a block share one knot row. Byte 13 lies in block 1; if perBlock[1] is 3,
       // its row starts at table offset 192.
       return test::knotModel(in.table.data() + 64 * in.perBlock[i / 8], in.a[i]);
     },
     false},
    {"lerpRowPerBlock",
     [](const Inputs& in, const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* dst,
        bool neonLayer) {
       (neonLayer ? detail::lerpRowPerBlockNeon : lerpRowPerBlock)(a, b, n, in.perBlock.data(),
                                                                   dst);
     },
     [](const Inputs& in, size_t i) {
       return test::lerpBlockModel(in.a[i], in.b[i], in.perBlock[i / 8]);
     },
     true},
    {"applyChromaGainPerBlock",
     [](const Inputs& in, const uint8_t* src, const uint8_t*, uint32_t n, uint8_t* dst,
        bool neonLayer) {
       (neonLayer ? detail::applyChromaGainPerBlockNeon : applyChromaGainPerBlock)(
           src, n, in.signedPerBlock(), dst);
     },
     [](const Inputs& in, size_t i) {
       return test::chromaGainModel(in.a[i], in.signedPerBlock()[i / 8]);
     },
     false},
    {"applyChromaGainPerPair",
     [](const Inputs& in, const uint8_t* src, const uint8_t*, uint32_t n, uint8_t* dst,
        bool neonLayer) {
       (neonLayer ? detail::applyChromaGainPerPairNeon : applyChromaGainPerPair)(
           src, n, in.signedPerByte(), dst);
     },
     [](const Inputs& in, size_t i) {
       // Clearing the lowest bit gives both bytes of a pair the gain at the even position: bytes 6
       // and 7 both use entry 6.
       return test::chromaGainModel(in.a[i], in.signedPerByte()[i & ~size_t{1}]);
     },
     false},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KernelCase; otherwise the parameter would be printed as raw bytes.
void PrintTo(const KernelCase& k, std::ostream* os) { *os << k.name; }

class BlockKernels : public ::testing::TestWithParam<KernelCase> {};

// Expects out to hold kGuard bytes more than expected. It stops at the first wrong byte, so a
// broken kernel gives one message for a row instead of thousands.
void expectRow(const std::vector<uint8_t>& out, const std::vector<uint8_t>& expected,
               const std::string& what) {
  const size_t n = expected.size();
  for (size_t i = 0; i < n; ++i) {
    if (out[i] != expected[i]) {
      ADD_FAILURE() << what << ": first difference at " << i << ": " << int{out[i]}
                    << " instead of " << int{expected[i]};
      return;
    }
  }
  for (size_t i = n; i < n + kGuard; ++i) {
    if (out[i] != kSentinel) {
      ADD_FAILURE() << what << ": wrote past the row at " << i;
      return;
    }
  }
}

TEST_P(BlockKernels, MatchModelAtEveryLengthAndInPlace) {
  const KernelCase& k = GetParam();
  for (bool neonLayer : {false, true}) {
    // Seeded anew for each path, so the build's kernel and the NEON-layer one see the same inputs.
    std::mt19937 rng(2024);
    for (uint32_t n : blockKernelLengths()) {
      const std::string what =
          std::string(k.name) + (neonLayer ? " (NEON layer)" : "") + " n=" + std::to_string(n);
      const Inputs in(n, rng);
      std::vector<uint8_t> expected(n);
      // Computed before any run and from in, which the kernels only read; the in-place runs work
      // on copies.
      for (size_t i = 0; i < n; ++i) expected[i] = k.model(in, i);

      std::vector<uint8_t> out(n + kGuard, kSentinel);
      k.run(in, in.a.data(), in.b.data(), n, out.data(), neonLayer);
      expectRow(out, expected, what);

      std::vector<uint8_t> inPlace(in.a);
      // The guard goes on after the copy, so the source bytes stay and only the 16 bytes behind
      // them hold the sentinel.
      inPlace.resize(n + kGuard, kSentinel);
      k.run(in, inPlace.data(), in.b.data(), n, inPlace.data(), neonLayer);
      expectRow(inPlace, expected, what + " in place of the first source");
      if (k.hasSecondSource) {
        std::vector<uint8_t> second(in.b);
        second.resize(n + kGuard, kSentinel);
        // The first source stays separate here. A kernel that stored output before loading the
        // matching bytes of b would fail this run and could still pass the other two.
        k.run(in, in.a.data(), second.data(), n, second.data(), neonLayer);
        expectRow(second, expected, what + " in place of the second source");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Each, BlockKernels, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<KernelCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them unique, so a new entry's name has to be a plain
                           // identifier.
                           return std::string(info.param.name);
                         });

// Every byte under every gain, and every pair of bytes under every weight, through the vector
// cores (rows of 256) and the groups of 8 and the tails (rows of 13).
TEST(BlockKernelArithmetic, ExhaustiveOverValuesAndBlockEntries) {
  // One set of kernels to try: the build's or the NEON layer's. The two chroma kernels share a
  // type, since both take a row of signed gains, but they read it differently: one entry per block
  // against one per byte.
  struct Paths {
    decltype(&kvrn::applyChromaGainPerBlock) perBlock, perPair;
    decltype(&kvrn::lerpRowPerBlock) lerp;
  };
  for (const Paths& path :
       {Paths{&kvrn::applyChromaGainPerBlock, &kvrn::applyChromaGainPerPair,
              &kvrn::lerpRowPerBlock},
        Paths{&detail::applyChromaGainPerBlockNeon, &detail::applyChromaGainPerPairNeon,
              &detail::lerpRowPerBlockNeon}}) {
    for (uint32_t n : {256u, 13u}) {
      std::vector<uint8_t> x(n), out(n);
      for (int g = -128; g < 128; ++g) {
        const std::vector<int8_t> gains((n + 7) / 8, static_cast<int8_t>(g));
        const std::vector<int8_t> pairGains(n, static_cast<int8_t>(g));
        // A row of 256 covers all byte values in one go. Rows of 13 start at 0, 13 and so on up to
        // 247, and the last one wraps past 255 to 0..3, so every value is still met.
        for (int start = 0; start < 256; start += static_cast<int>(n)) {
          for (uint32_t i = 0; i < n; ++i) x[i] = static_cast<uint8_t>(start + i);
          path.perBlock(x.data(), n, gains.data(), out.data());
          for (uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(out[i], test::chromaGainModel(x[i], static_cast<int8_t>(g)))
                << "x=" << int{x[i]} << " g=" << g << " n=" << n;
          }
          path.perPair(x.data(), n, pairGains.data(), out.data());
          for (uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(out[i], test::chromaGainModel(x[i], static_cast<int8_t>(g)));
          }
        }
      }
      std::vector<uint8_t> a(n), b(n);
      for (int w = 0; w < 256; ++w) {
        const std::vector<uint8_t> weights((n + 7) / 8, static_cast<uint8_t>(w));
        for (int va = 0; va < 256; ++va) {
          std::fill(a.begin(), a.end(), static_cast<uint8_t>(va));
          for (int start = 0; start < 256; start += static_cast<int>(n)) {
            for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(start + i);
            path.lerp(a.data(), b.data(), n, weights.data(), out.data());
            for (uint32_t i = 0; i < n; ++i) {
              const uint8_t r = out[i];
              ASSERT_EQ(r, test::lerpBlockModel(a[i], b[i], static_cast<uint8_t>(w)))
                  << "a=" << va << " b=" << int{b[i]} << " w=" << w << " n=" << n;
              // A blend must stay between its two sources. This holds the model to that rule too,
              // as comparing kernel and model alone would let a shared overshoot pass.
              ASSERT_TRUE(r >= std::min(a[i], b[i]) && r <= std::max(a[i], b[i]));
            }
          }
        }
      }
    }
  }
}

TEST(BlockKernelArithmetic, WorkedValues) {
  struct Gain {
    uint8_t x;
    int8_t g;
    uint8_t expected;
  };
  // Gain 96 is three times: 140 -> 164, 200 saturates, 60 bottoms out; 128 stays under any gain
  // and 32 keeps every byte.
  const Gain gains[] = {{140, 96, 164},   {200, 96, 255},  {60, 96, 0},    {128, 96, 128},
                        {128, -128, 128}, {128, 127, 128}, {37, 32, 37},   {255, 32, 255},
                        {0, 32, 0},       {140, -32, 116}, {0, -128, 255}, {255, 0, 128}};
  // The gain is signed with 32 as one, applied to the distance from 128. Gain -32 mirrors 140 (12
  // above) to 116, gain 0 flattens 255 to 128, and 0 under -128 would reach 128 + 512 = 640 and
  // stops at 255.
  for (const Gain& c : gains) {
    for (uint32_t n : {9u, 200u}) {  // the groups and the tail, then the core
      const std::vector<uint8_t> x(n, c.x);
      const std::vector<int8_t> perBlock((n + 7) / 8, c.g), perByte(n, c.g);
      std::vector<uint8_t> out(n);
      applyChromaGainPerBlock(x.data(), n, perBlock.data(), out.data());
      EXPECT_EQ(out, std::vector<uint8_t>(n, c.expected)) << int{c.x} << " " << int{c.g};
      applyChromaGainPerPair(x.data(), n, perByte.data(), out.data());
      EXPECT_EQ(out, std::vector<uint8_t>(n, c.expected)) << int{c.x} << " " << int{c.g};
    }
  }

  struct Lerp {
    uint8_t a, b, w, expected;
  };
  // Weight 0 is b exactly; 255 reaches a while a - b lies in -127..128, one level short beyond.
  const Lerp lerps[] = {{200, 77, 0, 77},  {0, 255, 0, 255},   {205, 77, 255, 205},
                        {0, 127, 255, 0},  {0, 128, 255, 1},   {255, 0, 255, 254},
                        {10, 20, 128, 15}, {130, 1, 255, 129}, {1, 129, 255, 2}};
  // The expected values follow b + floor(((a - b) w + 128) / 256). For 130, 1 and 255 that is 1 +
  // floor(33023 / 256) = 129, one short of a; for 10, 20 and 128 it is 20 + floor(-4.5) = 15.
  for (const Lerp& c : lerps) {
    for (uint32_t n : {9u, 200u}) {
      const std::vector<uint8_t> a(n, c.a), b(n, c.b), w((n + 7) / 8, c.w);
      std::vector<uint8_t> out(n);
      lerpRowPerBlock(a.data(), b.data(), n, w.data(), out.data());
      EXPECT_EQ(out, std::vector<uint8_t>(n, c.expected))
          << int{c.a} << " " << int{c.b} << " " << int{c.w};
    }
  }
}

// Each 8-byte block takes its own entry of the per-block row, and a pair its even position's.
TEST(BlockKernelArithmetic, EntriesApplyToTheirOwnBlockOrPair) {
  // 20 bytes make two full blocks and a last one of 4, which must take the third entry.
  const uint32_t n = 20;
  const std::vector<uint8_t> x(n, 140);
  const std::vector<int8_t> perBlock = {32, 64, 0};
  std::vector<uint8_t> out(n);
  applyChromaGainPerBlock(x.data(), n, perBlock.data(), out.data());
  // The pixel is 12 above 128, so gain 32 keeps 140, 64 doubles the distance to 152 and 0 leaves
  // 128.
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(out[i], i < 8 ? 140 : (i < 16 ? 152 : 128)) << i;
  }
  std::vector<int8_t> perByte(n);
  // An odd entry used by mistake would show up clearly: -128 is a gain of minus four and would
  // give 128 - 48 = 80.
  for (uint32_t i = 0; i < n; ++i) perByte[i] = static_cast<int8_t>(i % 2 ? -128 : 64);
  applyChromaGainPerPair(x.data(), n, perByte.data(), out.data());
  EXPECT_EQ(out, std::vector<uint8_t>(n, 152));  // the odd positions' -128 is never read
}

TEST(BlockKernels8Rows, MatchesTheRowKernelOnEveryRow) {
  std::mt19937 rng(77);
  const std::vector<uint8_t> table = randomRow<uint8_t>(rng, 256 * 64);
  for (auto* applyCompactLutMulti8Rows :
       {&kvrn::applyCompactLutMulti8Rows, &detail::applyCompactLutMulti8RowsNeon}) {
    for (uint32_t n : blockKernelLengths()) {
      // The strides differ from each other and from n, so a kernel that mixed them up or took the
      // rows as contiguous would write to the wrong places.
      const uint32_t srcStride = n + 3, dstStride = n + 11;
      // One index row serves all eight rows: a block here is 8 bytes wide and 8 rows high.
      const std::vector<uint8_t> index = randomRow<uint8_t>(rng, static_cast<int>((n + 7) / 8));
      const std::vector<uint8_t> src = randomRow<uint8_t>(rng, static_cast<int>(8 * srcStride));
      std::vector<uint8_t> dst(8 * dstStride, kSentinel);
      applyCompactLutMulti8Rows(src.data(), n, srcStride, index.data(), table.data(), dstStride,
                                dst.data());
      for (uint32_t r = 0; r < 8; ++r) {
        // Runs over the whole stride, so the 11 bytes between rows must still hold the sentinel.
        // The index is read only for i < n, as it has no entries for the gap.
        for (uint32_t i = 0; i < dstStride; ++i) {
          const uint8_t expected =
              i < n ? test::knotModel(table.data() + 64 * index[i / 8], src[r * srcStride + i])
                    : kSentinel;
          ASSERT_EQ(dst[r * dstStride + i], expected) << "n=" << n << " row " << r << " at " << i;
        }
      }
      // In place, rows sharing one stride.
      std::vector<uint8_t> inPlace = src;
      // Source and destination strides have to be equal here, so that each row lands on itself.
      // The expectation comes from src, which keeps the bytes this call overwrites.
      applyCompactLutMulti8Rows(inPlace.data(), n, srcStride, index.data(), table.data(), srcStride,
                                inPlace.data());
      for (uint32_t r = 0; r < 8; ++r) {
        for (uint32_t i = 0; i < n; ++i) {
          ASSERT_EQ(inPlace[r * srcStride + i],
                    test::knotModel(table.data() + 64 * index[i / 8], src[r * srcStride + i]))
              << "in place n=" << n << " row " << r << " at " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kvrn
