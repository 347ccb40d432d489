// Digests of the burst merge's outputs on fixed generated inputs (see parity_case.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "fusion/burst/compute_ghost_weights.h"
#include "fusion/burst/merge_frames.h"
#include "fusion/burst/merge_noise_map.h"
#include "fusion/burst/merge_row_kernels.h"
#include "fusion/burst/prepare_burst.h"
#include "parity/parity_case.h"
#include "support/digest.h"

namespace kvrn {
namespace {

using test::Digest;
using test::ParityDigest;
using test::addImage;
using test::PortableRandom;

// The generator is read in strict row order, one draw per byte, so a two-channel image takes two
// draws per pixel. The bound hi is exclusive; the default 256 covers the whole byte range.
cv::Mat randomImage(PortableRandom& random, int rows, int cols, int type, uint32_t hi = 256) {
  cv::Mat m(rows, cols, type);
  for (int y = 0; y < rows; ++y) {
    for (size_t i = 0; i < m.cols * m.elemSize(); ++i) {
      m.ptr<uint8_t>(y)[i] = static_cast<uint8_t>(random.below(hi));
    }
  }
  return m;
}

// A smooth ramp with noise: frames that mostly agree, so the ghost maps hold both values.
cv::Mat noisyRamp(PortableRandom& random, int rows, int cols, int type) {
  // Values run from 90 to 161 (90 + 63 + 8), so the cast cannot wrap. At y = 60, i = 10 the ramp
  // gives 70 % 64 = 6, hence 96 to 104 with the noise.
  cv::Mat m(rows, cols, type);
  for (int y = 0; y < rows; ++y) {
    for (size_t i = 0; i < m.cols * m.elemSize(); ++i) {
      m.ptr<uint8_t>(y)[i] =
          static_cast<uint8_t>(90 + (y + static_cast<int>(i)) % 64 + random.below(9));
    }
  }
  return m;
}


void mergeKernels(Digest& d) {
  PortableRandom random(71);
  constexpr int kLength = 37;
  int16_t table[32];
  fillWeightSumReciprocals(table);
  for (int k : {2, 4}) {
    // The sums start at 3 instead of 0, so that overwriting and adding to them would give
    // different digests. The length 37 leaves 5 elements over after two groups of 16.
    std::vector<uint8_t> pixels(kLength), ghost(kLength), weights(kLength), sum(kLength, 3);
    std::vector<int16_t> acc(kLength), reciprocals(kLength), share(kLength);
    for (int i = 0; i < kLength; ++i) {
      pixels[i] = random.byte();
      ghost[i] = random.byte();
      acc[i] = static_cast<int16_t>(random.below(6000));
      reciprocals[i] = table[random.below(32)];
    }
    // This call has to come first: the weights it writes feed both accumulateWeightedRow and
    // weightShareRow below.
    accumulateFrameWeights(ghost.data(), kLength, weights.data(), sum.data());
    accumulateWeightedRow(pixels.data(), weights.data(), kLength, acc.data(), k);
    std::vector<uint8_t> out(kLength);
    // Reads the rows that accumulateWeightedRow has just updated, with the same k. The digest
    // takes acc as well as out, so an error in the accumulation is not hidden by the final
    // rounding.
    normalizeWeightedRow(acc.data(), kLength, reciprocals.data(), out.data(), k);
    weightShareRow(weights.data(), reciprocals.data(), kLength, share.data());
    d.add(weights);
    d.add(sum);
    d.add(acc);
    d.add(out);
    d.add(share);
  }
}

void weightedMerge(Digest& d) {
  PortableRandom random(72);
  std::vector<cv::Mat> luma, chroma, weights;
  for (int f = 0; f < 4; ++f) {
    // Sizes that do not divide evenly: 13 luma rows over 6 chroma rows leave one without a
    // partner, and the 4 x 6 weights cover 13 x 22 luma only by rounding 3.25 and 5.5 up.
    luma.push_back(randomImage(random, 13, 22, CV_8UC1));
    chroma.push_back(randomImage(random, 6, 11, CV_8UC2));
    weights.push_back(f == 0 ? cv::Mat::zeros(4, 6, CV_8UC1) : randomImage(random, 4, 6, CV_8UC1));
  }
  cv::Mat outY, outUV, map;
  mergeFrames(luma, chroma, weights, outY, outUV);
  computeMergeNoiseMap(weights, map);
  addImage(d, outY);
  addImage(d, outUV);
  addImage(d, map);
}

void ghostMaps(Digest& d) {
  PortableRandom random(73);
  std::vector<cv::Mat> frames;
  for (int f = 0; f < 4; ++f) frames.push_back(noisyRamp(random, 60, 70, CV_8UC1));
  // The patch is at least 69 levels above the ramp's maximum of 161, while the other pixels differ
  // between frames by 8 at most.
  frames[3](cv::Rect(20, 20, 15, 15)).setTo(230);
  std::vector<cv::Mat> maps;
  // Boxes of 3, 7 and 3 on the 70-pixel side.
  computeGhostWeights(frames, 1, maps, 12.0f, 2.0f, 0.05f, 10.0f, 1, 0.05f, true, true, 1.3f);
  for (const cv::Mat& m : maps) addImage(d, m);
}

void preparedBurst(Digest& d) {
  PortableRandom random(74);
  std::vector<cv::Mat> mono, y, uv;
  for (int f = 0; f < 3; ++f) {
    mono.push_back(noisyRamp(random, 96, 128, CV_8UC1));
    y.push_back(noisyRamp(random, 96, 128, CV_8UC1));
    uv.push_back(noisyRamp(random, 48, 64, CV_8UC2));
  }
  // The middle rectangle starts off the origin, at an odd row, yet still ends at the frame's edge:
  // 2 + 126 = 128 and 1 + 95 = 96.
  const std::vector<cv::Rect> rects = {{0, 0, 128, 96}, {2, 1, 126, 95}, {0, 0, 128, 96}};
  cv::Mat mergedMono, mergedY, mergedUV, monoMap, colourMap;
  float monoNoise = 0.0f, colourNoise = 0.0f;
  prepareBurst(mono, rects, y, uv, rects, {5.0f, 5.0f, 4.8f}, {true, true, true}, mergedMono,
               mergedY, mergedUV, monoMap, colourMap, monoNoise, colourNoise, EngineSettings{});
  for (const cv::Mat* m : {&mergedMono, &mergedY, &mergedUV, &monoMap, &colourMap}) addImage(d, *m);
  d.addValue(monoNoise);
  d.addValue(colourNoise);
}

const test::ParityCase kMergeCases[] = {
    {"MergeKernels", mergeKernels, 0x618910eb0fefdd94ull},
    {"WeightedMerge", weightedMerge, 0x08dc21b6689278a1ull},
    {"GhostMaps", ghostMaps, 0x0c0a1e3975d5f9bdull},
    {"PreparedBurst", preparedBurst, 0x27852644d16494b4ull},
};

// Only adds rows: the test body is the TEST_P on the same fixture in parity_digest_test.cpp, which
// must be linked into the same binary for these rows to run.
INSTANTIATE_TEST_SUITE_P(Merge, ParityDigest, ::testing::ValuesIn(kMergeCases),
                         test::parityCaseName);

}  // namespace
}  // namespace kvrn
