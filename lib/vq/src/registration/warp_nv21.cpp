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

// Source positions of columns x .. x + 3. r carries the reciprocal from group to group: W
// changes slowly along a row, so after group 0 one Newton-Raphson step from the previous
// group's value is enough.
// Inlined so that the reciprocal and the positions stay in registers (x86 builds kept it out of
// line and passed all three through memory).
template <class F>
inline __attribute__((always_inline)) void groupPositions(const RowStart& start, const float h[9],
                                                         int x, float32x4_t& r, float32x4_t& sx,
                                                         float32x4_t& sy) {
  const float32x4_t xf = columnsOf(x);
  const float32x4_t xNum = F::add(vdupq_n_f32(start.c0), F::mul(vdupq_n_f32(h[0]), xf));
  const float32x4_t yNum = F::add(vdupq_n_f32(start.c1), F::mul(vdupq_n_f32(h[3]), xf));
  const float32x4_t w = F::add(vdupq_n_f32(start.c2), F::mul(vdupq_n_f32(h[6]), xf));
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

struct LumaSource {
  const uint8_t* pixels;
  ptrdiff_t stride;
  uint32_t maxX, maxY;  // positions at or beyond these (unsigned) are outside
};

template <class F>
int lumaGroups(const LumaSource& s, const RowStart& start, const float h[9], int outWidth,
               uint8_t* out) {
  const uint32x4_t mask255 = vdupq_n_u32(255);
  const float32x4_t fractionScale = vdupq_n_f32(256.0f);
  float32x4_t r = vdupq_n_f32(0.0f);
  int x = 0;
  for (; x + 4 <= outWidth; x += 4) {
    float32x4_t sx, sy;
    groupPositions<F>(start, h, x, r, sx, sy);
    const uint32x4_t ix = F::toIndex(sx);
    const uint32x4_t iy = F::toIndex(sy);
    const uint32x4_t inside =
        vandq_u32(vcltq_u32(ix, vdupq_n_u32(s.maxX)), vcltq_u32(iy, vdupq_n_u32(s.maxY)));
    uint32_t in[4];
    vst1q_u32(in, inside);
    if ((in[0] | in[1] | in[2] | in[3]) == 0) {
      std::memset(out + x, 0, 4);
      continue;
    }
    const uint32x4_t fx32 = vandq_u32(F::toFraction(F::mul(sx, fractionScale)), mask255);
    const uint32x4_t fy32 = vandq_u32(F::toFraction(F::mul(sy, fractionScale)), mask255);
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
    const uint32_t packed = vget_lane_u32(vreinterpret_u32_u8(bytes), 0);
    std::memcpy(out + x, &packed, 4);
  }
  return x;
}

struct ChromaSource {
  const uint8_t* pixels;
  ptrdiff_t stride;
  uint32_t pairs, rows;
};

template <class F>
int chromaGroups(const ChromaSource& s, const RowStart& start, const float h[9], int outPairs,
                 uint8_t* out, uint8_t chromaFill) {
  const float32x4_t half = vdupq_n_f32(0.5f);
  float32x4_t r = vdupq_n_f32(0.0f);
  int x = 0;
  for (; x + 4 <= outPairs; x += 4) {
    float32x4_t sx, sy;
    groupPositions<F>(start, h, x, r, sx, sy);
    // Nearest pair: the rounded position plus one half, truncated.
    const uint32x4_t ix = F::toIndex(F::add(sx, half));
    const uint32x4_t iy = F::toIndex(F::add(sy, half));
    const uint32x4_t inside =
        vandq_u32(vcltq_u32(ix, vdupq_n_u32(s.pairs)), vcltq_u32(iy, vdupq_n_u32(s.rows)));
    uint32_t ixs[4], iys[4], in[4];
    vst1q_u32(ixs, ix);
    vst1q_u32(iys, iy);
    vst1q_u32(in, inside);
    for (int lane = 0; lane < 4; ++lane) {
      uint8_t* o = out + 2 * (x + lane);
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

void warpLumaRow(const uint8_t* src, int srcWidth, int srcHeight, int srcStride, const float h[9],
                 int outWidth, unsigned y, uint8_t* out) {
  const RowStart start = rowStart(h, y);
  // The last source column and row have no right or lower neighbour: they count as outside.
  const LumaSource s{src, srcStride, src ? limitOf(srcWidth, 1) : 0u,
                     src ? limitOf(srcHeight, 1) : 0u};
  int x = rowIsWellScaled(start, h, outWidth, srcWidth, srcHeight)
              ? lumaGroups<PlainFloat>(s, start, h, outWidth, out)
              : lumaGroups<DeviceFloat>(s, start, h, outWidth, out);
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

void warpChromaRow(const uint8_t* src, int srcPairs, int srcHeight, int srcStride,
                   const float h[9], int outPairs, unsigned y, uint8_t* out, uint8_t chromaFill) {
  const RowStart start = rowStart(h, y);
  const ChromaSource s{src, srcStride, src ? limitOf(srcPairs, 0) : 0u,
                       src ? limitOf(srcHeight, 0) : 0u};
  int x = rowIsWellScaled(start, h, outPairs, srcPairs, srcHeight)
              ? chromaGroups<PlainFloat>(s, start, h, outPairs, out, chromaFill)
              : chromaGroups<DeviceFloat>(s, start, h, outPairs, out, chromaFill);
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
