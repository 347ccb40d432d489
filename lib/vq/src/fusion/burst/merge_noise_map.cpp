#include "fusion/burst/merge_noise_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/lut_kernels.h"
#include "common/row_arith.h"
#include "fusion/burst/merge_frames.h"
#include "fusion/burst/merge_row_kernels.h"

namespace kvrn {

namespace {

// T[j] = 256 / (sqrt(j / 256) x sqrt(N)), j the Q7 sum of squared Q15 weight shares.
void fillNoiseTable(int frames, uint8_t table[256]) {
  table[0] = 0;
  const float rootFrames = std::sqrt(static_cast<float>(frames));
  for (int j = 1; j < 256; ++j) {
    const float q = static_cast<float>(std::sqrt(j * 0.00390625));
    const float v = static_cast<float>((1.0 / q) / rootFrames);
    const float scaled = std::nearbyint(v * 256.0f);
    table[j] = static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, scaled)));
  }
}

}  // namespace

void computeMergeNoiseMap(const std::vector<cv::Mat>& weights, cv::Mat& out) {
  const size_t n = std::min(weights.size(), static_cast<size_t>(kMaxMergeFrames));
  bool usable = n > 0;
  for (size_t f = 0; usable && f < n; ++f) {
    usable = weights[f].type() == CV_8UC1 && weights[f].size() == weights[0].size();
  }
  if (!usable) {
    out.release();
    return;
  }
  const int rows = weights[0].rows;
  const int cols = weights[0].cols;
  uint8_t table[256];
  fillNoiseTable(static_cast<int>(n), table);
  int16_t reciprocals[32];
  fillWeightSumReciprocals(reciprocals);

  out.create(rows, cols, CV_8UC1);
  const size_t width = static_cast<size_t>(std::max(cols, 1));
  std::vector<uint8_t> frameWeights(n * width);
  std::vector<uint8_t> sum(width);
  std::vector<int16_t> reciprocal(width);
  std::vector<int16_t> share(width);
  std::vector<int16_t> squares(width);
  std::vector<int16_t> squareSum(width);
  for (int y = 0; y < rows; ++y) {
    std::fill(sum.begin(), sum.end(), uint8_t{0});
    for (size_t f = 0; f < n; ++f) {
      accumulateFrameWeights(weights[f].ptr<uint8_t>(y), cols, &frameWeights[f * width],
                             sum.data());
    }
    lut32S16(sum.data(), cols, reciprocals, reciprocal.data());
    std::fill(squareSum.begin(), squareSum.end(), int16_t{0});
    for (size_t f = 0; f < n; ++f) {
      weightShareRow(&frameWeights[f * width], reciprocal.data(), cols, share.data());
      multiplyQ15Saturate(share.data(), share.data(), cols, squares.data());
      addRowsS16Sat(squareSum.data(), squares.data(), cols, squareSum.data());
    }
    uint8_t* dst = out.ptr<uint8_t>(y);
    for (int x = 0; x < cols; ++x) {
      const int index = (squareSum[x] + 64) >> 7;
      dst[x] = table[std::min(255, std::max(0, index))];
    }
  }
}

}  // namespace kvrn
