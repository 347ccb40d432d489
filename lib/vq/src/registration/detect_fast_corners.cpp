#include "registration/detect_fast_corners.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/neon.h"

namespace kvrn {
namespace {

constexpr int kCircle = 16;
constexpr int kArc = 9;
constexpr int kGroup = 16;

// Circle positions in cyclic order; k and k + 8 are opposite.
constexpr int kCircleDx[kCircle] = {0, 1, 2, 3, 3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1};
constexpr int kCircleDy[kCircle] = {3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1, 0, 1, 2, 3};

void circleOffsets(ptrdiff_t stride, ptrdiff_t (&offsets)[kCircle]) {
  for (int k = 0; k < kCircle; ++k) {
    offsets[k] = kCircleDy[k] * stride + kCircleDx[k];
  }
}

// Mask 0 for pixels where every opposite pair has a pixel outside [p - t, p + t] (saturated):
// any 9-pixel arc holds one pixel of each pair, so no corner is rejected.
void fastPretest(const uint8_t* p, const ptrdiff_t (&offsets)[kCircle], uint8_t t, uint8_t* mask,
                 int groups) {
  const uint8x16_t tv = vdupq_n_u8(t);
  for (int g = 0; g < groups; ++g, p += kGroup, mask += kGroup) {
    const uint8x16_t centre = vld1q_u8(p);
    const uint8x16_t lo = vqsubq_u8(centre, tv);
    const uint8x16_t hi = vqaddq_u8(centre, tv);
    uint8x16_t passes = vdupq_n_u8(0xFF);
    for (int k = 0; k < kCircle / 2; ++k) {
      const uint8x16_t a = vld1q_u8(p + offsets[k]);
      const uint8x16_t b = vld1q_u8(p + offsets[k + 8]);
      const uint8x16_t outside =
          vorrq_u8(vcltq_u8(vminq_u8(a, b), lo), vcgtq_u8(vmaxq_u8(a, b), hi));
      passes = vandq_u8(passes, outside);
    }
    vst1q_u8(mask, vmvnq_u8(passes));
  }
}

void fastPretestScalar(const uint8_t* p, const ptrdiff_t (&offsets)[kCircle], uint8_t t,
                       uint8_t* mask, int pixels) {
  for (int i = 0; i < pixels; ++i, ++p) {
    const int lo = std::max(*p - t, 0);
    const int hi = std::min(*p + t, 255);
    bool candidate = true;
    for (int k = 0; k < kCircle / 2 && candidate; ++k) {
      const int a = p[offsets[k]];
      const int b = p[offsets[k + 8]];
      candidate = std::min(a, b) < lo || std::max(a, b) > hi;
    }
    mask[i] = candidate ? 0x00 : 0xFF;
  }
}

bool hasArc(uint32_t bits) {
  uint32_t run = bits | (bits << kCircle);  // the circle twice, so arcs may wrap
  uint32_t all = run;
  for (int s = 1; s < kArc; ++s) {
    all &= run >> s;
  }
  return all != 0;
}

// The exact segment test, unsaturated: t is at most 255, and from 255 on nothing can pass.
bool isFastCorner9(const uint8_t* p, int t, const ptrdiff_t (&offsets)[kCircle]) {
  const int brighter = *p + t;
  const int darker = *p - t;
  uint32_t bright = 0;
  uint32_t dark = 0;
  for (int k = 0; k < kCircle; ++k) {
    const int v = p[offsets[k]];
    bright |= static_cast<uint32_t>(v > brighter) << k;
    dark |= static_cast<uint32_t>(v < darker) << k;
  }
  return hasArc(bright) || hasArc(dark);
}

uint8_t horizontalMax(uint8x16_t v) {
  uint8x8_t m = vpmax_u8(vget_low_u8(v), vget_high_u8(v));
  m = vpmax_u8(m, m);
  m = vpmax_u8(m, m);
  m = vpmax_u8(m, m);
  return vget_lane_u8(m, 0);
}

uint8_t horizontalMin(uint8x16_t v) {
  uint8x8_t m = vpmin_u8(vget_low_u8(v), vget_high_u8(v));
  m = vpmin_u8(m, m);
  m = vpmin_u8(m, m);
  m = vpmin_u8(m, m);
  return vget_lane_u8(m, 0);
}

// Folds in the circle rotated by s: lane i then covers positions i .. i + s (mod 16).
template <int s>
inline void extendArcs(uint8x16_t circle, uint8x16_t& lo, uint8x16_t& hi) {
  const uint8x16_t rotated = vextq_u8(circle, circle, s);
  lo = vminq_u8(lo, rotated);
  hi = vmaxq_u8(hi, rotated);
}

// Largest arc minimum A and smallest arc maximum B over the 16 arcs of 9:
// score = max(A - p - 1, p - B - 1), negative when the pixel is no corner at all.
int32_t fastCornerScore(const uint8_t* p, const ptrdiff_t (&offsets)[kCircle]) {
  uint8_t values[kCircle];
  for (int k = 0; k < kCircle; ++k) {
    values[k] = p[offsets[k]];
  }
  const uint8x16_t c = vld1q_u8(values);
  uint8x16_t lo = c;
  uint8x16_t hi = c;
  extendArcs<1>(c, lo, hi);
  extendArcs<2>(c, lo, hi);
  extendArcs<3>(c, lo, hi);
  extendArcs<4>(c, lo, hi);
  extendArcs<5>(c, lo, hi);
  extendArcs<6>(c, lo, hi);
  extendArcs<7>(c, lo, hi);
  extendArcs<8>(c, lo, hi);
  const int a = horizontalMax(lo);
  const int b = horizontalMin(hi);
  return std::max(a - *p - 1, *p - b - 1);
}

uint32_t scanFastCorners(const uint8_t* image, uint32_t width, uint32_t height, uint32_t stride,
                         uint32_t threshold, uint32_t border, uint32_t* corners,
                         uint32_t maxCorners) {
  if (stride == 0) {
    stride = width;
  }
  const uint64_t m = std::max<uint32_t>(border, 3);
  if (width <= 2 * m || height <= 2 * m || maxCorners == 0) {
    return 0;
  }
  ptrdiff_t offsets[kCircle];
  circleOffsets(stride, offsets);
  const uint8_t t = static_cast<uint8_t>(std::min<uint32_t>(threshold, 255));
  const int columns = static_cast<int>(width - 2 * m);
  const int groups = columns / kGroup;
  const int rest = columns % kGroup;
  const int first = static_cast<int>(m);
  uint8_t mask[kFastMaxWidth];
  uint32_t count = 0;
  for (uint32_t y = first; y < height - m; ++y) {
    const uint8_t* row = image + static_cast<size_t>(y) * stride + first;
    fastPretest(row, offsets, t, mask, groups);
    // The last partial group is redone as a whole group ending at the last column, or pixel by
    // pixel when the row has no whole group, so nothing right of the image is read.
    if (rest != 0 && groups != 0) {
      fastPretest(row + columns - kGroup, offsets, t, mask + columns - kGroup, 1);
    } else if (rest != 0) {
      fastPretestScalar(row, offsets, t, mask, rest);
    }
    auto test = [&](int i) {
      if (mask[i] == 0 && isFastCorner9(row + i, t, offsets)) {
        corners[2 * count] = static_cast<uint32_t>(first + i);
        corners[2 * count + 1] = y;
        ++count;
      }
      return count == maxCorners;
    };
    int i = 0;
    for (; i + 4 <= columns; i += 4) {
      uint32_t word;
      std::memcpy(&word, mask + i, sizeof(word));
      if (word == 0xFFFFFFFFu) {
        continue;
      }
      for (int j = i; j < i + 4; ++j) {
        if (test(j)) {
          return count;
        }
      }
    }
    for (; i < columns; ++i) {
      if (test(i)) {
        return count;
      }
    }
  }
  return count;
}

void scoreFastCorners(const uint8_t* image, uint32_t width, uint32_t count,
                      const uint32_t* corners, int32_t* scores, uint32_t stride) {
  if (stride == 0) {
    stride = width;
  }
  ptrdiff_t offsets[kCircle];
  circleOffsets(stride, offsets);
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* p = image + static_cast<size_t>(corners[2 * k + 1]) * stride + corners[2 * k];
    scores[k] = fastCornerScore(p, offsets);
  }
}

}  // namespace

void detectFastCorners(const uint8_t* image, uint32_t width, uint32_t height, uint32_t stride,
                       uint32_t threshold, uint32_t border, uint32_t* corners, int32_t* scores,
                       uint32_t maxCorners, uint32_t* count) {
  if (image == nullptr || corners == nullptr || scores == nullptr || count == nullptr ||
      (stride != 0 && stride < width) || width > kFastMaxWidth) {
    return;
  }
  *count = scanFastCorners(image, width, height, stride, threshold, border, corners, maxCorners);
  scoreFastCorners(image, width, *count, corners, scores, stride);
}

}  // namespace kvrn
