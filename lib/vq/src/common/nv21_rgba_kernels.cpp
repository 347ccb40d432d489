#include "common/nv21_rgba_kernels.h"

#include "platform/neon.h"

namespace kvrn {

void nv21RowToRgba(const uint8_t* y, const uint8_t* vu, int width, uint8_t* rgba) {
  // Each pair's V and U spread to both of its pixels.
  static const uint8_t kSpreadV[8] = {0, 0, 2, 2, 4, 4, 6, 6};
  static const uint8_t kSpreadU[8] = {1, 1, 3, 3, 5, 5, 7, 7};
  const uint8x8_t spreadV = vld1_u8(kSpreadV);
  const uint8x8_t spreadU = vld1_u8(kSpreadU);
  const int16x8_t bias = vdupq_n_s16(128);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const uint8x8_t pairs = vld1_u8(vu + x);
    const int16x8_t v =
        vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(vtbl1_u8(pairs, spreadV))), bias);
    const int16x8_t u =
        vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(vtbl1_u8(pairs, spreadU))), bias);
    const int16x8_t luma = vreinterpretq_s16_u16(vshll_n_u8(vld1_u8(y + x), 6));
    uint8x8x4_t out;
    out.val[0] = vqrshrun_n_s16(vmlaq_n_s16(luma, v, 90), 6);
    out.val[1] = vqrshrun_n_s16(vmlsq_n_s16(vmlsq_n_s16(luma, u, 22), v, 46), 6);
    out.val[2] = vqrshrun_n_s16(vmlaq_n_s16(luma, u, 113), 6);
    out.val[3] = vdup_n_u8(255);
    vst4_u8(rgba + 4 * x, out);
  }
  for (; x + 2 <= width; x += 2) {
    const int v = vu[x] - 128;
    const int u = vu[x + 1] - 128;
    for (int k = 0; k < 2; ++k) {
      const int luma = 64 * y[x + k];
      uint8_t* px = rgba + 4 * (x + k);
      px[0] = static_cast<uint8_t>(clampToByte((luma + 90 * v + 32) >> 6));
      px[1] = static_cast<uint8_t>(clampToByte((luma - 22 * u - 46 * v + 32) >> 6));
      px[2] = static_cast<uint8_t>(clampToByte((luma + 113 * u + 32) >> 6));
      px[3] = 255;
    }
  }
}

void rgbaRowToLuma(const uint8_t* rgba, int width, uint8_t* y) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const uint8x8x4_t px = vld4_u8(rgba + 4 * x);
    uint16x8_t sum = vmull_u8(px.val[0], vdup_n_u8(77));
    sum = vmlal_u8(sum, px.val[1], vdup_n_u8(150));
    sum = vmlal_u8(sum, px.val[2], vdup_n_u8(29));
    vst1_u8(y + x, vqrshrn_n_u16(sum, 8));
  }
  for (; x < width; ++x) {
    const uint8_t* px = rgba + 4 * x;
    y[x] = static_cast<uint8_t>((77 * px[0] + 150 * px[1] + 29 * px[2] + 128) >> 8);
  }
}

void rgbaRowToChroma(const uint8_t* rgba, int width, uint8_t* vu) {
  const int blocks = width / 2;
  // 32768 + 128 * positive part - negative parts stays within 128 .. 65408.
  const uint16x8_t offset = vdupq_n_u16(32768);
  int j = 0;
  for (; j + 8 <= blocks; j += 8) {
    const uint8x16x4_t px = vld4q_u8(rgba + 8 * j);
    // The even pixels are the low bytes of the 16-bit lanes.
    const uint8x8_t r = vmovn_u16(vreinterpretq_u16_u8(px.val[0]));
    const uint8x8_t g = vmovn_u16(vreinterpretq_u16_u8(px.val[1]));
    const uint8x8_t b = vmovn_u16(vreinterpretq_u16_u8(px.val[2]));
    uint16x8_t vSum = vmlal_u8(offset, r, vdup_n_u8(128));
    vSum = vsubq_u16(vSum, vmlal_u8(vmull_u8(g, vdup_n_u8(107)), b, vdup_n_u8(21)));
    uint16x8_t uSum = vmlal_u8(offset, b, vdup_n_u8(128));
    uSum = vsubq_u16(uSum, vmlal_u8(vmull_u8(g, vdup_n_u8(85)), r, vdup_n_u8(43)));
    uint8x8x2_t out;
    out.val[0] = vqrshrn_n_u16(vSum, 8);
    out.val[1] = vqrshrn_n_u16(uSum, 8);
    vst2_u8(vu + 2 * j, out);
  }
  for (; j < blocks; ++j) {
    const uint8_t* px = rgba + 8 * j;
    const int r = px[0], g = px[1], b = px[2];
    const int v = (128 * r - 107 * g - 21 * b + 32896) >> 8;
    const int u = (128 * b - 85 * g - 43 * r + 32896) >> 8;
    vu[2 * j] = static_cast<uint8_t>(v > 255 ? 255 : v);
    vu[2 * j + 1] = static_cast<uint8_t>(u > 255 ? 255 : u);
  }
}

}  // namespace kvrn
