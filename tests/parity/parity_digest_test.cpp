// Digests of kernel and export outputs on fixed generated inputs. The expected values are the
// ARM build's; the x86 build must give the same bytes. A new row starts with expected 0: the
// failure message prints the digest to check in (taken from the ARM run, see README).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "common/box_kernels.h"
#include "registration/fit_homography.h"
#include "registration/homography_inliers.h"
#include "support/digest.h"

namespace kvrn {
namespace {

using test::Digest;
using test::PortableRandom;
using test::randomBytes;

void integralSumSqBands(Digest& d) {
  // 45 columns: five groups of 8 plus a tail the kernel leaves alone; three four-row bands.
  constexpr int kWidth = 45, kRows = 12, kStride = 48, kOutStride = 47;
  const std::vector<uint8_t> src = randomBytes(11, kStride * kRows);
  std::vector<int32_t> sum(kOutStride * kRows, 0x5a5a5a5a);
  std::vector<uint32_t> sq(kOutStride * kRows, 0xa5a5a5a5u);
  std::vector<int32_t> colSum(kWidth, 0);
  std::vector<uint32_t> colSq(kWidth, 0);
  for (int band = 0; band < kRows; band += 4) {
    integralSumSq(src.data() + band * kStride, kWidth, kStride, sum.data() + band * kOutStride,
                  sq.data() + band * kOutStride, kOutStride, kOutStride, colSum.data(),
                  colSq.data());
  }
  d.add(sum);
  d.add(sq);
  d.add(colSum);
  d.add(colSq);
}

// Point pairs related by a projective map plus noise, with a few gross outliers.
struct GeneratedPairs {
  std::vector<float> src, dst;
  std::vector<uint16_t> indices;

  GeneratedPairs(uint64_t seed, int count, float scale) {
    PortableRandom random(seed);
    const float h[9] = {1.02f, 0.03f, 12.5f, -0.02f, 0.98f, -7.25f, 1.5e-5f, -2.0e-5f, 1.0f};
    for (int k = 0; k < count; ++k) {
      const float x = random.uniform(0.0f, scale), y = random.uniform(0.0f, scale);
      const float w = h[6] * x + h[7] * y + h[8];
      float u = (h[0] * x + h[1] * y + h[2]) / w + random.uniform(-0.5f, 0.5f);
      float v = (h[3] * x + h[4] * y + h[5]) / w + random.uniform(-0.5f, 0.5f);
      if (random.below(8) == 0) {
        u += random.uniform(-40.0f, 40.0f);
        v += random.uniform(-40.0f, 40.0f);
      }
      src.insert(src.end(), {x, y});
      dst.insert(dst.end(), {u, v});
      indices.push_back(static_cast<uint16_t>(k));
    }
  }
  PointPairSet set() const {
    PointPairSet s;
    s.srcPoints = src.data();
    s.dstPoints = dst.data();
    s.pairCount = static_cast<uint32_t>(indices.size());
    s.indices = indices.data();
    s.indexCount = static_cast<uint32_t>(indices.size());
    return s;
  }
};

void homographyFits(Digest& d) {
  // 37 pairs: nine groups of four lanes and a remainder; then a range that needs the fall-back.
  for (const float scale : {640.0f, 4.0e5f}) {
    const GeneratedPairs pairs(21, 37, scale);
    float h[9];
    fitHomography(pairs.set(), h);
    d.add(h, sizeof(h));
    fitHomographyDouble(pairs.set(), h);
    d.add(h, sizeof(h));
  }
}

void homographyInliers(Digest& d) {
  const GeneratedPairs pairs(31, 53, 1280.0f);
  float h[9];
  fitHomography(pairs.set(), h);
  for (const float threshold : {0.25f, 4.0f, 400.0f}) {
    std::vector<uint16_t> inliers(pairs.indices.size(), 0xffff);
    int32_t count = -1;
    const int32_t all = collectHomographyInliers(pairs.set(), h, threshold, inliers.data(), &count);
    d.addValue(all);
    d.addValue(count);
    d.add(inliers);
  }
}

struct ParityCase {
  const char* name;
  void (*produce)(Digest&);
  uint64_t expected;
};

const ParityCase kCases[] = {
    {"IntegralSumSq", integralSumSqBands, 0xf4a9fd27303ff7cfull},
    {"FitHomography", homographyFits, 0x594c80cba9eda1a5ull},
    {"HomographyInliers", homographyInliers, 0xf7c30d59b7f709a6ull},
};

// Names the row in test listings instead of dumping its bytes (which hold addresses).
void PrintTo(const ParityCase& c, std::ostream* os) { *os << c.name; }

class ParityDigest : public ::testing::TestWithParam<ParityCase> {};

TEST_P(ParityDigest, MatchesCheckedInDigest) {
  Digest d;
  GetParam().produce(d);
  char actual[32];
  std::snprintf(actual, sizeof(actual), "0x%016" PRIx64, d.value());
  EXPECT_EQ(d.value(), GetParam().expected) << GetParam().name << " digest " << actual;
}

INSTANTIATE_TEST_SUITE_P(Outputs, ParityDigest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ParityCase>& info) {
                           return std::string(info.param.name);
                         });

// Reference values of both building blocks, so that a broken generator or digest cannot make
// every row agree by accident.
TEST(ParityHelpers, GeneratorAndDigestGiveTheirPublishedValues) {
  PortableRandom random(0);
  EXPECT_EQ(random.next(), 0xe220a8397b1dcdafull);
  EXPECT_EQ(random.next(), 0x6e789e6aa1b965f4ull);
  Digest d;
  d.add("a", 1);
  EXPECT_EQ(d.value(), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(Digest().value(), 0xcbf29ce484222325ull);
}

}  // namespace
}  // namespace kvrn
