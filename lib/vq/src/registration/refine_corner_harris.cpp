#include "registration/refine_corner_harris.h"

#include <cstddef>

#include "platform/neon.h"

namespace kvrn {
namespace {

constexpr int kGrid = 9;     // gradient products around the point
constexpr int kSpots = 5;    // responses around the point
constexpr int kReach = 5;    // pixels read on each side of the point

struct Products {
  int16_t xx[kGrid][kGrid];
  int16_t yy[kGrid][kGrid];
  int16_t xy[kGrid][kGrid];
};

// Central differences halved with an arithmetic shift (-255 gives -128), so every product fits
// 16 bits. Eight columns per vector step, the ninth on its own.
void gradientProducts(const uint8_t* centre, ptrdiff_t stride, Products& g) {
  for (int i = 0; i < kGrid; ++i) {
    const uint8_t* row = centre + (i - 4) * stride - 4;  // grid column 0
    const int16x8_t ix = vshrq_n_s16(
        vreinterpretq_s16_u16(vsubl_u8(vld1_u8(row - 1), vld1_u8(row + 1))), 1);
    const int16x8_t iy = vshrq_n_s16(
        vreinterpretq_s16_u16(vsubl_u8(vld1_u8(row - stride), vld1_u8(row + stride))), 1);
    vst1q_s16(g.xx[i], vmulq_s16(ix, ix));
    vst1q_s16(g.yy[i], vmulq_s16(iy, iy));
    vst1q_s16(g.xy[i], vmulq_s16(ix, iy));
    const int last = kGrid - 1;
    const int dx = (row[last - 1] - row[last + 1]) >> 1;
    const int dy = (row[last - stride] - row[last + stride]) >> 1;
    g.xx[i][last] = static_cast<int16_t>(dx * dx);
    g.yy[i][last] = static_cast<int16_t>(dy * dy);
    g.xy[i][last] = static_cast<int16_t>(dx * dy);
  }
}

inline int32_t binomial(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  return a + 4 * b + 6 * c + 4 * d + e;
}

// Vertical pass over the 9 columns, then horizontal, at the 5 x 5 positions; exact sums.
void smooth(const int16_t (&p)[kGrid][kGrid], int32_t (&out)[kSpots][kSpots]) {
  for (int r = 0; r < kSpots; ++r) {
    int32_t column[kGrid];
    for (int c = 0; c < kGrid; ++c) {
      column[c] = binomial(p[r][c], p[r + 1][c], p[r + 2][c], p[r + 3][c], p[r + 4][c]);
    }
    for (int c = 0; c < kSpots; ++c) {
      out[r][c] = binomial(column[c], column[c + 1], column[c + 2], column[c + 3], column[c + 4]);
    }
  }
}

}  // namespace

int refineCornerHarris(const uint8_t* image, uint32_t width, uint32_t height, uint32_t stride,
                       uint32_t x, uint32_t y, int32_t* outX, uint32_t* outY,
                       int32_t* outResponse) {
  if (image == nullptr || width == 0 || height == 0 || (stride != 0 && stride < width) ||
      outX == nullptr || outY == nullptr || outResponse == nullptr) {
    return 0;
  }
  if (stride == 0) {
    stride = width;
  }
  // The window must lie inside the image's width, not merely inside the row stride: padding is
  // not image, and the last row of a tight buffer ends at the width.
  if (x < kReach || y < kReach || uint64_t{x} + kReach + 1 > width ||
      uint64_t{y} + kReach + 1 > height) {
    return 0;
  }

  Products g;
  gradientProducts(image + static_cast<size_t>(y) * stride + x, stride, g);
  int32_t sxx[kSpots][kSpots], syy[kSpots][kSpots], sxy[kSpots][kSpots];
  smooth(g.xx, sxx);
  smooth(g.yy, syy);
  smooth(g.xy, sxy);

  int32_t best = -1;
  int bestDx = 0;
  int bestDy = 0;
  for (int r = 0; r < kSpots; ++r) {
    for (int c = 0; c < kSpots; ++c) {
      const int32_t a = sxx[r][c] >> 8;
      const int32_t b = syy[r][c] >> 8;
      const int32_t d = sxy[r][c] >> 8;
      const int32_t response = a * b - d * d - (((a + b) * (a + b)) >> 4);
      if (response > best) {
        best = response;
        bestDx = c - 2;
        bestDy = r - 2;
      }
    }
  }
  if (best < 0) {
    return 0;
  }
  *outX = static_cast<int32_t>(x) + bestDx;
  *outY = static_cast<uint32_t>(static_cast<int64_t>(y) + bestDy);
  *outResponse = best;
  return 1;
}

}  // namespace kvrn
