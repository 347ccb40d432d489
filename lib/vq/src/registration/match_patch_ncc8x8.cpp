#include "registration/match_patch_ncc8x8.h"

#include <cmath>
#include <cstddef>

#include "common/box_kernels.h"
#include "platform/neon.h"

namespace kvrn {
namespace {

constexpr int kPatch = 8;
constexpr int kMaxRadius = 5;
constexpr int kMaxOffsets = 2 * kMaxRadius + 1;
constexpr int kMaxIntegral = 19;  // 2e + 1 with e = r + 4 at the largest radius that is searched
constexpr int kBand = 4;          // rows per integralSumSq call
constexpr int kKernelGroup = 8;   // columns per integralSumSq group
constexpr int16_t kFlat = -127;

struct Integrals {
  int32_t sum[kMaxIntegral * kMaxIntegral];
  uint32_t sq[kMaxIntegral * kMaxIntegral];
  int stride;  // entries per row: region width + 1
};

// Zero-bordered integral images of the w x h region at (x0, y0): whole bands of four rows and
// whole groups of eight columns from the kernel, the rest completed here by the same definition.
void buildIntegralImages(const uint8_t* image, ptrdiff_t imageStride, int x0, int y0, int w,
                         int h, Integrals& in) {
  const int s = w + 1;
  in.stride = s;
  int32_t colSum[kMaxIntegral] = {};
  uint32_t colSq[kMaxIntegral] = {};
  for (int j = 0; j <= w; ++j) {
    in.sum[j] = 0;
    in.sq[j] = 0;
  }
  const int kernelColumns = w / kKernelGroup * kKernelGroup;
  const int bandRows = h / kBand * kBand;
  for (int i0 = 0; i0 < bandRows; i0 += kBand) {
    const uint8_t* src = image + (y0 + i0) * imageStride + x0;
    for (int r = 1; r <= kBand; ++r) {
      in.sum[(i0 + r) * s] = 0;
      in.sq[(i0 + r) * s] = 0;
    }
    integralSumSq(src, w, imageStride, &in.sum[(i0 + 1) * s + 1], &in.sq[(i0 + 1) * s + 1], s,
                  s, colSum, colSq);
    for (int r = 1; r <= kBand; ++r) {
      const int i = i0 + r;
      const uint8_t* pixels = src + (r - 1) * imageStride;
      int32_t runSum = in.sum[i * s + kernelColumns] - in.sum[(i - 1) * s + kernelColumns];
      uint32_t runSq = in.sq[i * s + kernelColumns] - in.sq[(i - 1) * s + kernelColumns];
      for (int j = kernelColumns + 1; j <= w; ++j) {
        const uint32_t v = pixels[j - 1];
        runSum += static_cast<int32_t>(v);
        runSq += v * v;
        in.sum[i * s + j] = in.sum[(i - 1) * s + j] + runSum;
        in.sq[i * s + j] = in.sq[(i - 1) * s + j] + runSq;
      }
    }
  }
  for (int i = bandRows + 1; i <= h; ++i) {
    const uint8_t* pixels = image + (y0 + i - 1) * imageStride + x0;
    in.sum[i * s] = 0;
    in.sq[i * s] = 0;
    int32_t runSum = 0;
    uint32_t runSq = 0;
    for (int j = 1; j <= w; ++j) {
      const uint32_t v = pixels[j - 1];
      runSum += static_cast<int32_t>(v);
      runSq += v * v;
      in.sum[i * s + j] = in.sum[(i - 1) * s + j] + runSum;
      in.sq[i * s + j] = in.sq[(i - 1) * s + j] + runSq;
    }
  }
}

// Sum and sum of squares of the 8x8 block whose top-left integral corner is (row, column).
void boxSums8x8(const Integrals& in, int column, int row, uint32_t& sum, uint32_t& sq) {
  const int a = row * in.stride + column;
  const int b = (row + kPatch) * in.stride + column;
  sum = static_cast<uint32_t>(in.sum[a] + in.sum[b + kPatch] - in.sum[a + kPatch] - in.sum[b]);
  sq = in.sq[a] + in.sq[b + kPatch] - in.sq[a + kPatch] - in.sq[b];
}

uint32_t horizontalSum(uint32x4_t v) {
  const uint64x2_t pairs = vpaddlq_u32(v);
  return static_cast<uint32_t>(vgetq_lane_u64(pairs, 0) + vgetq_lane_u64(pairs, 1));
}

void patchSums8x8(const uint8_t* patch, uint16_t& sum, uint32_t& sq) {
  uint16x8_t sums = vdupq_n_u16(0);
  uint32x4_t squares = vdupq_n_u32(0);
  for (int i = 0; i < kPatch; ++i) {
    const uint8x8_t row = vld1_u8(patch + i * kPatch);
    sums = vaddw_u8(sums, row);
    squares = vpadalq_u16(squares, vmull_u8(row, row));
  }
  sum = static_cast<uint16_t>(horizontalSum(vpaddlq_u16(sums)));
  sq = horizontalSum(squares);
}

// Dot products of the patch with the blocks of `count` consecutive offsets of one row; the first
// block's top-left pixel is `first`. Each product is exact in 16 bits, widened before summing.
void crossCorrelateRow8x8(const uint8_t* patch, const uint8_t* first, ptrdiff_t stride,
                          int count, uint32_t* out) {
  uint8x8_t p[kPatch];
  for (int i = 0; i < kPatch; ++i) {
    p[i] = vld1_u8(patch + i * kPatch);
  }
  for (int o = 0; o < count; ++o) {
    uint32x4_t acc = vdupq_n_u32(0);
    for (int i = 0; i < kPatch; ++i) {
      acc = vpadalq_u16(acc, vmull_u8(p[i], vld1_u8(first + i * stride + o)));
    }
    out[o] = horizontalSum(acc);
  }
}

struct Search {
  Integrals in;
  int32_t cov[kMaxOffsets][kMaxOffsets];  // (dy + r, dx + r); 0 where not positive
  uint32_t varP;
};

// 64 times the variance of 64 pixels from their sum and sum of squares.
uint32_t variance64(uint32_t sum, uint32_t sq) { return sq - ((sum * sum) >> 6); }

uint32_t blockVariance(const Search& s, int column, int row) {
  uint32_t sum, sq;
  boxSums8x8(s.in, column, row, sum, sq);
  return variance64(sum, sq);
}

// Correlation of one offset times 128, rounded half away from zero; -127 when the minimum
// variance is on and the block is at or below it.
int16_t blockNccScore(const Search& s, int column, int row, int32_t minVariance) {
  const uint32_t varI = blockVariance(s, column, row);
  if (minVariance != 0 && static_cast<int64_t>(varI) <= minVariance) {
    return kFlat;
  }
  const float t = static_cast<float>(varI) * static_cast<float>(s.varP);
  const float root = static_cast<float>(std::sqrt(static_cast<double>(t)));
  const float v = static_cast<float>(s.cov[row][column]) * 128.0f / root;
  return static_cast<int16_t>(v > 0.0f ? v + 0.5f : v - 0.5f);
}

// Parabolic vertex from the scores left of, at and right of the best offset.
float parabolicOffset(int left, int centre, int right) {
  const int d = 4 * centre - 2 * (left + right);
  return d == 0 ? 0.0f : static_cast<float>(right - left) / static_cast<float>(d);
}

}  // namespace

int32_t matchPatchNcc8x8(const uint8_t* patch, const uint8_t* image, int32_t width,
                         int32_t height, uint16_t x, uint16_t y, uint16_t searchSize,
                         int32_t minVariance, uint16_t* bestX, uint16_t* bestY, int32_t* score,
                         int32_t subPixel, float* subPixelX, float* subPixelY) {
  if (patch == nullptr || image == nullptr || bestX == nullptr || bestY == nullptr ||
      score == nullptr || (subPixel != 0 && (subPixelX == nullptr || subPixelY == nullptr)) ||
      width == 0 || height == 0 || searchSize == 0) {
    return kNccBadArgument;
  }
  *bestX = 0;
  *bestY = 0;
  *score = 0;
  const int r = searchSize / 2;
  if (r > 9) {
    return kNccSearchTooLarge;
  }
  const int e = r + kPatch / 2;
  // Signed and wide: a width or height below 2e (or negative) refuses every position.
  if (x < e || x >= int64_t{width} - e || y < e || y >= int64_t{height} - e ||
      2 * e + 1 > kMaxIntegral) {
    return kNccOutsideImage;
  }

  Search s;
  buildIntegralImages(image, width, x - e, y - e, 2 * e, 2 * e, s.in);
  uint16_t sumP;
  uint32_t sqP;
  patchSums8x8(patch, sumP, sqP);
  s.varP = variance64(sumP, sqP);
  if (minVariance != 0 && static_cast<int64_t>(s.varP) < minVariance) {
    *score = kFlat;
    return kNccFlatPatch;
  }

  const int n = 2 * r + 1;
  bool found = false;
  int bestDx = 0;
  int bestDy = 0;
  float bestCov2 = 0.0f;
  float bestVar = 0.0f;
  for (int dy = -r; dy <= r; ++dy) {
    uint32_t dots[kMaxOffsets];
    const uint8_t* first = image + (y + dy - 4) * static_cast<ptrdiff_t>(width) + (x - r - 4);
    crossCorrelateRow8x8(patch, first, width, n, dots);
    for (int dx = -r; dx <= r; ++dx) {
      uint32_t sum, sq;
      boxSums8x8(s.in, dx + r, dy + r, sum, sq);
      const int32_t cov =
          static_cast<int32_t>(dots[dx + r]) - static_cast<int32_t>((sumP * sum) / 64u);
      if (cov <= 0) {
        s.cov[dy + r][dx + r] = 0;
        continue;
      }
      s.cov[dy + r][dx + r] = cov;
      const uint32_t varI = variance64(sum, sq);
      // cov^2 / varI against the best, cross-multiplied: no division, no root.
      const float cov2 = static_cast<float>(cov) * static_cast<float>(cov);
      if (!found || cov2 * bestVar > bestCov2 * static_cast<float>(varI)) {
        found = true;
        bestDx = dx;
        bestDy = dy;
        bestCov2 = cov2;
        bestVar = static_cast<float>(varI);
        *bestX = static_cast<uint16_t>(x + dx);
        *bestY = static_cast<uint16_t>(y + dy);
      }
    }
  }
  if (!found) {
    return kNccNoCorrelation;
  }

  const int column = bestDx + r;
  const int row = bestDy + r;
  const int best = blockNccScore(s, column, row, minVariance);
  *score = best;
  if (minVariance != 0 && best == kFlat) {
    return kNccFlatBlock;
  }
  if (subPixel == 0) {
    return kNccOk;
  }
  // The positive side stops at r - 2 (not r - 1): existing results depend on that bound.
  *subPixelX = 0.0f;
  *subPixelY = 0.0f;
  if (-r < bestDx && bestDx < r - 1 && s.cov[row][column - 1] > 0 && s.cov[row][column + 1] > 0) {
    *subPixelX = parabolicOffset(blockNccScore(s, column - 1, row, 0), best,
                                 blockNccScore(s, column + 1, row, 0));
  }
  if (-r < bestDy && bestDy < r - 1 && s.cov[row - 1][column] > 0 && s.cov[row + 1][column] > 0) {
    *subPixelY = parabolicOffset(blockNccScore(s, column, row - 1, 0), best,
                                 blockNccScore(s, column, row + 1, 0));
  }
  return kNccOk;
}

}  // namespace kvrn
