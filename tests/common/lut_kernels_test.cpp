/*
 * Checks the byte-lookup kernels against scalar models that compute each output one element at a
 * time. A table of cases pairs a kernel with its model behind one signature, so a single test can
 * run them over the shared row lengths, three kinds of input and, where the output is as wide as
 * the code, in place. Separate tests cover building the compact table, whose result the compact
 * apply kernel consumes, and the 33-entry table. Output buffers start filled with a sentinel and
 * extend past the row, so a write beyond n shows up as a difference.
 */
#include "common/lut_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/kernel_rows.h"

namespace kvrn {
namespace {

constexpr uint8_t kSentinel = 0xCD;

// Compact form straight from its definition.
void modelCompact(const uint8_t* table, uint8_t* values, int8_t* slopes) {
  // Knot k stands for codes 8k to 8k + 7. Only the first and last of those eight entries are read;
  // the six between them do not influence the result.
  for (int k = 0; k < 32; ++k) {
    values[k] = table[8 * k];
    float d = static_cast<float>(table[8 * k + 7]) - static_cast<float>(table[8 * k]);
    // The slope is in eighths per code: the rise over seven steps, times 8. A rise of 18 gives 18
    // * 8 / 7 = 20.57, which rounds to 21.
    d = d * 8.0f;
    d = d / 7.0f;
    // Half is added away from zero because the later cast truncates towards zero. A flat knot
    // takes the second branch, and -0.5 truncates to 0.
    const double shifted = d > 0.0f ? static_cast<double>(d) + 0.5 : static_cast<double>(d) - 0.5;
    const float rounded = static_cast<float>(shifted);
    // The limits are tested before the cast, since converting an out-of-range float to int8_t is
    // undefined. A rise of 112 gives 128.5 here and becomes 127.
    slopes[k] = rounded > 127.0f ? 127 : (rounded < -128.0f ? -128 : static_cast<int8_t>(rounded));
  }
}

int modelApply(int code, const uint8_t* values, const int8_t* slopes) {
  // The high five bits pick the knot and the low three the position in it: code 23 is knot 2,
  // position 7.
  const int k = code >> 3, f = code & 7;
  // The + 4 rounds to nearest before the shift drops the three fraction bits. With value 200,
  // slope -128 and position 7 this is (1600 - 896 + 4) >> 3 = 88. Sums can run from -892 to 2933,
  // so both clamps are needed.
  return std::min(255, std::max(0, (values[k] * 8 + slopes[k] * f + 4) >> 3));
}

// One bundle serves the three kernels in the case table; each lambda picks out the fields its
// kernel takes.
struct LutInputs {
  uint8_t values[32];
  int8_t slopes[32];
  int16_t table[32];
  uint8_t threshold;
  bool indices;  // codes limited to 0..31
};

// Each case maps n byte codes to n outputs of elementSize bytes.
struct LutCase {
  const char* name;
  size_t elementSize;
  // Set only where an output element is one byte, so that the result fits exactly over the codes
  // it replaces.
  bool inPlace;
  void (*kernel)(const LutInputs&, const uint8_t* src, int n, void* dst);
  void (*model)(const LutInputs&, const uint8_t* src, int n, void* dst);
};

// The lambdas capture nothing, which lets them convert to the plain function pointers of LutCase.
// The void destination hides the differing output types.
const LutCase kLutCases[] = {
    {"applyCompactLut", 1, true,
     [](const LutInputs& in, const uint8_t* src, int n, void* dst) {
       applyCompactLut(src, n, in.values, in.slopes, static_cast<uint8_t*>(dst));
     },
     [](const LutInputs& in, const uint8_t* src, int n, void* dst) {
       auto* out = static_cast<uint8_t*>(dst);
       for (int i = 0; i < n; ++i) {
         out[i] = static_cast<uint8_t>(modelApply(src[i], in.values, in.slopes));
       }
     }},
    {"lut32S16", 2, false,
     [](const LutInputs& in, const uint8_t* src, int n, void* dst) {
       lut32S16(src, n, in.table, static_cast<int16_t*>(dst));
     },
     [](const LutInputs& in, const uint8_t* src, int n, void* dst) {
       for (int i = 0; i < n; ++i) static_cast<int16_t*>(dst)[i] = in.table[src[i]];
     }},
    {"thresholdMaskU8", 1, true,
     [](const LutInputs& in, const uint8_t* src, int n, void* dst) {
       thresholdMaskU8(src, n, in.threshold, static_cast<uint8_t*>(dst));
     },
     [](const LutInputs& in, const uint8_t* src, int n, void* dst) {
       // The comparison is strict: a code equal to the threshold gives 0.
       for (int i = 0; i < n; ++i) static_cast<uint8_t*>(dst)[i] = src[i] > in.threshold ? 255 : 0;
     }},
};

// Random tables, then ones that drive every knot into the clamps, then the extreme thresholds and
// 16-bit entries.
LutInputs makeInputs(std::mt19937& rng, int variant) {
  LutInputs in;
  // The random fill runs for each variant, even when it is overwritten below, so a call consumes
  // the same number of draws whatever the variant.
  for (int k = 0; k < 32; ++k) {
    in.values[k] = static_cast<uint8_t>(rng());
    in.slopes[k] = static_cast<int8_t>(rng());
    in.table[k] = static_cast<int16_t>(rng());
  }
  in.threshold = static_cast<uint8_t>(rng());
  if (variant == 1) {
    // From position 1 on these exceed the range: (2040 + 127 + 4) >> 3 = 271, clamped to 255.
    std::fill(in.values, in.values + 32, 255);
    std::fill(in.slopes, in.slopes + 32, 127);
    std::fill(in.table, in.table + 32, INT16_MAX);
    in.threshold = 0;
  } else if (variant == 2) {
    // Here the sums go negative from position 1 on: (0 - 128 + 4) >> 3 = -16, clamped to 0.
    std::fill(in.values, in.values + 32, 0);
    std::fill(in.slopes, in.slopes + 32, -128);
    std::fill(in.table, in.table + 32, INT16_MIN);
    in.threshold = 255;
  }
  return in;
}

TEST(LutKernels, MatchModelsOverEveryLengthInPlaceAndExtremes) {
  std::mt19937 rng(2108);
  const std::vector<int> lengths = test::kernelLengths();
  for (const LutCase& c : kLutCases) {
    SCOPED_TRACE(c.name);
    // The case with two-byte outputs is lut32S16. Its model indexes a 32-entry table directly, so
    // its codes must stay below 32.
    const bool indices = c.elementSize == 2;
    for (int n : lengths) {
      for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(testing::Message() << "n=" << n << " variant=" << variant);
        const LutInputs in = makeInputs(rng, variant);
        std::vector<uint8_t> src(n + 16);
        for (auto& v : src) v = static_cast<uint8_t>(indices ? rng() % 32 : rng());
        // Puts both extreme codes in the row, at its two ends. A row of one has no room for both,
        // and 255 would run past the 32-entry table of the model.
        if (n > 1 && !indices) {
          src[0] = 0;
          src[n - 1] = 255;
        }
        const size_t bytes = (n + 16) * c.elementSize;
        std::vector<uint8_t> expected(bytes, kSentinel), got(bytes, kSentinel);
        c.model(in, src.data(), n, expected.data());
        c.kernel(in, src.data(), n, got.data());
        // Compares the sentinel tail as well; for n = 0 that means nothing at all may be written.
        ASSERT_EQ(got, expected);
        if (c.inPlace) {
          std::vector<uint8_t> inPlace(src);
          c.kernel(in, inPlace.data(), n, inPlace.data());
          ASSERT_TRUE(std::equal(inPlace.begin(), inPlace.begin() + n, expected.begin()));
          // In place, the bytes past n hold source codes rather than the sentinel, so they are
          // compared with the untouched src.
          ASSERT_TRUE(std::equal(inPlace.begin() + n, inPlace.end(), src.begin() + n));
        }
      }
    }
  }
}

TEST(LutKernels, CompactFormMatchesItsDefinition) {
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> tables;
  for (int t = 0; t < 200; ++t) {
    std::vector<uint8_t> table(256);
    for (auto& v : table) v = static_cast<uint8_t>(rng());
    tables.push_back(table);
  }
  // Every rise and fall a knot can have, 0 included.
  for (int start = -255; start <= 255; start += 32) {
    std::vector<uint8_t> table(256);
    for (int k = 0; k < 32; ++k) {
      const int r = std::min(255, start + k);
      // A fall starts at -r and ends at 0, a rise starts at 0 and ends at r, so both ends stay
      // within a byte.
      table[8 * k] = static_cast<uint8_t>(r < 0 ? -r : 0);
      table[8 * k + 7] = static_cast<uint8_t>(r < 0 ? 0 : r);
    }
    tables.push_back(table);
  }
  for (const auto& table : tables) {
    uint8_t values[32], expectedValues[32];
    int8_t slopes[32], expectedSlopes[32];
    compactLut256(table.data(), values, slopes);
    modelCompact(table.data(), expectedValues, expectedSlopes);
    ASSERT_TRUE(std::equal(values, values + 32, expectedValues));
    ASSERT_TRUE(std::equal(slopes, slopes + 32, expectedSlopes));
  }
}

TEST(LutKernels, CompactFormWorkedKnots) {
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  uint8_t values[32];
  int8_t slopes[32];
  compactLut256(table, values, slopes);
  uint8_t codes[256], mapped[256];
  for (int i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
  // For the identity table each knot rises 7, giving slope 7 * 8 / 7 = 8, and applying it returns
  // 8k + f exactly.
  for (int k = 0; k < 32; ++k) {
    EXPECT_EQ(values[k], 8 * k);
    EXPECT_EQ(slopes[k], 8);
  }
  applyCompactLut(codes, 256, values, slopes, mapped);
  EXPECT_TRUE(std::equal(mapped, mapped + 256, codes));

  // Knot 0 rises 0 -> 18 (slope 21); knot 1 rises 112 (saturates at 127); knot 2 falls 113
  // (saturates at -128); knot 3 falls 112, which -128 still reproduces.
  std::fill(table, table + 256, 0);
  table[7] = 18;
  table[8] = 0;
  table[15] = 112;
  table[16] = 200;
  table[23] = 87;
  table[24] = 112;
  table[31] = 0;
  compactLut256(table, values, slopes);
  EXPECT_EQ(slopes[0], 21);
  EXPECT_EQ(slopes[1], 127);
  EXPECT_EQ(slopes[2], -128);
  EXPECT_EQ(slopes[3], -128);
  applyCompactLut(codes, 32, values, slopes, mapped);
  const uint8_t knot0[8] = {0, 3, 5, 8, 11, 13, 16, 18};
  EXPECT_TRUE(std::equal(knot0, knot0 + 8, mapped));
  // (0 * 8 + 127 * 7 + 4) >> 3 = 893 >> 3 = 111.
  EXPECT_EQ(mapped[15], 111);  // falls short of 112
  EXPECT_EQ(mapped[23], 88);   // stays above 87
  // (112 * 8 - 128 * 7 + 4) >> 3 = 4 >> 3 = 0, so the saturated slope loses nothing here.
  EXPECT_EQ(mapped[31], 0);
}

TEST(LutKernels, ShortTableGivesZeroPastIndex31InGroupsAndRemainder) {
  int16_t table[32];
  // Entries start at 1000, so a 0 in the output can only come from a code past the table, not from
  // an entry.
  for (int j = 0; j < 32; ++j) table[j] = static_cast<int16_t>(1000 + j);
  const uint8_t src[11] = {31, 32, 255, 0, 100, 5, 40, 31, 200, 1, 64};
  int16_t dst[11];
  lut32S16(src, 11, table, dst);
  const int16_t expected[11] = {1031, 0, 0, 1000, 0, 1005, 0, 1031, 0, 1001, 0};
  EXPECT_TRUE(std::equal(dst, dst + 11, expected));
}

// Every code of every group and of the remainder, in place too; codes 31, 32 and 255 sit at the
// edges of the two shuffles and of the clamp.
TEST(LutKernels, Table33MatchesItsDefinitionAtEveryLength) {
  std::mt19937 rng(33);
  uint8_t table[33];
  for (auto& v : table) v = static_cast<uint8_t>(rng());
  const std::vector<int> lengths = test::kernelLengths();
  for (int n : lengths) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> src(static_cast<size_t>(n) + 16);
    // One byte in five spans the full range; the others stay below 40, which keeps most codes on
    // real entries and close to the limit at 32.
    for (size_t i = 0; i < src.size(); ++i) {
      src[i] = static_cast<uint8_t>(i % 5 == 0 ? rng() : rng() % 40);
    }
    const uint8_t edges[] = {0, 15, 16, 31, 32, 33, 128, 255};
    // The edge codes are laid backwards from the end of the row, so their positions shift with n.
    // Rows shorter than eight get only the first n of them.
    for (int i = 0; i < n && i < 8; ++i) src[static_cast<size_t>(n - 1 - i)] = edges[i];
    std::vector<uint8_t> expected(src.size(), kSentinel), got(src.size(), kSentinel);
    // The last entry, 32, also answers each code above it.
    for (int i = 0; i < n; ++i) expected[i] = table[std::min<int>(src[i], 32)];
    lut33U8(src.data(), n, table, got.data());
    ASSERT_EQ(got, expected);
    std::vector<uint8_t> inPlace(src);
    lut33U8(inPlace.data(), n, table, inPlace.data());
    ASSERT_TRUE(std::equal(inPlace.begin(), inPlace.begin() + n, expected.begin()));
    ASSERT_TRUE(std::equal(inPlace.begin() + n, inPlace.end(), src.begin() + n));
  }
}

TEST(LutKernels, ThresholdMaskEdgesAndNegativeCount) {
  uint8_t src[40], dst[40];
  // Mixes zeros with values from 217 to 254.
  for (int i = 0; i < 40; ++i) src[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : 255 - i);
  // No byte exceeds 255, so the mask must be entirely 0.
  thresholdMaskU8(src, 40, 255, dst);
  EXPECT_TRUE(std::all_of(dst, dst + 40, [](uint8_t v) { return v == 0; }));
  thresholdMaskU8(src, 40, 0, dst);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(dst[i], src[i] != 0 ? 255 : 0) << i;
  std::fill(dst, dst + 40, kSentinel);
  // A negative count must behave as an empty row and leave dst alone.
  thresholdMaskU8(src, -17, 0, dst);
  EXPECT_TRUE(std::all_of(dst, dst + 40, [](uint8_t v) { return v == kSentinel; }));
}

}  // namespace
}  // namespace kvrn
