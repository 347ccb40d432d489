#include "registration/warp_nv21.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "common/planes_overlap.h"
#include "common/task_graph.h"
#include "common/truncate_to_int.h"

namespace kvrn {

namespace {

constexpr int kWarpWindow = 32;
constexpr uint8_t kChromaFill = 128;

// Scalar conversions with the saturation of the NEON ones (NaN gives 0), so that the
// single-column path agrees with the grouped one for any position.
int32_t truncToInt32(float v) { return truncateToInt(static_cast<double>(v)); }

uint32_t truncToUint32(float v) {
  if (!(v > 0.0f)) {
    return 0;
  }
  if (v >= 4294967296.0f) {
    return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(v);
}

struct RowStart {
  float c0, c1, c2;
};

RowStart rowStart(const float h[9], unsigned y) {
  const float fy = static_cast<float>(y);
  const float p1 = h[1] * fy, p4 = h[4] * fy, p7 = h[7] * fy;
  return {p1 + h[2], p4 + h[5], p7 + h[8]};
}

// A source extent below 1 (or a missing plane) leaves no position inside.
uint32_t limitOf(int extent, int minus) {
  return extent > minus ? static_cast<uint32_t>(extent - minus) : 0u;
}

uint8_t blendLuma(const uint8_t* src, ptrdiff_t stride, uint32_t ix, uint32_t iy, uint32_t fx,
                  uint32_t fy) {
  const uint8_t* p = src + static_cast<ptrdiff_t>(iy) * stride + ix;
  const uint32_t gx = 255 - fx, gy = 255 - fy;
  const uint32_t sum = p[0] * ((gx * gy) >> 8) + p[1] * ((fx * gy) >> 8) +
                       p[stride] * ((gx * fy) >> 8) + p[stride + 1] * ((fx * fy) >> 8);
  return static_cast<uint8_t>(sum >> 8);
}

// Columns stay below 2^31, where the signed conversion gives the unsigned one's values and is a
// single instruction on x86 too.
float32x4_t columnsOf(int x) {
  const int32_t lanes[4] = {0, 1, 2, 3};
  return vcvtq_f32_s32(vaddq_s32(vdupq_n_s32(x), vld1q_s32(lanes)));
}

// The float steps of a group, in the NEON layer's device-exact forms.
struct DeviceFloat {
  static float32x4_t add(float32x4_t a, float32x4_t b) { return vaddq_f32(a, b); }
  static float32x4_t mul(float32x4_t a, float32x4_t b) { return vmulq_f32(a, b); }
  static float32x4_t flush(float32x4_t v) { return v; }
  static float32x4_t step(float32x4_t w, float32x4_t r) { return vrecpsq_f32(w, r); }
  static uint32x4_t toIndex(float32x4_t v) { return vreinterpretq_u32_s32(vcvtq_s32_f32(v)); }
  static uint32x4_t toFraction(float32x4_t v) { return vcvtq_u32_f32(v); }
};

// The same steps uncorrected, for rows whose coefficients keep them exact (rowIsWellScaled): the
// numerators and W are then zero or normal; the carried reciprocal is flushed explicitly and is
// never NaN (the device's step turns infinity times zero into 2); the positions may come out
// subnormal where the device gives 0, which truncates to the same pixel and fraction; NaN
// encodings never reach a pixel (every conversion gives 0 for NaN); indices beyond the int range
// are outside either way, and fractions are only used inside the source, below 2^31 / 256.
struct PlainFloat {
  static float32x4_t add(float32x4_t a, float32x4_t b) { return neon_raw::addq_f32(a, b); }
  static float32x4_t mul(float32x4_t a, float32x4_t b) { return neon_raw::mulq_f32(a, b); }
  static float32x4_t flush(float32x4_t v) { return neon_raw::flushq_f32(v); }
  static float32x4_t step(float32x4_t w, float32x4_t r) { return neon_raw::recpsq_f32(w, r); }
  static uint32x4_t toIndex(float32x4_t v) {
    return vreinterpretq_u32_s32(neon_raw::cvtq_s32_f32(v));
  }
  static uint32x4_t toFraction(float32x4_t v) { return neon_raw::cvtq_u32_f32(v); }
};

constexpr int kPlainMaxSource = 1 << 23;  // keeps 256 · (a position inside) below 2^31

// With every coefficient 0 or of magnitude in [2^-60, 2^60] and x below 2^24, each product
// h·x is 0 or in [2^-60, 2^84], and a sum of two such floats is 0 or a multiple of at least
// 2^-83: no subnormal can arise before the division.
bool rowIsWellScaled(const RowStart& start, const float h[9], int outWidth, int srcWidth,
                     int srcHeight) {
  const float lo = 0x1p-60f, hi = 0x1p60f;
  for (const float v : {start.c0, start.c1, start.c2, h[0], h[3], h[6]}) {
    const float m = std::fabs(v);
    if (!(m == 0.0f || (m >= lo && m <= hi))) {
      return false;
    }
  }
  return outWidth < (1 << 24) && srcWidth < kPlainMaxSource && srcHeight < kPlainMaxSource;
}

// A row's coefficients, broadcast once: the output row's stores may alias h, so the groups would
// otherwise load them again every time.
struct GroupCoefficients {
  float32x4_t c0, c1, c2, h0, h3, h6;
  GroupCoefficients(const RowStart& start, const float h[9])
      : c0(vdupq_n_f32(start.c0)),
        c1(vdupq_n_f32(start.c1)),
        c2(vdupq_n_f32(start.c2)),
        h0(vdupq_n_f32(h[0])),
        h3(vdupq_n_f32(h[3])),
        h6(vdupq_n_f32(h[6])) {}
};

// Source positions of columns x .. x + 3 (xf). r carries the reciprocal from group to group: W
// changes slowly along a row, so after group 0 one Newton-Raphson step from the previous
// group's value is enough.
// Inlined so that the reciprocal and the positions stay in registers (x86 builds kept it out of
// line and passed all three through memory).
template <class F>
inline __attribute__((always_inline)) void groupPositions(const GroupCoefficients& k, int x,
                                                          float32x4_t xf, float32x4_t& r,
                                                          float32x4_t& sx, float32x4_t& sy) {
  const float32x4_t xNum = F::add(k.c0, F::mul(k.h0, xf));
  const float32x4_t yNum = F::add(k.c1, F::mul(k.h3, xf));
  const float32x4_t w = F::add(k.c2, F::mul(k.h6, xf));
  r = x == 0 ? reciprocalX4(w) : F::flush(F::mul(r, F::step(w, r)));
  sx = F::mul(xNum, r);
  sy = F::mul(yNum, r);
}

// The single columns after the last whole group divide.
void columnPosition(const RowStart& start, const float h[9], int x, float& sx, float& sy) {
  const float xf = static_cast<float>(x);
  const float px = h[0] * xf, py = h[3] * xf, pw = h[6] * xf;
  const float r = 1.0f / (start.c2 + pw);
  sx = (start.c0 + px) * r;
  sy = (start.c1 + py) * r;
}

// Eight bytes as one little-endian word, b0 first: the lane order of vcreate_u8.
inline uint64_t packBytes(uint64_t b0, uint64_t b1, uint64_t b2, uint64_t b3, uint64_t b4,
                          uint64_t b5, uint64_t b6, uint64_t b7) {
  return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24) | (b4 << 32) | (b5 << 40) | (b6 << 48) |
         (b7 << 56);
}

// Whether some lane of a comparison mask is set.
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
inline bool anyLane(uint32x4_t mask) {
  uint32_t in[4];
  vst1q_u32(in, mask);
  return (in[0] | in[1] | in[2] | in[3]) != 0;
}
#else
// One ptest instead of SIMDe's lane-by-lane store.
inline bool anyLane(uint32x4_t mask) {
  const __m128i m = simde_uint32x4_to_m128i(mask);
  return !_mm_testz_si128(m, m);
}
#endif

struct LumaSource {
  const uint8_t* pixels;
  ptrdiff_t stride;
  uint32_t maxX, maxY;  // positions at or beyond these (unsigned) are outside
};

struct ChromaSource {
  const uint8_t* pixels;
  ptrdiff_t stride;
  uint32_t pairs, rows;
};

// The group gathers. luma: the bilinear blend of the four lanes at source pixels (ix, iy) with
// 8-bit fractions (fx32, fy32: 0..255; the x86 one reads only each lane's low byte), outside
// lanes 0, as four bytes (lane 0 lowest); some lane is inside. chroma:
// the nearest pairs of the four lanes, or the fill for lanes outside, as eight bytes.
struct NeonLayerGather {
  static inline __attribute__((always_inline)) uint32_t luma(const LumaSource& s, uint32x4_t ix,
                                                             uint32x4_t iy, uint32x4_t fx32,
                                                             uint32x4_t fy32, uint32x4_t inside) {
    // Outside lanes read the first pixels (present: some lane is inside) and are cleared below.
    uint32_t ixs[4], iys[4];
    vst1q_u32(ixs, vandq_u32(ix, inside));
    vst1q_u32(iys, vandq_u32(iy, inside));
    // The four neighbours of the four lanes, packed as bytes: p00 p01 of every lane in the low
    // half, p10 p11 in the high half.
    const uint8_t* p0 = s.pixels + static_cast<ptrdiff_t>(iys[0]) * s.stride + ixs[0];
    const uint8_t* p1 = s.pixels + static_cast<ptrdiff_t>(iys[1]) * s.stride + ixs[1];
    const uint8_t* p2 = s.pixels + static_cast<ptrdiff_t>(iys[2]) * s.stride + ixs[2];
    const uint8_t* p3 = s.pixels + static_cast<ptrdiff_t>(iys[3]) * s.stride + ixs[3];
    const ptrdiff_t d = s.stride;
    const uint64_t upper = packBytes(p0[0], p1[0], p2[0], p3[0], p0[1], p1[1], p2[1], p3[1]);
    const uint64_t lower =
        packBytes(p0[d], p1[d], p2[d], p3[d], p0[d + 1], p1[d + 1], p2[d + 1], p3[d + 1]);
    // Weights stay below 256 and every partial sum below 65536: 16-bit lanes are exact.
    const uint16x4_t fx = vmovn_u32(fx32), fy = vmovn_u32(fy32);
    const uint16x4_t gx = vsub_u16(vdup_n_u16(255), fx), gy = vsub_u16(vdup_n_u16(255), fy);
    const uint16x8_t weightsUpper = vcombine_u16(vshr_n_u16(vmul_u16(gx, gy), 8),
                                                 vshr_n_u16(vmul_u16(fx, gy), 8));
    const uint16x8_t weightsLower = vcombine_u16(vshr_n_u16(vmul_u16(gx, fy), 8),
                                                 vshr_n_u16(vmul_u16(fx, fy), 8));
    uint16x8_t sum = vmulq_u16(vmovl_u8(vcreate_u8(upper)), weightsUpper);
    sum = vmlaq_u16(sum, vmovl_u8(vcreate_u8(lower)), weightsLower);
    const uint16x4_t value = vshr_n_u16(vadd_u16(vget_low_u16(sum), vget_high_u16(sum)), 8);
    const uint8x8_t bytes = vand_u8(vmovn_u16(vcombine_u16(value, vdup_n_u16(0))),
                                    vmovn_u16(vcombine_u16(vmovn_u32(inside), vdup_n_u16(0))));
    return vget_lane_u32(vreinterpret_u32_u8(bytes), 0);
  }

  static inline __attribute__((always_inline)) void chroma(const ChromaSource& s, uint32x4_t ix,
                                                           uint32x4_t iy, uint32x4_t inside,
                                                           uint8_t chromaFill, uint8_t* out) {
    uint32_t ixs[4], iys[4], in[4];
    vst1q_u32(ixs, ix);
    vst1q_u32(iys, iy);
    vst1q_u32(in, inside);
    for (int lane = 0; lane < 4; ++lane) {
      uint8_t* o = out + 2 * lane;
      if (in[lane]) {
        const uint8_t* p = s.pixels + static_cast<ptrdiff_t>(iys[lane]) * s.stride + 2 * ixs[lane];
        o[0] = p[0];
        o[1] = p[1];
      } else {
        o[0] = chromaFill;
        o[1] = chromaFill;
      }
    }
  }
};

#if !(defined(__ARM_NEON) || defined(__ARM_NEON__))
inline uint16_t loadPair(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Byte offsets row · stride + column of the four lanes in 32-bit lanes: the x86 gathers serve
// only sources whose offsets fit (offsetsFit32).
struct LaneOffsets {
  uint32_t o[4];
  LaneOffsets(__m128i columns, __m128i rows, ptrdiff_t stride) {
    const __m128i v =
        _mm_add_epi32(_mm_mullo_epi32(rows, _mm_set1_epi32(static_cast<int>(stride))), columns);
    o[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
    o[1] = static_cast<uint32_t>(_mm_extract_epi32(v, 1));
    o[2] = static_cast<uint32_t>(_mm_extract_epi32(v, 2));
    o[3] = static_cast<uint32_t>(_mm_extract_epi32(v, 3));
  }
};

bool offsetsFit32(int rows, int stride) {
  return stride >= 0 &&
         static_cast<uint64_t>(rows > 0 ? rows : 0) * static_cast<uint64_t>(stride) <=
             (uint64_t{1} << 32);
}

// The lanes' horizontal neighbours in rows iy and iy + 1 as 16-bit lanes 0..3 (p00 p01, p10 p11)
// of the two results. Lanes inside on one source row within 15 columns after lane 0, as a warp
// close to a shift gives, come from one 16-byte load of each row and a shuffle; any others in one
// 16-bit load each (outside lanes read the first pixels).
inline __attribute__((always_inline)) void neighbourPairs(const LumaSource& s, __m128i ix,
                                                          __m128i iy, __m128i in,
                                                          __m128i& upperPairs,
                                                          __m128i& lowerPairs) {
  const __m128i dx = _mm_sub_epi32(ix, _mm_shuffle_epi32(ix, 0));
  const __m128i near = _mm_and_si128(_mm_cmpeq_epi32(iy, _mm_shuffle_epi32(iy, 0)),
                                     _mm_cmpeq_epi32(_mm_min_epu32(dx, _mm_set1_epi32(14)), dx));
  const uint32_t x0 = static_cast<uint32_t>(_mm_cvtsi128_si32(ix));
  if (_mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(near, in))) == 15 && x0 + 15 <= s.maxX) {
    const uint8_t* p =
        s.pixels + static_cast<ptrdiff_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(iy))) * s.stride +
        x0;
    const __m128i pick = _mm_add_epi8(
        _mm_shuffle_epi8(dx,
                         _mm_setr_epi8(0, 0, 4, 4, 8, 8, 12, 12, -1, -1, -1, -1, -1, -1, -1, -1)),
        _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0));
    upperPairs = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), pick);
    lowerPairs =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s.stride)), pick);
    return;
  }
  const LaneOffsets a(_mm_and_si128(ix, in), _mm_and_si128(iy, in), s.stride);
  const uint8_t* row0 = s.pixels;
  const uint8_t* row1 = s.pixels + s.stride;
  // Two vectors, so that the inserts form two short chains.
  upperPairs = _mm_cvtsi32_si128(loadPair(row0 + a.o[0]));
  lowerPairs = _mm_cvtsi32_si128(loadPair(row1 + a.o[0]));
  upperPairs = _mm_insert_epi16(upperPairs, loadPair(row0 + a.o[1]), 1);
  lowerPairs = _mm_insert_epi16(lowerPairs, loadPair(row1 + a.o[1]), 1);
  upperPairs = _mm_insert_epi16(upperPairs, loadPair(row0 + a.o[2]), 2);
  lowerPairs = _mm_insert_epi16(lowerPairs, loadPair(row1 + a.o[2]), 2);
  upperPairs = _mm_insert_epi16(upperPairs, loadPair(row0 + a.o[3]), 3);
  lowerPairs = _mm_insert_epi16(lowerPairs, loadPair(row1 + a.o[3]), 3);
}

// SIMDe builds the NEON layer's byte packing and 16-bit multiplies lane by lane, and the chroma
// lanes branch one by one. Here each lane's horizontal neighbours (or its pair) come in one 16-bit
// load; pmaddwd weighs a pair of neighbours at once, giving the same exact sums (below 65536), and
// the chroma fill is merged by mask. Outside lanes read the first pixels and are cleared after.
struct X86Gather {
  static inline __attribute__((always_inline)) uint32_t luma(const LumaSource& s, uint32x4_t ix,
                                                             uint32x4_t iy, uint32x4_t fx32,
                                                             uint32x4_t fy32, uint32x4_t inside) {
    const __m128i in = simde_uint32x4_to_m128i(inside);
    __m128i upperPairs, lowerPairs;
    neighbourPairs(s, simde_uint32x4_to_m128i(ix), simde_uint32x4_to_m128i(iy), in, upperPairs,
                   lowerPairs);
    const __m128i zero = _mm_setzero_si128();
    const __m128i upper = _mm_unpacklo_epi8(upperPairs, zero);
    const __m128i lower = _mm_unpacklo_epi8(lowerPairs, zero);
    // Per lane the 16-bit pairs (255 - fx, fx), (255 - fy) twice and fy twice, from the low byte
    // of each lane of fx32 and fy32 (255 - f is f ^ 255 for a byte).
    const __m128i lowByteTwice =
        _mm_setr_epi8(0, -1, 0, -1, 4, -1, 4, -1, 8, -1, 8, -1, 12, -1, 12, -1);
    const __m128i xPair = _mm_xor_si128(
        _mm_shuffle_epi8(simde_uint32x4_to_m128i(fx32), lowByteTwice), _mm_set1_epi32(255));
    const __m128i fyPair = _mm_shuffle_epi8(simde_uint32x4_to_m128i(fy32), lowByteTwice);
    const __m128i gyPair = _mm_xor_si128(fyPair, _mm_set1_epi16(255));
    const __m128i weightsUpper = _mm_srli_epi16(_mm_mullo_epi16(xPair, gyPair), 8);
    const __m128i weightsLower = _mm_srli_epi16(_mm_mullo_epi16(xPair, fyPair), 8);
    const __m128i sum =
        _mm_add_epi32(_mm_madd_epi16(upper, weightsUpper), _mm_madd_epi16(lower, weightsLower));
    const __m128i value = _mm_and_si128(_mm_srli_epi32(sum, 8), in);
    const __m128i lowBytes =
        _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi8(value, lowBytes)));
  }

  static inline __attribute__((always_inline)) void chroma(const ChromaSource& s, uint32x4_t ix,
                                                           uint32x4_t iy, uint32x4_t inside,
                                                           uint8_t chromaFill, uint8_t* out) {
    const __m128i in = simde_uint32x4_to_m128i(inside);
    const __m128i fill = _mm_set1_epi8(static_cast<char>(chromaFill));
    if (!anyLane(inside)) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), fill);
      return;
    }
    const LaneOffsets a(_mm_slli_epi32(_mm_and_si128(simde_uint32x4_to_m128i(ix), in), 1),
                        _mm_and_si128(simde_uint32x4_to_m128i(iy), in), s.stride);
    __m128i pairs = _mm_cvtsi32_si128(loadPair(s.pixels + a.o[0]));
    pairs = _mm_insert_epi16(pairs, loadPair(s.pixels + a.o[1]), 1);
    pairs = _mm_insert_epi16(pairs, loadPair(s.pixels + a.o[2]), 2);
    pairs = _mm_insert_epi16(pairs, loadPair(s.pixels + a.o[3]), 3);
    const __m128i pairMask = _mm_packs_epi32(in, in);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_blendv_epi8(fill, pairs, pairMask));
  }
};

using FastGather = X86Gather;
#else
using FastGather = NeonLayerGather;
#endif

template <class F, class G>
int lumaGroups(const LumaSource& s, const GroupCoefficients& k, int outWidth, uint8_t* out) {
  const uint32x4_t mask255 = vdupq_n_u32(255);
  const float32x4_t fractionScale = vdupq_n_f32(256.0f);
  float32x4_t r = vdupq_n_f32(0.0f);
  int x = 0;
  for (; x + 4 <= outWidth; x += 4) {
    float32x4_t sx, sy;
    groupPositions<F>(k, x, columnsOf(x), r, sx, sy);
    const uint32x4_t ix = F::toIndex(sx);
    const uint32x4_t iy = F::toIndex(sy);
    const uint32x4_t inside =
        vandq_u32(vcltq_u32(ix, vdupq_n_u32(s.maxX)), vcltq_u32(iy, vdupq_n_u32(s.maxY)));
    if (!anyLane(inside)) {
      std::memset(out + x, 0, 4);
      continue;
    }
    const uint32x4_t fx32 = vandq_u32(F::toFraction(F::mul(sx, fractionScale)), mask255);
    const uint32x4_t fy32 = vandq_u32(F::toFraction(F::mul(sy, fractionScale)), mask255);
    const uint32_t packed = G::luma(s, ix, iy, fx32, fy32, inside);
    std::memcpy(out + x, &packed, 4);
  }
  return x;
}

template <class F, class G>
int chromaGroups(const ChromaSource& s, const GroupCoefficients& k, int outPairs, uint8_t* out,
                 uint8_t chromaFill) {
  const float32x4_t half = vdupq_n_f32(0.5f);
  float32x4_t r = vdupq_n_f32(0.0f);
  int x = 0;
  for (; x + 4 <= outPairs; x += 4) {
    float32x4_t sx, sy;
    groupPositions<F>(k, x, columnsOf(x), r, sx, sy);
    // Nearest pair: the rounded position plus one half, truncated.
    const uint32x4_t ix = F::toIndex(F::add(sx, half));
    const uint32x4_t iy = F::toIndex(F::add(sy, half));
    const uint32x4_t inside =
        vandq_u32(vcltq_u32(ix, vdupq_n_u32(s.pairs)), vcltq_u32(iy, vdupq_n_u32(s.rows)));
    G::chroma(s, ix, iy, inside, chromaFill, out + 2 * x);
  }
  return x;
}

}  // namespace

float32x4_t reciprocalX4(float32x4_t w) {
  float32x4_t r = vrecpeq_f32(w);
  r = vmulq_f32(r, vrecpsq_f32(w, r));
  r = vmulq_f32(r, vrecpsq_f32(w, r));
  r = vmulq_f32(r, vrecpsq_f32(w, r));
  return r;
}

namespace {

// The well-scaled groups of a luma row.
template <class G>
int plainLumaGroups(const LumaSource& s, const GroupCoefficients& k, int outWidth, uint8_t* out) {
  return lumaGroups<PlainFloat, G>(s, k, outWidth, out);
}

#if !(defined(__ARM_NEON) || defined(__ARM_NEON__))
// On x86 the same steps with fewer instructions. The columns are counted up in floats (exact below
// 2^24). Pixel, fraction and inside test come from the one conversion of 256 · position that the
// fraction needs: for positions inside (below 2^23) its upper bits are the truncated position and
// its low byte the fraction; from 2^23 on it saturates to 2^31, whose upper bits are past every
// source; below zero and for NaN it is 0, which is right for positions above -1 and NaN (pixel 0,
// fraction 0, as the device converts them), while positions at or below -1 are outside.
template <>
int plainLumaGroups<X86Gather>(const LumaSource& s, const GroupCoefficients& k, int outWidth,
                               uint8_t* out) {
  const __m128 scale = _mm_set1_ps(256.0f), minusOne = _mm_set1_ps(-1.0f);
  const __m128i maxX = _mm_set1_epi32(static_cast<int>(s.maxX));
  const __m128i maxY = _mm_set1_epi32(static_cast<int>(s.maxY));
  const float32x4_t four = vdupq_n_f32(4.0f);
  float32x4_t xf = columnsOf(0);
  float32x4_t r = vdupq_n_f32(0.0f);
  const auto group = [&](int x) __attribute__((always_inline)) {
    float32x4_t sx, sy;
    groupPositions<PlainFloat>(k, x, xf, r, sx, sy);
    xf = PlainFloat::add(xf, four);
    const __m128 px = simde_float32x4_to_m128(sx), py = simde_float32x4_to_m128(sy);
    const __m128i tx = _mm_cvttps_epi32(_mm_max_ps(_mm_mul_ps(px, scale), _mm_setzero_ps()));
    const __m128i ty = _mm_cvttps_epi32(_mm_max_ps(_mm_mul_ps(py, scale), _mm_setzero_ps()));
    const __m128i ix = _mm_srli_epi32(tx, 8), iy = _mm_srli_epi32(ty, 8);
    const __m128i aboveMinusOne =
        _mm_castps_si128(_mm_and_ps(_mm_cmpnle_ps(px, minusOne), _mm_cmpnle_ps(py, minusOne)));
    const __m128i inside = _mm_and_si128(
        aboveMinusOne, _mm_and_si128(_mm_cmpgt_epi32(maxX, ix), _mm_cmpgt_epi32(maxY, iy)));
    if (_mm_testz_si128(inside, inside)) {
      std::memset(out + x, 0, 4);
      return;
    }
    // The conversions' low bytes are the fractions.
    const uint32_t packed =
        X86Gather::luma(s, simde_uint32x4_from_m128i(ix), simde_uint32x4_from_m128i(iy),
                        simde_uint32x4_from_m128i(tx), simde_uint32x4_from_m128i(ty),
                        simde_uint32x4_from_m128i(inside));
    std::memcpy(out + x, &packed, 4);
  };
  if (outWidth < 4) {
    return 0;
  }
  // Group 0 apart: the loop then holds no reciprocal estimate, and keeps its values in registers.
  group(0);
  int x = 4;
  for (; x + 4 <= outWidth; x += 4) {
    group(x);
  }
  return x;
}
#endif

template <class G>
void lumaRow(const uint8_t* src, int srcWidth, int srcHeight, int srcStride, const float h[9],
             int outWidth, unsigned y, uint8_t* out) {
  const RowStart start = rowStart(h, y);
  // The last source column and row have no right or lower neighbour: they count as outside.
  const LumaSource s{src, srcStride, src ? limitOf(srcWidth, 1) : 0u,
                     src ? limitOf(srcHeight, 1) : 0u};
  const GroupCoefficients k(start, h);
  int x = rowIsWellScaled(start, h, outWidth, srcWidth, srcHeight)
              ? plainLumaGroups<G>(s, k, outWidth, out)
              : lumaGroups<DeviceFloat, G>(s, k, outWidth, out);
  for (; x < outWidth; ++x) {
    float sx, sy;
    columnPosition(start, h, x, sx, sy);
    const uint32_t ix = static_cast<uint32_t>(truncToInt32(sx));
    const uint32_t iy = static_cast<uint32_t>(truncToInt32(sy));
    if (ix >= s.maxX || iy >= s.maxY) {
      out[x] = 0;
      continue;
    }
    const uint32_t fx = truncToUint32(sx * 256.0f) & 255u;
    const uint32_t fy = truncToUint32(sy * 256.0f) & 255u;
    out[x] = blendLuma(src, s.stride, ix, iy, fx, fy);
  }
}

template <class G>
void chromaRow(const uint8_t* src, int srcPairs, int srcHeight, int srcStride, const float h[9],
               int outPairs, unsigned y, uint8_t* out, uint8_t chromaFill) {
  const RowStart start = rowStart(h, y);
  const ChromaSource s{src, srcStride, src ? limitOf(srcPairs, 0) : 0u,
                       src ? limitOf(srcHeight, 0) : 0u};
  const GroupCoefficients k(start, h);
  int x = rowIsWellScaled(start, h, outPairs, srcPairs, srcHeight)
              ? chromaGroups<PlainFloat, G>(s, k, outPairs, out, chromaFill)
              : chromaGroups<DeviceFloat, G>(s, k, outPairs, out, chromaFill);
  for (; x < outPairs; ++x) {
    float sx, sy;
    columnPosition(start, h, x, sx, sy);
    const uint32_t ix = static_cast<uint32_t>(truncToInt32(sx + 0.5f));
    const uint32_t iy = static_cast<uint32_t>(truncToInt32(sy + 0.5f));
    uint8_t* o = out + 2 * x;
    if (ix >= s.pairs || iy >= s.rows) {
      o[0] = chromaFill;
      o[1] = chromaFill;
    } else {
      const uint8_t* p = src + static_cast<ptrdiff_t>(iy) * s.stride + 2 * ix;
      o[0] = p[0];
      o[1] = p[1];
    }
  }
}

}  // namespace

void warpLumaRow(const uint8_t* src, int srcWidth, int srcHeight, int srcStride, const float h[9],
                 int outWidth, unsigned y, uint8_t* out) {
#if !(defined(__ARM_NEON) || defined(__ARM_NEON__))
  if (!offsetsFit32(srcHeight, srcStride)) {
    lumaRow<NeonLayerGather>(src, srcWidth, srcHeight, srcStride, h, outWidth, y, out);
    return;
  }
#endif
  lumaRow<FastGather>(src, srcWidth, srcHeight, srcStride, h, outWidth, y, out);
}

void warpChromaRow(const uint8_t* src, int srcPairs, int srcHeight, int srcStride, const float h[9],
                   int outPairs, unsigned y, uint8_t* out, uint8_t chromaFill) {
#if !(defined(__ARM_NEON) || defined(__ARM_NEON__))
  if (!offsetsFit32(srcHeight, srcStride)) {
    chromaRow<NeonLayerGather>(src, srcPairs, srcHeight, srcStride, h, outPairs, y, out,
                               chromaFill);
    return;
  }
#endif
  chromaRow<FastGather>(src, srcPairs, srcHeight, srcStride, h, outPairs, y, out, chromaFill);
}

#if !(defined(__ARM_NEON) || defined(__ARM_NEON__))
void warpLumaRowNeonLayer(const uint8_t* src, int srcWidth, int srcHeight, int srcStride,
                          const float h[9], int outWidth, unsigned y, uint8_t* out) {
  lumaRow<NeonLayerGather>(src, srcWidth, srcHeight, srcStride, h, outWidth, y, out);
}

void warpChromaRowNeonLayer(const uint8_t* src, int srcPairs, int srcHeight, int srcStride,
                            const float h[9], int outPairs, unsigned y, uint8_t* out,
                            uint8_t chromaFill) {
  chromaRow<NeonLayerGather>(src, srcPairs, srcHeight, srcStride, h, outPairs, y, out, chromaFill);
}
#endif

cv::Mat chromaHomography(const cv::Mat& h) {
  cv::Mat c = h.clone();
  float* e = c.ptr<float>();
  e[2] *= 0.5f;
  e[5] *= 0.5f;
  e[6] *= 2.0f;
  e[7] *= 2.0f;
  return c;
}

Nv21WarpTask::Nv21WarpTask(const cv::Mat& srcLuma_, const cv::Mat& srcChroma_, const cv::Mat& h_,
                           const cv::Mat& dstLuma_, const cv::Mat& dstChroma_, cv::Size outSize)
    // An odd output height gets an item of its own for the last luma row, so that no row of the
    // output is left unwritten.
    : RowTask((outSize.height + 1) / 2, kWarpWindow, 0),
      srcLuma(srcLuma_),
      srcChroma(srcChroma_),
      h(h_),
      dstLuma(dstLuma_),
      dstChroma(dstChroma_) {
  if (!srcChroma.empty()) {
    chromaH = chromaHomography(h);
  }
}

Nv21WarpTask::~Nv21WarpTask() {
  srcLuma.release();
  srcChroma.release();
  h.release();
  chromaH.release();
  dstLuma.release();
  dstChroma.release();
}

void Nv21WarpTask::processRow(int item) {
  const float* hf = h.ptr<float>();
  for (int y = 2 * item; y < 2 * item + 2 && y < dstLuma.rows; ++y) {
    warpLumaRow(srcLuma.data, srcLuma.cols, srcLuma.rows, static_cast<int>(srcLuma.step[0]), hf,
                dstLuma.cols, static_cast<unsigned>(y), dstLuma.ptr<uint8_t>(y));
  }
  if (!srcChroma.empty() && item < dstChroma.rows) {
    warpChromaRow(srcChroma.data, srcChroma.cols, srcChroma.rows,
                  static_cast<int>(srcChroma.step[0]), chromaH.ptr<float>(), dstChroma.cols,
                  static_cast<unsigned>(item), dstChroma.ptr<uint8_t>(item), kChromaFill);
  }
}

void warpNv21(cv::InputArray srcLumaArg, cv::InputArray srcChromaArg, cv::OutputArray dstLumaArg,
              cv::OutputArray dstChromaArg, const cv::Mat& hArg, cv::Size outSize) {
  const cv::Mat srcLuma = srcLumaArg.getMat();
  cv::Mat srcChroma = srcChromaArg.empty() ? cv::Mat() : srcChromaArg.getMat();
  const int hDepth = hArg.depth();
  if (srcLuma.type() != CV_8UC1 || (!srcChroma.empty() && srcChroma.type() != CV_8UC2) ||
      hArg.rows != 3 || hArg.cols != 3 || hArg.channels() != 1 ||
      (hDepth != CV_32F && hDepth != CV_64F) || outSize.width < 0 || outSize.height < 0) {
    return;
  }
  if (outSize.width == 0 && outSize.height == 0) {
    outSize = srcLuma.size();
  }
  cv::Mat h;
  hArg.convertTo(h, CV_32F);

  dstLumaArg.create(outSize, srcLuma.type());
  cv::Mat dstLuma = dstLumaArg.getMat();
  cv::Mat dstChroma;
  if (!srcChroma.empty() && dstChromaArg.needed()) {
    dstChromaArg.create(cv::Size(outSize.width / 2, outSize.height / 2), srcChroma.type());
    dstChroma = dstChromaArg.getMat();
  } else {
    srcChroma = cv::Mat();
  }

  // Rows are warped in parallel and read the source anywhere: a destination over the source's
  // memory would be read after it was overwritten.
  const bool aliased =
      planesOverlap(dstLuma, srcLuma) || planesOverlap(dstLuma, srcChroma) ||
      planesOverlap(dstChroma, srcLuma) || planesOverlap(dstChroma, srcChroma);
  cv::Mat outLuma = aliased ? cv::Mat(dstLuma.size(), dstLuma.type()) : dstLuma;
  cv::Mat outChroma =
      aliased && !dstChroma.empty() ? cv::Mat(dstChroma.size(), dstChroma.type()) : dstChroma;
  {
    Nv21WarpTask task(srcLuma, srcChroma, h, outLuma, outChroma, outSize);
    TaskGraph graph;
    graph.addTask(task);
    runTaskGraph(graph);
  }
  if (aliased) {
    outLuma.copyTo(dstLuma);
    if (!dstChroma.empty()) {
      outChroma.copyTo(dstChroma);
    }
  }
}

}  // namespace kvrn
