// Every row kernel on a 4000-element row (4000 outputs, or 4000 source columns for the shrinking
// ones), as one table. Where a plain loop is a serious alternative (the SIMDe path on x86 can lose
// to what the compiler makes of one), the loop runs beside the kernel as its peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "common/blend_kernels.h"
#include "common/box_kernels.h"
#include "common/lut_kernels.h"
#include "common/row_arith.h"
#include "common/row_resample.h"
#include "peer_report.h"

namespace {

// The row length that the inputs, the outputs and the item count share. It divides by 2, 4 and 32,
// so the shrinking kernels and interpolateRow4x, which is given kN / 4 = 1000 inputs, work on
// whole groups.
constexpr int kN = 4000;

// Inputs in the ranges each kernel's contract asks for, and one output of every element type.
struct Rows {
  std::vector<uint8_t> u8[5], weights, outU8;
  std::vector<int16_t> s16a, s16b, small16, outS16;
  std::vector<uint16_t> u16[4], outU16;
  std::vector<int32_t> s32a, s32b, prefix, outS32[4];
  std::vector<uint32_t> boxSums;
  std::vector<float> f32a, f32b, f32c, outF32;
  std::vector<uint8_t> lutIndices, compactValues;
  std::vector<int8_t> compactSlopes;
  std::vector<int16_t> table32;
  std::vector<int32_t> sumRows, colSum;
  std::vector<uint32_t> sqRows, colSq;
  std::vector<uint8_t> integralSource;
  // The weights sum to 256, which the shift by 8 in plainBlend3 divides out again, so a flat row
  // keeps its value. The five weights below sum to 256 as well.
  uint8_t blend3[3] = {64, 128, 64};
  uint8_t blend5[5] = {16, 64, 96, 64, 16};

  // The fixed seed gives the same data on each run. The order matters: the prefix sums and
  // integralSource are derived from the u8 rows, so those must be filled first.
  Rows() {
    std::mt19937 rng(4000);
    // Resizes v to n and fills it with uniform values of its own element type. Integer bounds are
    // inclusive at both ends.
    auto fill = [&rng](auto& v, int n, auto lo, auto hi) {
      using T = typename std::decay_t<decltype(v)>::value_type;
      v.resize(n);
      if constexpr (std::is_floating_point_v<T>) {
        std::uniform_real_distribution<T> d(lo, hi);
        for (T& x : v) x = d(rng);
      } else {
        // Drawn as int64_t because the standard distribution does not accept 8-bit types, and
        // because it holds the bounds of both the signed and the unsigned rows.
        std::uniform_int_distribution<int64_t> d(lo, hi);
        for (T& x : v) x = static_cast<T>(d(rng));
      }
    };
    for (auto& row : u8) fill(row, kN, 0, 255);
    fill(weights, kN, 0, 256 - 1);
    fill(s16a, kN, -32768, 32767);
    fill(s16b, kN, -32768, 32767);
    fill(small16, kN, -300, 300);  // within the |b| <= 32512 the U8/S16 kernels agree on
    for (auto& row : u16) fill(row, kN, 0, 65535);
    fill(s32a, kN, -1000000, 1000000);
    fill(s32b, kN, -1000000, 1000000);
    fill(boxSums, kN, 0, (1 << 19) - 1);  // below 32768 after the shift by 4
    fill(f32a, kN, -100.0f, 100.0f);
    fill(f32b, kN, -100.0f, 100.0f);
    fill(f32c, kN, -100.0f, 100.0f);
    // Indices 32 to 40 lie past the 32 entries of table32, so the row mixes in-range and
    // out-of-range lookups.
    fill(lutIndices, kN, 0, 40);
    fill(table32, 32, -2000, 2000);
    std::vector<uint8_t> table(256);
    // A squared curve, truncated to whole numbers: 0 stays 0, 128 becomes 64 and 255 stays 255.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255.0 * (i / 255.0) * (i / 255.0));
    compactValues.resize(32);
    compactSlopes.resize(32);
    // Folds the 256 entries into 32 values and 32 slopes, the form that plainCompactLut reads too.
    // It gets bare pointers, so both vectors must have their size beforehand.
    kvrn::compactLut256(table.data(), compactValues.data(), compactSlopes.data());
    prefix.resize(kN);
    int32_t running = 0;
    // An inclusive prefix sum: entry i already contains element i. The largest possible total,
    // 4000 * 255 = 1020000, fits easily in int32_t.
    for (int i = 0; i < kN; ++i) prefix[i] = running += u8[0][i];
    // Four times kN leaves room for kernels that write more elements than they read.
    outU8.resize(4 * kN);
    outS16.resize(4 * kN);
    outU16.resize(kN);
    for (auto& row : outS32) row.resize(kN);
    outF32.resize(kN);
    sumRows.resize(4 * kN);
    sqRows.resize(4 * kN);
    // The column totals start at zero here and are not cleared between calls, so they keep growing
    // over the iterations of the integral benchmarks.
    colSum.assign(kN, 0);
    colSq.assign(kN, 0);
    // integralSumSq reads its four rows through one stride.
    integralSource.resize(4 * kN);
    // Row r starts at r * kN, which is why the table passes kN as the source stride.
    for (int r = 0; r < 4; ++r) std::copy(u8[r].begin(), u8[r].end(), integralSource.begin() + r * kN);
  }
};

// Built on the first call and then shared by all the benchmarks, which overwrite the same output
// rows. A kernel must not rely on what an output held before.
Rows& rows() {
  static Rows r;
  return r;
}

// The loops a developer would write without intrinsics; kept out of line so that each is compiled
// as a library function would be.
__attribute__((noinline)) void plainSubtractProduct(const float* a, const float* b, const float* c,
                                                    int n, float* dst) {
  for (int i = 0; i < n; ++i) dst[i] = a[i] - b[i] * c[i];
}

__attribute__((noinline)) void plainAverageRows(const uint8_t* a, const uint8_t* b, int n,
                                                uint8_t* dst) {
  // The sum is formed in int, so 255 + 255 does not wrap. The shift rounds down: 3 and 4 give 3.
  for (int i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((a[i] + b[i]) >> 1);
}

__attribute__((noinline)) void plainBlend3(const uint8_t* w, const uint8_t* a, const uint8_t* b,
                                           const uint8_t* c, int n, uint8_t* dst) {
  for (int i = 0; i < n; ++i) {
    // The 128 rounds to nearest. With weights 64, 128, 64 and inputs 10, 20, 33 the sum is 5312,
    // and (5312 + 128) >> 8 = 21. Weights summing to 256 cannot push the result past 255, so there
    // is no clamp.
    dst[i] = static_cast<uint8_t>((w[0] * a[i] + w[1] * b[i] + w[2] * c[i] + 128) >> 8);
  }
}

__attribute__((noinline)) void plainCompactLut(const uint8_t* src, int n, const uint8_t* values,
                                               const int8_t* slopes, uint8_t* dst) {
  for (int i = 0; i < n; ++i) {
    // The upper five bits choose one of 32 segments and the lower three give the position inside
    // it, in eighths.
    const int k = src[i] >> 3;
    // Linear interpolation rounded to nearest. For src 21, k is 2 and the position 5; with value
    // 10 and slope 3 this is (80 + 15 + 4) >> 3 = 12.
    const int v = (values[k] * 8 + slopes[k] * (src[i] & 7) + 4) >> 3;
    // A steep slope can carry the line beyond the byte range at either end of the curve, so the
    // clamp must come before the narrowing.
    dst[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
}

// The rounding form the kernel's whole groups use.
__attribute__((noinline)) void plainShiftGain(const uint32_t* src, int n, int16_t gain, int shift,
                                              uint8_t* dst) {
  // Half of the divisor, for rounding. A shift of 0 needs its own case because 1u << -1 is
  // undefined.
  const uint32_t half = shift > 0 ? 1u << (shift - 1) : 0;
  for (int i = 0; i < n; ++i) {
    // The narrowing to 16 bits can wrap: the sum 524287 with shift 4 rounds to 32768 and becomes
    // -32768.
    const int t = static_cast<int16_t>(static_cast<uint16_t>((src[i] + half) >> shift));
    // The gain is a Q15 fraction. For sum 1600, shift 4 and gain 20000, t is 100 and v is (2000000
    // + 16384) >> 15 = 61.
    const int v = (t * gain + 0x4000) >> 15;
    // With a positive gain, v is negative only when t wrapped, so it means a value too large and
    // saturates to 255 instead of 0.
    dst[i] = static_cast<uint8_t>(v < 0 ? 255 : std::min(v, 255));
  }
}

// Sums N neighbours but divides by N * N, so the result is a true mean over a square window only
// if each input is already a sum of N rows. The row must be longer than h, or a reflected index
// falls outside it.
template <int N>
__attribute__((noinline)) void plainBoxMean(const float* src, int n, float* dst) {
  constexpr int h = N / 2;
  const float scale = 1.0f / (N * N);
  auto reflected = [&](int x) {
    float s = 0.0f;
    for (int k = -h; k <= h; ++k) {
      int j = x + k;
      // Mirrors without repeating the edge element: -2 reads 2, and for n = 4000 index 4001 reads
      // 3997.
      j = j < 0 ? -j : (j > n - 1 ? 2 * (n - 1) - j : j);
      s += src[j];
    }
    return s / (N * N);
  };
  for (int x = 0; x < h; ++x) dst[x] = reflected(x);
  for (int x = h; x < n - h; ++x) {
    float s = 0.0f;
    for (int k = -h; k <= h; ++k) s += src[x + k];
    dst[x] = s * scale;
  }
  // Starting no earlier than h keeps short rows from redoing the left edge: with N = 9 and n = 5
  // the first loop writes 0 to 3 and this one only 4.
  for (int x = std::max(h, n - h); x < n; ++x) dst[x] = reflected(x);
}

// Each output holds the total of everything above and to the left, its own row and column
// included. colSum and colSq carry the column totals from row to row and on to the next call. If
// the first two rows start 1, 2 and 3, 4, the sums are 1, 3 and then 4, 10. The strides count
// elements, not bytes.
__attribute__((noinline)) void plainIntegralSumSq(const uint8_t* src, int width, ptrdiff_t stride,
                                                  int32_t* sumRows, uint32_t* sqRows,
                                                  ptrdiff_t sumStride, ptrdiff_t sqStride,
                                                  int32_t* colSum, uint32_t* colSq) {
  for (int r = 0; r < 4; ++r) {
    const uint8_t* row = src + r * stride;
    uint32_t sum = 0, sq = 0;
    for (int x = 0; x < width; ++x) {
      const uint32_t v = row[x];
      // Added as unsigned because the totals grow from call to call, and signed overflow would be
      // undefined.
      colSum[x] = static_cast<int32_t>(static_cast<uint32_t>(colSum[x]) + v);
      colSq[x] += v * v;
      sum += static_cast<uint32_t>(colSum[x]);
      // Wraps modulo 2^32. Differences between entries stay correct as long as the true difference
      // fits in 32 bits.
      sq += colSq[x];
      sumRows[r * sumStride + x] = static_cast<int32_t>(sum);
      sqRows[r * sqStride + x] = sq;
    }
  }
}

using Call = void (*)(Rows&);

// One line of the table. Both calls take the same Rows, so a kernel and its peer read identical
// inputs; the lambdas capture nothing and therefore convert to plain function pointers.
struct Kernel {
  const char* name;
  Call ours;
  Call plain;  // null where no plain loop is worth comparing
};

// clang-format off
const Kernel kKernels[] = {
  {"addRowsS32", [](Rows& r) { kvrn::addRowsS32(r.s32a.data(), r.s32b.data(), kN, r.outS32[0].data()); }, nullptr},
  {"subRowsS32", [](Rows& r) { kvrn::subRowsS32(r.s32a.data(), r.s32b.data(), kN, r.outS32[0].data()); }, nullptr},
  {"addRowsF32", [](Rows& r) { kvrn::addRowsF32(r.f32a.data(), r.f32b.data(), kN, r.outF32.data()); }, nullptr},
  {"addRowsS16Sat", [](Rows& r) { kvrn::addRowsS16Sat(r.s16a.data(), r.s16b.data(), kN, r.outS16.data()); }, nullptr},
  {"addRowU8S16Sat", [](Rows& r) { kvrn::addRowU8S16Sat(r.u8[0].data(), r.small16.data(), kN, r.outU8.data()); }, nullptr},
  {"subRowU8S16Sat", [](Rows& r) { kvrn::subRowU8S16Sat(r.u8[0].data(), r.small16.data(), kN, r.outU8.data()); }, nullptr},
  {"subRowsU8ToS16", [](Rows& r) { kvrn::subRowsU8ToS16(r.u8[0].data(), r.u8[1].data(), kN, r.outS16.data()); }, nullptr},
  {"absDiffRowsU8", [](Rows& r) { kvrn::absDiffRowsU8(r.u8[0].data(), r.u8[1].data(), kN, r.outU8.data()); }, nullptr},
  {"averageRowsU8",
   [](Rows& r) { kvrn::averageRowsU8(r.u8[0].data(), r.u8[1].data(), kN, r.outU8.data()); },
   [](Rows& r) { plainAverageRows(r.u8[0].data(), r.u8[1].data(), kN, r.outU8.data()); }},
  {"multiplyU8Q8", [](Rows& r) { kvrn::multiplyU8Q8(r.u8[0].data(), r.u8[1].data(), kN, r.outU8.data()); }, nullptr},
  {"multiplyU8ToU16", [](Rows& r) { kvrn::multiplyU8ToU16(r.u8[0].data(), r.u8[1].data(), kN, r.outU16.data()); }, nullptr},
  {"multiplyQ15Saturate", [](Rows& r) { kvrn::multiplyQ15Saturate(r.s16a.data(), r.s16b.data(), kN, r.outS16.data()); }, nullptr},
  {"subtractProduct",
   [](Rows& r) { kvrn::subtractProduct(r.f32a.data(), r.f32b.data(), r.f32c.data(), kN, r.outF32.data()); },
   [](Rows& r) { plainSubtractProduct(r.f32a.data(), r.f32b.data(), r.f32c.data(), kN, r.outF32.data()); }},
  {"lerpRowPerPixel", [](Rows& r) { kvrn::lerpRowPerPixel(r.u8[0].data(), r.u8[1].data(), kN, r.weights.data(), r.outU8.data()); }, nullptr},

  {"interpolateRows4x", [](Rows& r) { kvrn::interpolateRows4x(r.s16a.data(), r.s16b.data(), kN, r.outS32[0].data(), r.outS32[1].data(), r.outS32[2].data(), r.outS32[3].data()); }, nullptr},
  {"interpolateRow4x", [](Rows& r) { kvrn::interpolateRow4x(r.s32a.data(), kN / 4, r.outS16.data()); }, nullptr},
  {"decimateRow2", [](Rows& r) { kvrn::decimateRow(r.u8[0].data(), kN, 2, r.outU8.data()); }, nullptr},
  {"halveRow", [](Rows& r) { kvrn::halveRow(r.u8[0].data(), kN, r.outU8.data()); }, nullptr},
  {"doubleRow", [](Rows& r) { kvrn::doubleRow(r.u8[0].data(), kN, r.outU8.data()); }, nullptr},
  {"boxDown2x2ToFloat", [](Rows& r) { kvrn::boxDown2x2ToFloat(r.u8[0].data(), r.u8[1].data(), kN, r.outF32.data()); }, nullptr},
  {"boxDown4x4ToFloat", [](Rows& r) { kvrn::boxDown4x4ToFloat(r.u8[0].data(), r.u8[1].data(), r.u8[2].data(), r.u8[3].data(), kN, r.outF32.data()); }, nullptr},
  {"boxDown2x2U16ToFloat", [](Rows& r) { kvrn::boxDown2x2U16ToFloat(r.u16[0].data(), r.u16[1].data(), kN, r.outF32.data()); }, nullptr},
  {"boxDown4x4U16ToFloat", [](Rows& r) { kvrn::boxDown4x4U16ToFloat(r.u16[0].data(), r.u16[1].data(), r.u16[2].data(), r.u16[3].data(), kN, r.outF32.data()); }, nullptr},

  {"applyCompactLut",
   [](Rows& r) { kvrn::applyCompactLut(r.u8[0].data(), kN, r.compactValues.data(), r.compactSlopes.data(), r.outU8.data()); },
   [](Rows& r) { plainCompactLut(r.u8[0].data(), kN, r.compactValues.data(), r.compactSlopes.data(), r.outU8.data()); }},
  {"lut32S16", [](Rows& r) { kvrn::lut32S16(r.lutIndices.data(), kN, r.table32.data(), r.outS16.data()); }, nullptr},
  {"thresholdMaskU8", [](Rows& r) { kvrn::thresholdMaskU8(r.u8[0].data(), kN, 100, r.outU8.data()); }, nullptr},

  {"boxFilterRowR4", [](Rows& r) { kvrn::boxFilterRow(r.prefix.data(), kN, 4, r.outS32[0].data()); }, nullptr},
  {"shiftGainToU8",
   [](Rows& r) { kvrn::shiftGainToU8(r.boxSums.data(), kN, 20000, 4, r.outU8.data()); },
   [](Rows& r) { plainShiftGain(r.boxSums.data(), kN, 20000, 4, r.outU8.data()); }},
  {"integralSumSq4Rows",
   [](Rows& r) { kvrn::integralSumSq(r.integralSource.data(), kN, kN, r.sumRows.data(), r.sqRows.data(), kN, kN, r.colSum.data(), r.colSq.data()); },
   [](Rows& r) { plainIntegralSumSq(r.integralSource.data(), kN, kN, r.sumRows.data(), r.sqRows.data(), kN, kN, r.colSum.data(), r.colSq.data()); }},
  {"boxMean5F32",
   [](Rows& r) { kvrn::boxMean5F32(r.f32a.data(), kN, r.outF32.data()); },
   [](Rows& r) { plainBoxMean<5>(r.f32a.data(), kN, r.outF32.data()); }},
  {"boxMean7F32",
   [](Rows& r) { kvrn::boxMean7F32(r.f32a.data(), kN, r.outF32.data()); },
   [](Rows& r) { plainBoxMean<7>(r.f32a.data(), kN, r.outF32.data()); }},
  {"boxMean9F32",
   [](Rows& r) { kvrn::boxMean9F32(r.f32a.data(), kN, r.outF32.data()); },
   [](Rows& r) { plainBoxMean<9>(r.f32a.data(), kN, r.outF32.data()); }},

  {"blend3U8",
   [](Rows& r) { kvrn::blend3U8(r.blend3, r.u8[0].data(), r.u8[1].data(), r.u8[2].data(), kN, r.outU8.data()); },
   [](Rows& r) { plainBlend3(r.blend3, r.u8[0].data(), r.u8[1].data(), r.u8[2].data(), kN, r.outU8.data()); }},
  {"blend5U8", [](Rows& r) { kvrn::blend5U8(r.blend5, r.u8[0].data(), r.u8[1].data(), r.u8[2].data(), r.u8[3].data(), r.u8[4].data(), kN, r.outU8.data()); }, nullptr},
  {"filter3TapU8", [](Rows& r) { kvrn::filter3TapU8(r.blend3, r.u8[0].data(), kN, r.outU8.data()); }, nullptr},
};
// clang-format on

void runKernel(benchmark::State& state, Call call) {
  // Fetched before the loop so that building the rows on first use is not timed.
  Rows& r = rows();
  for (auto _ : state) {
    call(r);
    benchmark::ClobberMemory();
  }
  // Counts kN items per call whatever the kernel writes, even for interpolateRows4x with its four
  // output rows. The rates compare a kernel with its peer better than with other kernels.
  state.SetItemsProcessed(state.iterations() * kN);
}

}  // namespace

int main(int argc, char** argv) {
  for (const Kernel& k : kKernels) {
    const std::string name(k.name);
    std::vector<benchmark::internal::Benchmark*> registered = {
        benchmark::RegisterBenchmark((name + "/vantoril").c_str(), runKernel, k.ours)};
    if (k.plain != nullptr) {
      registered.push_back(
          benchmark::RegisterBenchmark((name + "/plain-loop-O2").c_str(), runKernel, k.plain));
    }
    // The kernel and its peer get the same unit and minimum time, so their lines can be read side
    // by side.
    for (benchmark::internal::Benchmark* b : registered) {
      b->Unit(benchmark::kMicrosecond)->MinTime(kvrn::bench::minTime(0.05));
    }
  }
  return kvrn::bench::runWithPeerReport(argc, argv);
}
