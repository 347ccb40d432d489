#include "enhance/pipeline/blended_curve_rows.h"

#include "enhance/pipeline/work_buffers.h"

namespace kvrn {
namespace {

constexpr int kKnots = 32;
// A Q5 gain is a signed byte: 127 is the largest, anything above would read as negative.
constexpr float kMaxRatioQ5 = 127.0f;

// A knot's rise over its seven steps scaled to eight (73 = 512 / 7 rounded), in integers.
int8_t knotSlope(int rise) {
  const int s = (rise * 73) >> 6;
  return static_cast<int8_t>(s < -128 ? -128 : (s > 127 ? 127 : s));
}

uint8_t ratioQ5(int level, float code) {
  const float r = static_cast<float>(level) / code * 32.0f;
  if (r > kMaxRatioQ5) return static_cast<uint8_t>(kMaxRatioQ5);
  if (r < 0.0f) return 0;
  return static_cast<uint8_t>(r);
}

}  // namespace

void buildBlendedCurveRows(const uint8_t* a, const uint8_t* b, uint8_t* curveTable,
                           uint8_t* ratioTable) {
  for (int w = 0; w < 256; ++w) {
    uint8_t* row = curveTable + w * kKnotRowBytes;
    uint8_t* ratioRow = ratioTable ? ratioTable + w * kKnotRowBytes : nullptr;
    for (int k = 0; k < kKnots; ++k) {
      const int v = (w * a[8 * k] + (255 - w) * b[8 * k]) >> 8;
      const int e = (w * a[8 * k + 7] + (255 - w) * b[8 * k + 7]) >> 8;
      row[k] = static_cast<uint8_t>(v);
      row[kKnots + k] = static_cast<uint8_t>(knotSlope(e - v));
      if (ratioRow == nullptr) continue;
      // Entry i of a curve stands for the input i + 0.5.
      const uint8_t rv = ratioQ5(v, 8.0f * k + 0.5f);
      const uint8_t re = ratioQ5(e, 8.0f * k + 7.5f);
      // The ratio at code 0 is never wanted: knot 0 takes the one at its end throughout.
      ratioRow[k] = k == 0 ? re : rv;
      ratioRow[kKnots + k] = k == 0 ? 0 : static_cast<uint8_t>(knotSlope(re - rv));
    }
  }
}

}  // namespace kvrn
