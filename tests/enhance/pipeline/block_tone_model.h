// Scalar models of the block tone arithmetic, written from the formulas one element at a time,
// for the kernel, driver and task tests.
#ifndef VQ_TESTS_ENHANCE_BLOCK_TONE_MODEL_H
#define VQ_TESTS_ENHANCE_BLOCK_TONE_MODEL_H

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kvrn::test {

inline int floorShift(int v, int bits) {
  return static_cast<int>(std::floor(static_cast<double>(v) / (1 << bits)));
}

// One knot row element: the low byte of (value * 8 + slope * f + 4) >> 3.
inline uint8_t knotModel(const uint8_t* knotRow, uint8_t code) {
  const int k = code / 8;
  const int slope = static_cast<int8_t>(knotRow[32 + k]);
  return static_cast<uint8_t>(floorShift(knotRow[k] * 8 + slope * (code % 8) + 4, 3) & 0xFF);
}

inline uint8_t lerpBlockModel(uint8_t a, uint8_t b, uint8_t w) {
  return static_cast<uint8_t>(b + floorShift((a - b) * w + 128, 8));
}

inline uint8_t chromaGainModel(uint8_t x, int8_t g) {
  const int scaled = floorShift((x - 128) * g + 16, 5);
  return static_cast<uint8_t>(std::clamp(scaled, -128, 127) + 128);
}

// Knot k of the curve blended from a and b by weight w: value, end and slope.
struct BlendedKnot {
  int value, end, slope;
};

inline int slopeModel(int rise) { return std::clamp(floorShift(rise * 73, 6), -128, 127); }

inline BlendedKnot blendedKnotModel(const uint8_t* a, const uint8_t* b, int w, int k) {
  const int v = (w * a[8 * k] + (255 - w) * b[8 * k]) / 256;
  const int e = (w * a[8 * k + 7] + (255 - w) * b[8 * k + 7]) / 256;
  return {v, e, slopeModel(e - v)};
}

inline int ratioModel(int level, double code) {
  const float r = static_cast<float>(level) / static_cast<float>(code) * 32.0f;
  return r >= 127.0f ? 127 : static_cast<int>(r);
}

// The blended curve, and its ratio curve, at one code.
inline uint8_t blendedCurveModel(const uint8_t* a, const uint8_t* b, int w, uint8_t code) {
  const BlendedKnot knot = blendedKnotModel(a, b, w, code / 8);
  return static_cast<uint8_t>(floorShift(knot.value * 8 + knot.slope * (code % 8) + 4, 3) & 0xFF);
}

inline uint8_t ratioCurveModel(const uint8_t* a, const uint8_t* b, int w, uint8_t code) {
  const int k = code / 8;
  const BlendedKnot knot = blendedKnotModel(a, b, w, k);
  const int re = ratioModel(knot.end, 8 * k + 7.5);
  const int value = k == 0 ? re : ratioModel(knot.value, 8 * k + 0.5);
  const int slope = k == 0 ? 0 : slopeModel(re - value);
  return static_cast<uint8_t>(floorShift(value * 8 + slope * (code % 8) + 4, 3) & 0xFF);
}

}  // namespace kvrn::test

#endif  // VQ_TESTS_ENHANCE_BLOCK_TONE_MODEL_H
