// Digests of the edge-aware filter's kernels and of both of its post-chain calls on fixed
// generated inputs (see parity_case.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "enhance/edge_filter/edge_aware_filter.h"
#include "enhance/edge_filter/edge_weight_kernels.h"
#include "enhance/edge_filter/lane_kernels.h"
#include "enhance/edge_filter/recursion_kernels.h"
#include "parity/parity_case.h"
#include "support/digest.h"

namespace kvrn {
namespace {

using test::Digest;
using test::ParityDigest;
using test::addImage;
using test::PortableRandom;

constexpr int kLength = 43;  // five groups of eight and a remainder

std::vector<uint8_t> bytes(PortableRandom& random, size_t n) {
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = random.byte();
  return v;
}

// One generator supplies the rows and then the 16-bit values, so adding, dropping or reordering a
// draw changes the later inputs and with them the digest.
void laneKernels(Digest& d) {
  PortableRandom random(301);
  std::vector<std::vector<uint8_t>> rows;
  const uint8_t* ptrs[8];
  // Two bytes per element: the single-byte interleave takes 43 bytes of each of the eight rows,
  // the pair interleave 43 pairs of each of four rows. Both results therefore fill 8 x 43 bytes.
  for (int k = 0; k < 8; ++k) rows.push_back(bytes(random, 2 * kLength));
  for (int k = 0; k < 8; ++k) ptrs[k] = rows[k].data();
  std::vector<uint8_t> lanes(8 * kLength), pairs(8 * kLength), out(2 * kLength);
  interleaveRows8(ptrs, kLength, lanes.data());
  interleavePairRows4(ptrs, kLength, pairs.data());
  d.add(lanes);
  d.add(pairs);
  for (int lane = 0; lane < 8; ++lane) {
    extractLane(lanes.data(), lane, kLength, out.data());
    // A single lane is 43 bytes, half of the buffer; the pair lanes below fill all 86, so there
    // the whole vector is hashed.
    d.add(out.data(), kLength);
  }
  for (int tile = 0; tile < 4; ++tile) {
    extractPairLane(pairs.data(), tile, kLength, out.data());
    d.add(out);
  }
  std::vector<int16_t> wide(kLength), any(kLength);
  widenToQ7(rows[0].data(), kLength, wide.data());
  // Arbitrary 16-bit patterns, negative ones included, so the narrowing is also pinned for values
  // that no widened byte produces.
  for (int16_t& v : any) v = static_cast<int16_t>(random.next());
  std::vector<uint8_t> narrow(kLength);
  narrowFromQ7(any.data(), kLength, narrow.data());
  d.add(wide);
  d.add(narrow);
}

void weightAndRecursionKernels(Digest& d) {
  PortableRandom random(302);
  const std::vector<uint8_t> diffs = bytes(random, kLength);
  std::vector<int16_t> guide(kLength);
  // A byte scaled by 128, at most 255 x 128 = 32640, which still fits a signed 16-bit value.
  for (int16_t& g : guide) g = static_cast<int16_t>(random.byte() * 128);
  std::vector<uint8_t> low(kLength), high(kLength), w(kLength);
  for (int guided = 0; guided < 2; ++guided) {
    // Both ends of the 16-bit range and one value between them, each run without a guide (null)
    // and with one.
    for (uint16_t e : {0, 598, 65535}) {
      edgeDistanceRow(diffs.data(), kLength, e, 37, guided ? guide.data() : nullptr, low.data(),
                      high.data());
      shiftWeights(low.data(), high.data(), kLength, w.data());
      d.add(low);
      d.add(high);
      d.add(w);
    }
  }
  std::vector<uint8_t> squares = bytes(random, kLength);
  squareWeights(squares.data(), kLength);
  d.add(squares);

  constexpr int kElements = 29;
  std::vector<int16_t> x[3];
  for (auto& row : x) {
    row.resize(8 * kElements);
    // The bound is exclusive, so values run from 0 to 32640, the same 255 x 128 ceiling as the
    // guide above.
    for (int16_t& v : row) v = static_cast<int16_t>(random.below(32641));
  }
  const std::vector<uint8_t> w0 = bytes(random, 8 * kElements), w1 = bytes(random, 8 * kElements);
  recurseLaneRowPair(x[0].data(), w0.data(), x[1].data(), w1.data(), kElements);
  // Covers 229 of the 232 elements, 28 groups of eight and 5 more. The last three are hashed too,
  // so a write past the given length would change the digest.
  recurseTowards(x[2].data(), x[0].data(), w1.data(), 8 * kElements - 3);
  for (const auto& row : x) d.add(row);
}

// Three flat regions with sharp borders: the left third at 60, the rest at 140 above and 200
// below. Noise of 20 draws 0 to 40 and subtracts 20, so values stay within 40 to 220 and the cast
// cannot wrap. Interleaved channels of a pixel share its base.
cv::Mat scene(PortableRandom& random, int rows, int cols, int type, int noise) {
  cv::Mat m(rows, cols, type);
  for (int y = 0; y < rows; ++y) {
    uint8_t* p = m.ptr<uint8_t>(y);
    for (size_t i = 0; i < m.cols * m.elemSize(); ++i) {
      const int x = static_cast<int>(i / m.elemSize());
      const int base = x < cols / 3 ? 60 : (y < rows / 2 ? 140 : 200);
      p[i] = static_cast<uint8_t>(base + static_cast<int>(random.below(2 * noise + 1)) - noise);
    }
  }
  return m;
}


// The pre-pass and the guided main pass as the post chain makes them, on an even and an odd plane.
void postChainCalls(Digest& d) {
  PortableRandom random(303);
  for (const cv::Size size : {cv::Size(160, 120), cv::Size(151, 97)}) {
    cv::Mat y = scene(random, size.height, size.width, CV_8UC1, 20);
    cv::Mat uv = scene(random, (size.height + 1) / 2, (size.width + 1) / 2, CV_8UC2, 20);
    // A quarter of the plane, rounded up: 151 x 97 gives 38 x 25.
    cv::Mat guide((size.height + 3) / 4, (size.width + 3) / 4, CV_8UC1);
    for (int r = 0; r < guide.rows; ++r)
      for (int c = 0; c < guide.cols; ++c) guide.at<uint8_t>(r, c) = random.byte();
    EdgeAwareFilter filter;
    cv::Mat edge;
    filter.apply(y, y, cv::noArray(), edge, cv::noArray(), 160 * 0.004 * 3, 8.0 * 3, 0, 0, guide,
                 3);
    // Takes the first call's result as its first input and writes luma and chroma over their own
    // sources. The first call must write to a separate image, because this one still needs the
    // unfiltered luma.
    filter.apply(edge, y, uv, y, uv, 160 * 0.006 * 3, 6.0 * 3, 80 * 0.002 * 3, 6.0 * 3, guide, 3);
    addImage(d, edge);
    addImage(d, y);
    addImage(d, uv);
  }
}

const test::ParityCase kEdgeAwareFilterCases[] = {
    {"EdgeAwareLaneKernels", laneKernels, 0xa6ba23ecba629587ull},
    {"EdgeAwareWeightAndRecursionKernels", weightAndRecursionKernels,
     0x60fe3d0dcaebf296ull},
    {"EdgeAwarePostChainCalls", postChainCalls, 0x650c1c10c9198ce7ull},
};

INSTANTIATE_TEST_SUITE_P(EdgeAwareFilter, ParityDigest,
                         ::testing::ValuesIn(kEdgeAwareFilterCases), test::parityCaseName);

}  // namespace
}  // namespace kvrn
