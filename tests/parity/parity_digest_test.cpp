// Digests of kernel and export outputs on fixed generated inputs, and the one test that checks
// every parity row (see parity_case.h).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/blend_kernels.h"
#include "common/box_downsample.h"
#include "common/box_kernels.h"
#include "common/downscale4x.h"
#include "common/equalisation_lut.h"
#include "common/gradient_energy.h"
#include "common/resize_area.h"
#include "common/row_resample.h"
#include "fusion/burst/compute_ghost_weights.h"
#include "fusion/burst/merge_frames.h"
#include "fusion/burst/merge_noise_estimate.h"
#include "fusion/burst/merge_noise_map.h"
#include "registration/warp_nv21.h"
#include "vantoril.h"
#include "common/lut_kernels.h"
#include "common/row_arith.h"
#include "registration/compute_valid_rect.h"
#include "registration/estimate_homography_ransac.h"
#include "registration/fit_homography.h"
#include "registration/homography_inliers.h"
#include "parity/parity_case.h"
#include "support/digest.h"
#include "support/point_pairs.h"

namespace kvrn {
namespace {

using test::Digest;
using test::PortableRandom;
using test::randomBytes;

// Declared ahead of its definition because imageReductions calls it earlier in the file.
std::vector<uint8_t> blockScene(uint64_t seed, int width, int height, int stride);

void integralSumSqBands(Digest& d) {
  // 45 columns: five groups of 8 plus a tail the kernel leaves alone; three four-row bands.
  constexpr int kWidth = 45, kRows = 12, kStride = 48, kOutStride = 47;
  const std::vector<uint8_t> src = randomBytes(11, kStride * kRows);
  // The fillers give elements that the kernel leaves alone a fixed value in the digest: the tail
  // columns and the two padding columns of each row (47 - 45). A stray write there changes the
  // result.
  std::vector<int32_t> sum(kOutStride * kRows, 0x5a5a5a5a);
  std::vector<uint32_t> sq(kOutStride * kRows, 0xa5a5a5a5u);
  std::vector<int32_t> colSum(kWidth, 0);
  std::vector<uint32_t> colSq(kWidth, 0);
  for (int band = 0; band < kRows; band += 4) {
    // Each call takes four rows, so kRows must be a multiple of 4. colSum and colSq are handed on
    // without a reset, so what one band leaves in them reaches the next and the bands must run
    // from top to bottom.
    integralSumSq(src.data() + band * kStride, kWidth, kStride, sum.data() + band * kOutStride,
                  sq.data() + band * kOutStride, kOutStride, kOutStride, colSum.data(),
                  colSq.data());
  }
  d.add(sum);
  d.add(sq);
  d.add(colSum);
  d.add(colSq);
}

// 37 elements: whole NEON groups of every width used (4, 8, 16) and a remainder.
constexpr int kRowLength = 37;

// Takes one draw per element whatever T is, keeping the low bits of the draw's upper half.
// Changing T therefore does not shift the values that later rows get from the same generator.
template <typename T>
std::vector<T> randomRow(PortableRandom& random) {
  std::vector<T> row(kRowLength);
  for (T& v : row) v = static_cast<T>(random.next() >> 32);
  return row;
}

std::vector<float> randomFloats(PortableRandom& random, float lo, float hi) {
  std::vector<float> row(kRowLength);
  for (float& v : row) v = random.uniform(lo, hi);
  return row;
}

// The inputs are drawn in declaration order from one generator, so a new row inserted among them
// changes the rows after it and with them the digest. The output rows are shared by several
// kernels, hence each result is added before the next call overwrites it.
void rowArithmetic(Digest& d) {
  PortableRandom random(41);
  const auto s32a = randomRow<int32_t>(random), s32b = randomRow<int32_t>(random);
  auto s16a = randomRow<int16_t>(random), s16b = randomRow<int16_t>(random);
  // The saturating corners, in the vector part and in the remainder.
  for (const int i : {0, 1, kRowLength - 1}) {
    // At 0 and 36 both operands are the minimum: their sum, -65536, is below the 16-bit range, and
    // their Q15 product is exactly 1, one step above the largest value 32767. At 1 the sum is -1
    // and nothing saturates. Index 36 lies past the last whole group, so the scalar code meets the
    // same corner.
    s16a[i] = INT16_MIN;
    s16b[i] = i == 1 ? INT16_MAX : INT16_MIN;
  }
  const auto u8a = randomRow<uint8_t>(random), u8b = randomRow<uint8_t>(random);
  const auto w = randomRow<uint8_t>(random);
  std::vector<int16_t> small(kRowLength);
  // The range -600 to 599 is wider than a byte on both sides, so adding to or subtracting from a
  // byte has to clamp at 0 and at 255. For example 200 + 599 must end at 255.
  for (int16_t& v : small) v = static_cast<int16_t>(static_cast<int>(random.below(1200)) - 600);
  auto fa = randomFloats(random, -1000.0f, 1000.0f);
  const auto fb = randomFloats(random, -3.0f, 3.0f);
  auto fc = randomFloats(random, -1.0e4f, 1.0e4f);
  // A subnormal sum and a subnormal operand, in the vector part: NEON flushes both to zero.
  fa[2] = 1.5e-38f;
  // Both operands here are normal floats, but their sum is about 1.0e-39, below the smallest
  // normal value of about 1.18e-38. The pair at index 5 differs in that the operand itself,
  // 3.0e-39, is already subnormal.
  fc[2] = -1.4e-38f;
  fa[5] = 3.0e-39f;
  fc[5] = 0.0f;

  std::vector<int32_t> s32(kRowLength);
  std::vector<int16_t> s16(kRowLength);
  std::vector<uint16_t> u16(kRowLength);
  std::vector<uint8_t> u8(kRowLength);
  std::vector<float> f(kRowLength);
  addRowsS32(s32a.data(), s32b.data(), kRowLength, s32.data());
  d.add(s32);
  subRowsS32(s32a.data(), s32b.data(), kRowLength, s32.data());
  d.add(s32);
  addRowsF32(fa.data(), fc.data(), kRowLength, f.data());
  d.add(f);
  addRowsS16Sat(s16a.data(), s16b.data(), kRowLength, s16.data());
  d.add(s16);
  addRowU8S16Sat(u8a.data(), small.data(), kRowLength, u8.data());
  d.add(u8);
  subRowU8S16Sat(u8a.data(), small.data(), kRowLength, u8.data());
  d.add(u8);
  subRowsU8ToS16(u8a.data(), u8b.data(), kRowLength, s16.data());
  d.add(s16);
  absDiffRowsU8(u8a.data(), u8b.data(), kRowLength, u8.data());
  d.add(u8);
  averageRowsU8(u8a.data(), u8b.data(), kRowLength, u8.data());
  d.add(u8);
  multiplyU8Q8(u8a.data(), u8b.data(), kRowLength, u8.data());
  d.add(u8);
  multiplyU8ToU16(u8a.data(), u8b.data(), kRowLength, u16.data());
  d.add(u16);
  multiplyQ15Saturate(s16a.data(), s16b.data(), kRowLength, s16.data());
  d.add(s16);
  subtractProduct(fa.data(), fb.data(), fc.data(), kRowLength, f.data());
  d.add(f);
  lerpRowPerPixel(u8a.data(), u8b.data(), kRowLength, w.data(), u8.data());
  d.add(u8);
}

void lookupTables(Digest& d) {
  PortableRandom random(51);
  // A rising curve with steps steep enough to saturate some slopes, and a few falls.
  std::vector<uint8_t> table(256);
  // Each step moves by -1 to 3, with one chance in 64 of a further 100. From 200, a step of 3 with
  // the jump gives 303, which is clamped to 255 before it is stored.
  int level = 0;
  for (uint8_t& t : table) {
    level += static_cast<int>(random.below(5)) - 1 + (random.below(64) == 0 ? 100 : 0);
    level = level < 0 ? 0 : (level > 255 ? 255 : level);
    t = static_cast<uint8_t>(level);
  }
  std::vector<uint8_t> values(32);
  std::vector<int8_t> slopes(32);
  // Reduces the 256 entries to 32 values and 32 slopes, one pair for every 8 codes.
  // applyCompactLut below reads this pair and not the full table, so an error here shows in the
  // mapped row too.
  compactLut256(table.data(), values.data(), slopes.data());
  d.add(values);
  d.add(slopes);

  const auto codes = randomRow<uint8_t>(random);
  std::vector<uint8_t> mapped(kRowLength);
  applyCompactLut(codes.data(), kRowLength, values.data(), slopes.data(), mapped.data());
  d.add(mapped);

  std::vector<int16_t> table16(32);
  // The shift leaves the top 16 bits of the draw, so the table spans the whole signed range,
  // negative values included.
  for (int16_t& t : table16) t = static_cast<int16_t>(random.next() >> 48);
  std::vector<uint8_t> indices(kRowLength);
  // Indices go up to 39 although the table has 32 entries, so what the kernel returns for 32 to 39
  // is part of the digest.
  for (uint8_t& i : indices) i = static_cast<uint8_t>(random.below(40));
  std::vector<int16_t> looked(kRowLength);
  lut32S16(indices.data(), kRowLength, table16.data(), looked.data());
  d.add(looked);

  thresholdMaskU8(codes.data(), kRowLength, 127, mapped.data());
  d.add(mapped);
}

void resampleRows(Digest& d) {
  PortableRandom random(131);
  const auto a = randomRow<int16_t>(random), b = randomRow<int16_t>(random);
  // Four output rows, one for each position between the two inputs. The second, o1, is also the
  // input of interpolateRow4x below, which therefore has to run after this step.
  std::vector<int32_t> o0(kRowLength), o1(kRowLength), o2(kRowLength), o3(kRowLength);
  interpolateRows4x(a.data(), b.data(), kRowLength, o0.data(), o1.data(), o2.data(), o3.data());
  for (const auto* o : {&o0, &o1, &o2, &o3}) d.add(*o);
  // Large sums, so that the rounding and the saturation both matter.
  std::vector<int16_t> up(4 * kRowLength);
  interpolateRow4x(o1.data(), kRowLength, up.data());
  d.add(up);

  const auto r0 = randomRow<uint8_t>(random), r1 = randomRow<uint8_t>(random);
  const auto r2 = randomRow<uint8_t>(random), r3 = randomRow<uint8_t>(random);
  // The three byte kernels share this buffer without a refill. Bytes that one call leaves alone
  // keep the earlier contents, so the order of these calls is part of the digest.
  std::vector<uint8_t> bytes(kRowLength, 0xee);
  decimateRow(r0.data(), kRowLength, 3, bytes.data());
  d.add(bytes);
  halveRow(r0.data(), kRowLength, bytes.data());
  d.add(bytes);
  doubleRow(r0.data(), kRowLength, bytes.data());
  d.add(bytes);
  // A mean of unsigned samples cannot be negative, so an element still at -1 was not written. The
  // buffer then serves the four box kernels in turn, again without a refill.
  std::vector<float> means(kRowLength, -1.0f);
  boxDown2x2ToFloat(r0.data(), r1.data(), kRowLength, means.data());
  d.add(means);
  boxDown4x4ToFloat(r0.data(), r1.data(), r2.data(), r3.data(), kRowLength, means.data());
  d.add(means);
  const auto w0 = randomRow<uint16_t>(random), w1 = randomRow<uint16_t>(random);
  const auto w2 = randomRow<uint16_t>(random), w3 = randomRow<uint16_t>(random);
  boxDown2x2U16ToFloat(w0.data(), w1.data(), kRowLength, means.data());
  d.add(means);
  boxDown4x4U16ToFloat(w0.data(), w1.data(), w2.data(), w3.data(), kRowLength, means.data());
  d.add(means);
}

void blendRows(Digest& d) {
  PortableRandom random(141);
  const auto a = randomRow<uint8_t>(random), b = randomRow<uint8_t>(random);
  const auto c = randomRow<uint8_t>(random), e = randomRow<uint8_t>(random);
  const auto f = randomRow<uint8_t>(random);
  std::vector<uint8_t> out(kRowLength);
  // Weights summing to 256, and to more than 256 where the 16-bit sums wrap.
  const uint8_t exact3[3] = {64, 128, 64}, over3[3] = {200, 200, 200};
  // The first set sums to 256, so the largest weighted sum is 256 * 255 = 65280 and fits in 16
  // bits. The second sums to 1275, and 1275 * 255 = 325125 does not. The three-tap sets are built
  // the same way, with 256 and 600.
  const uint8_t exact5[5] = {16, 64, 96, 64, 16}, over5[5] = {255, 255, 255, 255, 255};
  for (const uint8_t* w : {exact3, over3}) {
    blend3U8(w, a.data(), b.data(), c.data(), kRowLength, out.data());
    d.add(out);
    filter3TapU8(w, a.data(), kRowLength, out.data());
    d.add(out);
  }
  for (const uint8_t* w : {exact5, over5}) {
    blend5U8(w, a.data(), b.data(), c.data(), e.data(), f.data(), kRowLength, out.data());
    d.add(out);
  }
}

void imageReductions(Digest& d) {
  // Neither side is a multiple of 4: the 4x4 reduction gives 17 x 10 and leaves two columns and
  // three rows over, and the 2x2 reduction gives 35 x 21 and leaves one row. The stride adds two
  // padding bytes that must not leak into the means.
  constexpr int kW = 70, kH = 43, kStride = 72;
  const std::vector<uint8_t> image = blockScene(151, kW, kH, kStride);
  std::vector<uint8_t> quarter((kH / 4) * (kW / 4), 0xee), half((kH / 2) * (kW / 2), 0xee);
  downsampleImage4x4(image.data(), kW, kH, kStride, quarter.data(), kW / 4);
  d.add(quarter);
  downsampleImage2x2(image.data(), kW, kH, kStride, half.data(), kW / 2);
  d.add(half);

  // The Mat only wraps the vector's memory, so image must outlive it. The const_cast is there
  // because this constructor takes a non-const pointer.
  const cv::Mat src(kH, kW, CV_8UC1, const_cast<uint8_t*>(image.data()), kStride);
  cv::Mat pooled;
  downscale4x(src, pooled);
  // The digest below reads total() bytes from data in one run, which is right only when the rows
  // have no gaps between them.
  ASSERT_TRUE(pooled.isContinuous());
  d.add(pooled.data, pooled.total());

  // Sharpness on a taller scene, so that several strips fit.
  const std::vector<uint8_t> tall = blockScene(152, 64, 400, 64);
  d.addValue(gradientEnergy(cv::Mat(400, 64, CV_8UC1, const_cast<uint8_t*>(tall.data())),
                            kSharpnessStripHeight, kSharpnessStripStep));

  cv::Mat histogram(8, 256, CV_32S, cv::Scalar(0));
  for (int y = 0; y < kH; ++y) {
    // The counts are spread over eight partial histograms by the low three bits of the row number:
    // image row 9 adds to histogram row 1. Together they hold 70 * 43 = 3010 counts, matching the
    // kW and kH passed to buildEqualisationLut.
    for (int x = 0; x < kW; ++x) ++histogram.at<int32_t>(y & 7, image[y * kStride + x]);
  }
  cv::Mat table;
  buildEqualisationLut(histogram, kW, kH, table);
  ASSERT_EQ(table.total(), 256u);
  d.add(table.data, 256);
}

// Point pairs related by a projective map plus noise, with a few gross outliers.
struct GeneratedPairs : test::PointPairs {
  // The seed, count and scale fix the pairs completely. An outlier takes two more draws than an
  // ordinary pair, so a change to one pair's branch also shifts the pairs after it. The origin
  // maps to (12.5, -7.25) before noise.
  GeneratedPairs(uint64_t seed, int count, float scale) {
    PortableRandom random(seed);
    const float h[9] = {1.02f, 0.03f, 12.5f, -0.02f, 0.98f, -7.25f, 1.5e-5f, -2.0e-5f, 1.0f};
    for (int k = 0; k < count; ++k) {
      const float x = random.uniform(0.0f, scale), y = random.uniform(0.0f, scale);
      // Up to a scale of 1280 this stays close to 1, the lowest value being 1 - 0.0256. At 4.0e5
      // it can reach -7, so points may fall near the zero crossing and map to very large
      // coordinates.
      const float w = h[6] * x + h[7] * y + h[8];
      float u = (h[0] * x + h[1] * y + h[2]) / w + random.uniform(-0.5f, 0.5f);
      float v = (h[3] * x + h[4] * y + h[5]) / w + random.uniform(-0.5f, 0.5f);
      // About one pair in eight is moved by up to 40 in each direction, on top of the half-unit
      // noise that the others have as well.
      if (random.below(8) == 0) {
        u += random.uniform(-40.0f, 40.0f);
        v += random.uniform(-40.0f, 40.0f);
      }
      add(x, y, u, v);
    }
  }
};

// The raw bytes of the nine floats are digested, with no tolerance. A change in the order of
// summation or in the rounding of an intermediate result is therefore enough to change the row.
void homographyFits(Digest& d) {
  // 37 pairs: nine groups of four lanes and a remainder; then a range that needs the fall-back.
  for (const float scale : {640.0f, 4.0e5f}) {
    const GeneratedPairs pairs(21, 37, scale);
    float h[9];
    fitHomography(pairs.set(), h);
    d.add(h, sizeof(h));
    fitHomographyDouble(pairs.set(), h);
    d.add(h, sizeof(h));
  }
}

void homographyInliers(Digest& d) {
  // 53 pairs make thirteen groups of four and leave one for the remainder.
  const GeneratedPairs pairs(31, 53, 1280.0f);
  float h[9];
  fitHomography(pairs.set(), h);
  for (const float threshold : {0.25f, 4.0f, 400.0f}) {
    // The filler is not a possible index among 53 pairs, so entries past the inliers found stand
    // out, and the count of -1 does the same for a count not written. Both are set anew for each
    // threshold, so no result carries over.
    std::vector<uint16_t> inliers(pairs.indices.size(), 0xffff);
    int32_t count = -1;
    const int32_t all = collectHomographyInliers(pairs.set(), h, threshold, inliers.data(), &count);
    d.addValue(all);
    d.addValue(count);
    d.add(inliers);
  }
}

void ransacHomography(Digest& d) {
  const GeneratedPairs pairs(61, 120, 960.0f);
  std::vector<cv::Point2f> a, b;
  // PointPairs keeps coordinates interleaved, x then y, while the estimator takes separate points.
  // Pair 3 is read from elements 6 and 7 of both arrays.
  for (size_t k = 0; k < pairs.indices.size(); ++k) {
    a.emplace_back(pairs.src[2 * k], pairs.src[2 * k + 1]);
    b.emplace_back(pairs.dst[2 * k], pairs.dst[2 * k + 1]);
  }
  cv::Mat mask;
  const cv::Mat h = estimateHomographyRansac(a, b, mask, 4.0);
  // The digest takes raw matrix bytes, so the element type has to be fixed. An empty Mat has type
  // CV_8U and would stop here too, before h is used for the valid rectangles.
  ASSERT_EQ(h.type(), CV_64F);
  ASSERT_TRUE(h.isContinuous() && mask.isContinuous());
  d.add(h.data, h.total() * h.elemSize());
  d.add(mask.data, mask.total() * mask.elemSize());

  // The same homography is used in both directions, so a wrong treatment of the inverse shows even
  // if the forward case is right.
  for (const bool invert : {false, true}) {
    const cv::Rect valid = computeValidRect(cv::Rect(0, 0, 960, 720), h, invert);
    d.addValue(valid.x);
    d.addValue(valid.y);
    d.addValue(valid.width);
    d.addValue(valid.height);
  }
}

// A scene of overlapping flat blocks with mild noise: corners and edges for the registration,
// smooth areas for the interpolation. Rows are padded to stride.
std::vector<uint8_t> blockScene(uint64_t seed, int width, int height, int stride) {
  // Width and height must be at least 5, because the block sizes are drawn below a fifth of each.
  // The noise is drawn only for visible pixels, so the stride changes the padding but not the
  // picture. Padding bytes stay 0.
  PortableRandom random(seed);
  std::vector<uint8_t> image(static_cast<size_t>(stride) * height, 0);
  std::vector<int> level(static_cast<size_t>(width) * height, 96);
  for (int b = 0; b < 60; ++b) {
    const int x0 = static_cast<int>(random.below(width)), y0 = static_cast<int>(random.below(height));
    // For a width of 70 the blocks are 4 to 17 pixels wide. They start inside the picture and are
    // cut off at its right and bottom edges, and a later block covers an earlier one.
    const int w = 4 + static_cast<int>(random.below(width / 5)), h = 4 + static_cast<int>(random.below(height / 5));
    const int value = static_cast<int>(random.below(256));
    for (int y = y0; y < y0 + h && y < height; ++y) {
      for (int x = x0; x < x0 + w && x < width; ++x) level[y * width + x] = value;
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Adds -3 to 3 and clamps, so flat areas at 0 or 255 lose one side of their noise: 255 + 2
      // is stored as 255.
      const int v = level[y * width + x] + static_cast<int>(random.below(7)) - 3;
      image[static_cast<size_t>(y) * stride + x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
  return image;
}

void formatExports(Digest& d) {
  constexpr unsigned kW = 50, kH = 34, kStrideY = 56, kStrideUV = 52;
  const std::vector<uint8_t> y = blockScene(71, kW, kH, kStrideY);
  const std::vector<uint8_t> uv = randomBytes(72, kStrideUV * kH / 2);
  // Enlarging the width (bilinear) and shrinking (area), into padded rows.
  const unsigned sizes[2][2] = {{78, 46}, {22, 14}};
  for (const auto& size : sizes) {
    // The luma and chroma strides differ, so that mixing them up changes the output. The filler in
    // the extra 6 and 2 bytes is digested too, which exposes writes past the end of a row.
    const unsigned strideY = size[0] + 6, strideUV = size[0] + 2;
    std::vector<uint8_t> outY(strideY * size[1], 0xee), outUV(strideUV * size[1] / 2, 0xee);
    EXPECT_EQ(vqcommon_xqO2U0T3wU(y.data(), uv.data(), kW, kH, kStrideY, kStrideUV, outY.data(),
                                  outUV.data(), size[0], size[1], strideY, strideUV),
              1);
    d.add(outY);
    d.add(outUV);
  }
  // The 8 extra bytes are two pixels of padding per row, filled with 0xee before the call.
  const unsigned strideRGBA = kW * 4 + 8;
  std::vector<uint8_t> rgba(strideRGBA * kH, 0xee);
  EXPECT_EQ(vqcommon_OXEGJHWLJa(y.data(), uv.data(), kW, kH, kStrideY, kStrideUV, rgba.data(),
                                strideRGBA),
            1);
  d.add(rgba);
  // Back from generated RGBA, so every colour is reachable rather than only NV21's.
  const std::vector<uint8_t> anyRgba = randomBytes(73, strideRGBA * kH);
  // The way back uses the source strides, 56 and 52, with fresh filler, so its padding is covered
  // as well.
  std::vector<uint8_t> backY(kStrideY * kH, 0xee), backUV(kStrideUV * kH / 2, 0xee);
  EXPECT_EQ(vqcommon_3QHx3Ewwnl(anyRgba.data(), kW, kH, strideRGBA, backY.data(), backUV.data(),
                                kStrideY, kStrideUV),
            1);
  d.add(backY);
  d.add(backUV);
}

void warpNv21Frames(Digest& d) {
  constexpr int kW = 96, kH = 66;
  const std::vector<uint8_t> y = blockScene(81, kW, kH, kW);
  const std::vector<uint8_t> uv = randomBytes(82, kW * kH / 2);
  // Both Mats share the vectors' memory. The chroma one has two channels, so its 48 columns take
  // up the same 96 bytes per row as the luma.
  const cv::Mat srcY(kH, kW, CV_8UC1, const_cast<uint8_t*>(y.data()));
  const cv::Mat srcUV(kH / 2, kW / 2, CV_8UC2, const_cast<uint8_t*>(uv.data()));
  // Projective, with a part of the output falling outside the source; an odd output height.
  const cv::Mat h = (cv::Mat_<float>(3, 3) << 0.97f, 0.06f, 3.25f, -0.04f, 1.03f, -2.5f, 2.0e-4f,
                     -1.5e-4f, 1.0f);
  // Then one whose w crosses zero inside the output: source positions run through huge values,
  // infinities and NaN, where the float-to-int conversions must saturate as on ARM.
  const cv::Mat wild = (cv::Mat_<float>(3, 3) << 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.02f, 0.0f,
                        -0.5f);
  // With the second matrix w is 0.02 x - 0.5: negative at the left edge, about zero at column 25
  // and positive beyond it, so the 90-column output covers both signs.
  for (const cv::Mat* m : {&h, &wild}) {
    cv::Mat outY, outUV;
    warpNv21(srcY, srcUV, outY, outUV, *m, cv::Size(90, 61));
    ASSERT_EQ(outY.size(), cv::Size(90, 61));
    ASSERT_TRUE(outY.isContinuous() && outUV.isContinuous());
    d.add(outY.data, outY.total() * outY.elemSize());
    d.add(outUV.data, outUV.total() * outUV.elemSize());
  }
}

void singleShot(Digest& d) {
  constexpr unsigned kW = 320, kH = 240;
  const std::vector<uint8_t> ref = blockScene(91, kW, kH, kW);
  // The moving frame sees the scene shifted by (5, -3) with its own noise.
  std::vector<uint8_t> scene = blockScene(91, kW + 16, kH + 16, kW + 16);
  std::vector<uint8_t> mov(kW * kH);
  PortableRandom random(92);
  for (unsigned r = 0; r < kH; ++r) {
    for (unsigned c = 0; c < kW; ++c) {
      const int x = static_cast<int>(c) + 5, y = static_cast<int>(r) + 13;
      // The pixel at column 10, row 0 comes from column 5, row 3 of ref. The first five columns
      // and the last three rows have no such source and read scene instead, where the largest
      // position used, column 324 and row 252, is inside its 336 x 256 pixels.
      const int v = (r + 3 < kH && c >= 5 ? ref[(r + 3) * kW + c - 5] : scene[y * (kW + 16) + x]) +
                    static_cast<int>(random.below(3)) - 1;
      mov[r * kW + c] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
  // Random chroma has no relation to the luma, so a misplaced chroma sample is not masked by
  // similar neighbours.
  const std::vector<uint8_t> movUV = randomBytes(93, kW * kH / 2);
  std::vector<uint8_t> outY(kW * kH, 0xee), outUV(kW * kH / 2, 0xee);
  float result[6] = {};
  EXPECT_EQ(vantoril_Uj9y4IUePe(ref.data(), mov.data(), movUV.data(), kW, kH, kW, kW, outY.data(),
                                outUV.data(), result),
            1);
  // Accepted, so that the digest covers the registration and the warp, not a copy.
  EXPECT_EQ(result[4], 1.0f);
  d.add(outY);
  d.add(outUV);
  d.add(result, sizeof(result));
}

void mergeBurst(Digest& d) {
  // Three frames of 32 x 16 luma; each ghost-map pixel covers 4 x 4 luma pixels.
  std::vector<cv::Mat> luma, chroma, weights;
  for (int f = 0; f < 3; ++f) {
    const std::vector<uint8_t> y = randomBytes(100 + f, 32 * 16);
    const std::vector<uint8_t> uv = randomBytes(110 + f, 32 * 8);
    const std::vector<uint8_t> g = randomBytes(120 + f, 8 * 4);
    // The clone is needed because the Mat would otherwise point into y, which is destroyed at the
    // end of this iteration, before mergeFrames runs. The same holds for uv and g.
    luma.push_back(cv::Mat(16, 32, CV_8UC1, const_cast<uint8_t*>(y.data())).clone());
    chroma.push_back(cv::Mat(8, 16, CV_8UC2, const_cast<uint8_t*>(uv.data())).clone());
    weights.push_back(cv::Mat(4, 8, CV_8UC1, const_cast<uint8_t*>(g.data())).clone());
  }
  cv::Mat outY, outUV;
  ASSERT_TRUE(mergeFrames(luma, chroma, weights, outY, outUV));
  ASSERT_TRUE(outY.isContinuous() && outUV.isContinuous());
  d.add(outY.data, outY.total() * outY.elemSize());
  d.add(outUV.data, outUV.total() * outUV.elemSize());
}

void ghostMapsAndNoise(Digest& d) {
  // Quarter-resolution frames: the reference, a noisier copy, a darker one and one with a block
  // that moved.
  constexpr int kW = 80, kH = 60;
  const std::vector<uint8_t> scene = blockScene(161, kW, kH, kW);
  const cv::Mat reference(kH, kW, CV_8UC1, const_cast<uint8_t*>(scene.data()));
  // Cloned because frames 1 and 3 are edited in place below and a plain copy of the Mat would
  // share its pixels with the reference. The subtraction makes a new image and saturates, so a
  // pixel of 5 becomes 0.
  std::vector<cv::Mat> frames{reference.clone(), reference.clone(), reference - 12,
                              reference.clone()};
  PortableRandom random(162);
  // One flat index over the pixels is valid because a cloned Mat has no gaps between rows. The
  // noise runs from -4 to 4.
  for (int i = 0; i < kW * kH; ++i) {
    const int v = frames[1].data[i] + static_cast<int>(random.below(9)) - 4;
    frames[1].data[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
  frames[3](cv::Rect(30, 20, 14, 12)).setTo(250);
  // Both settings work on the same frames, with new maps each time, so the two sets of maps differ
  // only through this flag.
  for (const bool toneCurve : {false, true}) {
    std::vector<cv::Mat> maps;
    computeGhostWeights(frames, 0, maps, 12.0f, 2.0f, 0.009f, 25.0f, 1, 0.01f, true, toneCurve,
                        1.3f);
    ASSERT_EQ(maps.size(), frames.size());
    // Keeps the digest meaningful: a map of zeros for the moved block would be just as
    // reproducible but would test nothing.
    EXPECT_GT(cv::countNonZero(maps[3]), 0) << "the moved block should show";
    for (const cv::Mat& m : maps) {
      ASSERT_TRUE(m.isContinuous());
      d.add(m.data, m.total());
    }
    cv::Mat noiseMap;
    computeMergeNoiseMap(maps, noiseMap);
    ASSERT_TRUE(noiseMap.isContinuous());
    d.add(noiseMap.data, noiseMap.total());
  }
  uint8_t table[256];
  makeGhostDifferenceTable(12.0f, 2.0f, 1.3f, table);
  d.add(table, sizeof(table));
  d.addValue(estimateMergeNoise(frames, reference));
  d.addValue(scaleResidualNoise(4, 3.0f, 1.7f));
}

// Interleaved chroma halved by the pair box step: the row kernel, and the pooled area resize.
void pairReductions(Digest& d) {
  // Each row holds 70 chroma pairs, 140 bytes, plus 4 of padding, and is reduced to 35 pairs. The
  // reduced image takes 11 * 70 = 770 bytes.
  constexpr int kPairs = 35, kRows = 22, kStride = 4 * kPairs + 4;
  const std::vector<uint8_t> image = blockScene(153, 4 * kPairs, kRows, kStride);
  std::vector<uint8_t> half(kRows / 2 * 2 * kPairs, 0xee);
  for (int y = 0; y < kRows / 2; ++y) {
    // Each call consumes two source rows and writes one packed row: y = 3 reads rows 6 and 7 and
    // writes from byte 210.
    downsamplePairRow2x2(image.data() + 2 * y * kStride, kStride, kPairs,
                         half.data() + y * 2 * kPairs);
  }
  d.add(half);
  const cv::Mat src(kRows, 2 * kPairs, CV_8UC2, const_cast<uint8_t*>(image.data()), kStride);
  cv::Mat resized;
  // The target is exactly half of 70 x 22 in both directions, so this resize covers the same 2 x 2
  // blocks as the loop above, on the same input.
  resizeArea(src, resized, {kPairs, kRows / 2}, 0, 0, cv::INTER_AREA);
  ASSERT_TRUE(resized.isContinuous());
  d.add(resized.data, resized.total() * resized.elemSize());
}

using test::ParityCase;
using test::ParityDigest;

// An expected value depends on the seeds, the order of the draws and the order of the add calls in
// its function. Changing one of these needs a new digest even when the kernels are untouched.
const ParityCase kCases[] = {
    {"IntegralSumSq", integralSumSqBands, 0xf4a9fd27303ff7cfull},
    {"FitHomography", homographyFits, 0x594c80cba9eda1a5ull},
    {"HomographyInliers", homographyInliers, 0xf7c30d59b7f709a6ull},
    {"RowArithmetic", rowArithmetic, 0x51f067f717b45f8bull},
    {"LookupTables", lookupTables, 0xa047d7944cb05c08ull},
    {"RansacHomography", ransacHomography, 0xde408f7ec4df6ca8ull},
    {"ResampleRows", resampleRows, 0x140878123be658b4ull},
    {"BlendRows", blendRows, 0xcccbbb6c4f50530cull},
    {"ImageReductions", imageReductions, 0xd686f5754182674dull},
    {"PairReductions", pairReductions, 0xffead59cff6456b5ull},
    {"FormatExports", formatExports, 0x70e4dfeaea4381e2ull},
    {"WarpNv21", warpNv21Frames, 0x8d384303b509a2a4ull},
    {"SingleShot", singleShot, 0xfac2922be1fa75f1ull},
    {"GhostMapsAndNoise", ghostMapsAndNoise, 0x9bba68be243df57full},
    {"MergeFrames", mergeBurst, 0xa28dd827fb093340ull},
};

// An ASSERT that fails inside produce leaves only that function. The comparison still runs on the
// partial digest, so a mismatch reported after such a failure is a consequence of it. The text
// needs 19 characters with its terminator, well within the buffer.
TEST_P(ParityDigest, MatchesCheckedInDigest) {
  Digest d;
  GetParam().produce(d);
  char actual[32];
  std::snprintf(actual, sizeof(actual), "0x%016" PRIx64, d.value());
  EXPECT_EQ(d.value(), GetParam().expected) << GetParam().name << " digest " << actual;
}

// The first argument becomes the prefix of the test names and has to differ from the prefixes used
// in the other files for this fixture.
INSTANTIATE_TEST_SUITE_P(Outputs, ParityDigest, ::testing::ValuesIn(kCases),
                         test::parityCaseName);

// Reference values of both building blocks, so that a broken generator or digest cannot make
// every row agree by accident.
TEST(ParityHelpers, GeneratorAndDigestGiveTheirPublishedValues) {
  // Two draws are checked, not one, so the step from one state to the next is covered as well as
  // the first output.
  PortableRandom random(0);
  EXPECT_EQ(random.next(), 0xe220a8397b1dcdafull);
  EXPECT_EQ(random.next(), 0x6e789e6aa1b965f4ull);
  Digest d;
  // The explicit length keeps the string's terminator out of the digest. The check on a Digest
  // with nothing added then fixes the starting value by itself.
  d.add("a", 1);
  EXPECT_EQ(d.value(), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(Digest().value(), 0xcbf29ce484222325ull);
}

}  // namespace
}  // namespace kvrn
