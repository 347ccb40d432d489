/*
 * Checks the kernels that move image rows into and out of interleaved lanes and between bytes and
 * Q7 values. Each test builds its expected row with plain index loops or with kernels that have
 * their own test here, runs the kernel into a row from guarded, and passes both to expectRow,
 * which compares the values and then the guard behind them. Row lengths come from a shared list,
 * and the loops allow for a length of zero. Three of the tests are built only where NEON is
 * absent.
 */
#include "enhance/edge_filter/lane_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/kernel_rows.h"

namespace kvrn {
namespace {

using test::firstDifference;
using test::kernelLengths;
using test::randomRow;

// Counted in elements, so an int16_t row has 32 guard bytes behind it.
constexpr int kGuard = 16;
// Fits both element types: as int16_t it is 90.
constexpr uint8_t kSentinel = 0x5A;

// The output row with guard bytes after it; checks both the values and the guard.
template <typename T>
void expectRow(const std::vector<T>& out, const std::vector<T>& expected, const std::string& what) {
  // The length comes from the expected row, since out is longer by its guard.
  const int n = static_cast<int>(expected.size());
  EXPECT_EQ(firstDifference(out.data(), expected.data(), n), -1) << what;
  for (size_t i = expected.size(); i < out.size(); ++i) {
    // One report per row is enough, so the scan stops at the first damaged element.
    if (out[i] != static_cast<T>(kSentinel)) {
      ADD_FAILURE() << what << ": wrote past the row at " << i;
      break;
    }
  }
}

template <typename T>
std::vector<T> guarded(size_t n) {
  // The payload is filled with the sentinel too, so an element the kernel skips shows up as a
  // difference unless 90 was expected there. With n = 0 the row is all guard.
  return std::vector<T>(n + kGuard, static_cast<T>(kSentinel));
}

TEST(LaneKernels, InterleaveAndExtractAreInverse) {
  std::mt19937 rng(11);
  for (int n : kernelLengths()) {
    const std::string what = "n=" + std::to_string(n);
    std::vector<std::vector<uint8_t>> rows;
    const uint8_t* byteRows[8];
    // Twice n bytes, because the pair kernels further down read n pairs from these same rows; the
    // single-byte kernels use only the first n.
    for (int k = 0; k < 8; ++k) rows.push_back(randomRow<uint8_t>(rng, 2 * n));
    for (int k = 0; k < 8; ++k) byteRows[k] = rows[k].data();

    std::vector<uint8_t> expected(8 * static_cast<size_t>(n));
    // Byte j of row k lands at 8j + k, so byte 2 of row 3 goes to index 19.
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < 8; ++k) expected[8 * j + k] = rows[k][j];
    std::vector<uint8_t> lanes = guarded<uint8_t>(expected.size());
    interleaveRows8(byteRows, n, lanes.data());
    expectRow(lanes, expected, "interleaveRows8 " + what);

    for (int lane = 0; lane < 8; ++lane) {
      std::vector<uint8_t> out = guarded<uint8_t>(n);
      // Reads the lanes produced just above, so each extracted row must equal the source row it
      // came from.
      extractLane(lanes.data(), lane, n, out.data());
      expectRow(out, std::vector<uint8_t>(rows[lane].begin(), rows[lane].begin() + n),
                "extractLane " + std::to_string(lane) + " " + what);
    }

    // The same buffer is refilled completely: four rows of two-byte pairs again make eight bytes
    // per step. Pair j of row k starts at 8j + 2k, so bytes 2 and 3 of row 2 go to indices 12 and
    // 13.
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 2; ++c) expected[8 * j + 2 * k + c] = rows[k][2 * j + c];
    std::vector<uint8_t> pairLanes = guarded<uint8_t>(expected.size());
    interleavePairRows4(byteRows, n, pairLanes.data());
    expectRow(pairLanes, expected, "interleavePairRows4 " + what);

    for (int tile = 0; tile < 4; ++tile) {
      std::vector<uint8_t> out = guarded<uint8_t>(2 * static_cast<size_t>(n));
      extractPairLane(pairLanes.data(), tile, n, out.data());
      expectRow(out, rows[tile], "extractPairLane " + std::to_string(tile) + " " + what);
    }
  }
}

#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
// The x86 single step gives the bytes of the two NEON-layer steps it replaces, extremes included.
TEST(LaneKernels, InterleaveToQ7EqualsInterleaveThenWiden) {
  std::mt19937 rng(13);
  for (int n : kernelLengths()) {
    std::vector<std::vector<uint8_t>> rows;
    const uint8_t* byteRows[8];
    for (int k = 0; k < 8; ++k) {
      rows.push_back(randomRow<uint8_t>(rng, n));
      // Puts both extremes side by side in the first group of eight, where they widen to 32640 and
      // 0. An empty row has no first byte to set.
      if (n > 0) rows[k][0] = k % 2 == 0 ? 255 : 0;
      // The pointer stays valid while rows grows, because moving a vector keeps its heap buffer.
      byteRows[k] = rows[k].data();
    }
    const size_t values = 8 * static_cast<size_t>(n);
    std::vector<uint8_t> staged(values);
    std::vector<int16_t> expected(values);
    // The expected values come from two kernels that are checked against plain formulas in their
    // own tests, so a failure there should be settled first.
    interleaveRows8(byteRows, n, staged.data());
    widenToQ7(staged.data(), static_cast<int>(values), expected.data());
    std::vector<int16_t> out = guarded<int16_t>(values);
    interleaveRows8ToQ7(byteRows, n, out.data());
    expectRow(out, expected, "n=" + std::to_string(n));
  }
}

// Rows of exactly n bytes; every difference from its formula, 0 and 255 against each other
// included.
TEST(LaneKernels, InterleaveAbsDiffRows8) {
  std::mt19937 rng(15);
  for (int n : kernelLengths()) {
    std::vector<std::vector<uint8_t>> a, b;
    const uint8_t* aRows[8];
    const uint8_t* bRows[8];
    for (int k = 0; k < 8; ++k) {
      a.push_back(randomRow<uint8_t>(rng, n));
      b.push_back(randomRow<uint8_t>(rng, n));
      if (n > 0) {
        // Gives differences of +255 and -255 in neighbouring lanes; both must come out as 255 and
        // not wrap.
        a[k][0] = k % 2 == 0 ? 255 : 0;
        b[k][0] = k % 2 == 0 ? 0 : 255;
      }
      aRows[k] = a[k].data();
      bRows[k] = b[k].data();
    }
    std::vector<uint8_t> expected(8 * static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < 8; ++k) {
        expected[8 * j + k] = static_cast<uint8_t>(std::abs(a[k][j] - b[k][j]));
      }
    }
    std::vector<uint8_t> out = guarded<uint8_t>(expected.size());
    interleaveAbsDiffRows8(aRows, bRows, n, out.data());
    expectRow(out, expected, "n=" + std::to_string(n));
  }
}

// Every lane's row from the narrowing formula, values beyond 0..32640 included.
TEST(LaneKernels, NarrowLanesFromQ7) {
  std::mt19937 rng(17);
  for (int n : kernelLengths()) {
    const std::vector<int16_t> src = randomRow<int16_t>(rng, 8 * n);
    std::vector<std::vector<uint8_t>> out, expected;
    uint8_t* laneRows[8];
    for (int k = 0; k < 8; ++k) {
      out.push_back(guarded<uint8_t>(static_cast<size_t>(n)));
      expected.emplace_back(static_cast<size_t>(n));
      for (int j = 0; j < n; ++j) {
        // Adding half of 128 before the shift rounds to nearest with halves up. The sum is an int,
        // so 32767 + 64 does not overflow; it gives 256, which the clamp brings to 255.
        const int v = (src[8 * j + k] + 64) >> 7;
        expected[k][j] = static_cast<uint8_t>(std::min(255, std::max(0, v)));
      }
      // Each lane writes to its own guarded row, so an overrun is traced to its lane.
      laneRows[k] = out[k].data();
    }
    narrowLanesFromQ7(src.data(), n, laneRows);
    for (int k = 0; k < 8; ++k) {
      expectRow(out[k], expected[k], "n=" + std::to_string(n) + " lane " + std::to_string(k));
    }
  }
}
#endif

// Reads only the ceil(n / 4) source bytes it needs (the source is exactly that long).
TEST(LaneKernels, RepeatBytes4) {
  std::mt19937 rng(14);
  for (int n : kernelLengths()) {
    // Rounds the source length up: n = 5 needs two bytes, and the fifth output repeats src[1].
    const std::vector<uint8_t> src = randomRow<uint8_t>(rng, (n + 3) / 4);
    std::vector<uint8_t> expected(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) expected[i] = src[i / 4];
    std::vector<uint8_t> out = guarded<uint8_t>(expected.size());
    repeatBytes4(src.data(), n, out.data());
    expectRow(out, expected, "n=" + std::to_string(n));
  }
}

// Rows of exactly 2n - 1 bytes: the last pair's odd byte is never read.
TEST(LaneKernels, SubsampledAbsDiffPairs) {
  std::mt19937 rng(16);
  for (int n : kernelLengths()) {
    // n = 3 needs bytes 0, 2 and 4, hence a length of 5. Zero is handled apart because the formula
    // would give -1.
    const int bytes = n == 0 ? 0 : 2 * n - 1;
    const std::vector<uint8_t> a = randomRow<uint8_t>(rng, bytes);
    const std::vector<uint8_t> b = randomRow<uint8_t>(rng, bytes);
    std::vector<uint8_t> expected(2 * static_cast<size_t>(n));
    for (int x = 0; x < n; ++x) {
      // Only even bytes are compared and the result fills both halves of the pair: for x = 2, the
      // difference at byte 4 goes to outputs 4 and 5.
      expected[2 * x] = expected[2 * x + 1] =
          static_cast<uint8_t>(std::abs(a[2 * x] - b[2 * x]));
    }
    std::vector<uint8_t> out = guarded<uint8_t>(expected.size());
    subsampledAbsDiffPairs(a.data(), b.data(), n, out.data());
    expectRow(out, expected, "n=" + std::to_string(n));
  }
}

TEST(LaneKernels, Q7WideningAndNarrowing) {
  std::mt19937 rng(12);
  for (int n : kernelLengths()) {
    const std::string what = "n=" + std::to_string(n);
    const std::vector<uint8_t> bytes = randomRow<uint8_t>(rng, n);
    std::vector<int16_t> expectedWide(bytes.begin(), bytes.end());
    // The largest product, 255 * 128 = 32640, still fits in int16_t.
    for (int16_t& v : expectedWide) v = static_cast<int16_t>(v * 128);
    std::vector<int16_t> wide = guarded<int16_t>(n);
    widenToQ7(bytes.data(), n, wide.data());
    expectRow(wide, expectedWide, "widenToQ7 " + what);

    // Any 16-bit value, including the negative ones and those above 255.5 * 128.
    const std::vector<int16_t> values = randomRow<int16_t>(rng, n);
    std::vector<uint8_t> expectedNarrow(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      // A floor division written without shifting a negative number. C++ division truncates toward
      // zero, so a negative remainder takes one off: for -100, -36 / 128 is 0 and becomes -1,
      // which the clamp then turns into 0.
      const int v = (values[i] + 64) / 128 - ((values[i] + 64) % 128 < 0 ? 1 : 0);
      expectedNarrow[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    std::vector<uint8_t> narrow = guarded<uint8_t>(n);
    narrowFromQ7(values.data(), n, narrow.data());
    expectRow(narrow, expectedNarrow, "narrowFromQ7 " + what);

    // A widened byte is an exact multiple of 128, so the added 64 can never carry it to the next
    // byte and the round trip is lossless.
    std::vector<uint8_t> back = guarded<uint8_t>(n);
    narrowFromQ7(wide.data(), n, back.data());
    expectRow(back, bytes, "narrowing undoes widening " + what);
  }
}

TEST(LaneKernels, NarrowingRoundsHalvesUpAndSaturates) {
  // The pairs sit on both sides of a rounding step: 191 + 64 = 255 gives 1, while 192 + 64 = 256
  // gives 2. From 32704 upward the rounded value is 256 and has to saturate, and 32575 is the last
  // input that still gives 254.
  const struct {
    int16_t in;
    uint8_t out;
  } cases[] = {{63, 0}, {64, 1}, {191, 1}, {192, 2}, {-1, 0}, {-32768, 0},
               {32639, 255}, {32704, 255}, {32767, 255}, {255 * 128 - 65, 254}};
  for (int n : {1, 8}) {  // the remainder and the vector path
    for (const auto& c : cases) {
      std::vector<int16_t> in(static_cast<size_t>(n), c.in);
      std::vector<uint8_t> out(static_cast<size_t>(n));
      narrowFromQ7(in.data(), n, out.data());
      EXPECT_EQ(out[0], c.out) << c.in << " n=" << n;
    }
  }
}

}  // namespace
}  // namespace kvrn
