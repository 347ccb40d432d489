#include "platform/neon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Saturating rounding doubling multiply-high as NEON defines it.
int16_t referenceQrdmulh(int16_t a, int16_t b) {
  const int64_t r = (2 * static_cast<int64_t>(a) * b + (1 << 15)) >> 16;
  return static_cast<int16_t>(r > INT16_MAX ? INT16_MAX : (r < INT16_MIN ? INT16_MIN : r));
}

TEST(NeonLayer, SaturatingRoundingMultiplyHighMatchesArm) {
  const int16_t a[8] = {-32768, -32768, 32767, 16384, -1, 0, 12345, -32768};
  const int16_t b[8] = {-32768, 32767, 32767, 16384, -1, -32768, -23456, -32767};
  int16_t wide[8];
  vst1q_s16(wide, vqrdmulhq_s16(vld1q_s16(a), vld1q_s16(b)));
  int16_t narrow[4];
  vst1_s16(narrow, vqrdmulh_s16(vld1_s16(a), vld1_s16(b)));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(wide[i], referenceQrdmulh(a[i], b[i])) << i;
    if (i < 4) {
      EXPECT_EQ(narrow[i], referenceQrdmulh(a[i], b[i])) << i;
    }
  }
  EXPECT_EQ(wide[0], 32767);
  EXPECT_EQ(wide[7], 32767);
}

// Every a against the b that reach the extremes of the product, and some in between.
TEST(NeonLayer, SaturatingRoundingMultiplyHighForEveryFirstOperand) {
  const int16_t bs[] = {-32768, -32767, -16384, -12345, -2, -1, 0, 1, 2, 255, 16384, 32767};
  for (const int16_t b : bs) {
    int16_t a[8], out[8];
    for (int start = -32768; start < 32768; start += 8) {
      for (int k = 0; k < 8; ++k) a[k] = static_cast<int16_t>(start + k);
      vst1q_s16(out, vqrdmulhq_s16(vld1q_s16(a), vdupq_n_s16(b)));
      for (int k = 0; k < 8; ++k) {
        ASSERT_EQ(out[k], referenceQrdmulh(a[k], b)) << a[k] << " * " << b;
      }
    }
  }
}

}  // namespace

// ---- Reciprocal estimate and step ----------------------------------------------------------------
namespace {

float bitsToFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

uint32_t floatToBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// The architecture's estimate for a normal operand, in double precision as the algorithm is
// documented: scale the mantissa into [0.5, 1), look up 1/x at the midpoint of its 1/512 step,
// round to 1/256, then restore the exponent.
float referenceRecipEstimate(float x) {
  int e;
  const double m = std::frexp(static_cast<double>(std::fabs(x)), &e);  // |x| = m * 2^e
  const int q = static_cast<int>(m * 512.0);
  const double r = 1.0 / ((q + 0.5) / 512.0);
  const int s = static_cast<int>(256.0 * r + 0.5);
  // s/256 approximates 1/m, which lies in (1, 2], so 1/|x| ~ (s/256) * 2^-e.
  const double estimate = std::ldexp(s / 256.0, -e);
  return static_cast<float>(std::copysign(estimate, static_cast<double>(x)));
}

TEST(NeonLayer, ReciprocalEstimateMatchesArmTable) {
  // Known device values, then every table entry at two exponents and both signs.
  const float probes[] = {1.0f, 2.0f, 3.0f, 0.75f, 1000.0f, 1.0e-30f};
  const float expected[] = {0.998046875f, 0.4990234375f, 0.3330078125f, 1.33203125f,
                            referenceRecipEstimate(1000.0f), referenceRecipEstimate(1.0e-30f)};
  for (size_t i = 0; i < sizeof probes / sizeof probes[0]; ++i) {
    float out[4];
    vst1q_f32(out, vrecpeq_f32(vdupq_n_f32(probes[i])));
    EXPECT_EQ(floatToBits(out[0]), floatToBits(expected[i])) << probes[i];
  }
  for (uint32_t entry = 0; entry < 256; ++entry) {
    for (uint32_t exponent : {100u, 140u}) {
      const uint32_t bits = (exponent << 23) | (entry << 15) | 0x1234u;
      const float in[4] = {bitsToFloat(bits), -bitsToFloat(bits), bitsToFloat(bits | 0x7FFFu),
                           bitsToFloat(bits & ~0x7FFFu)};
      float out[4];
      vst1q_f32(out, vrecpeq_f32(vld1q_f32(in)));
      for (int lane = 0; lane < 4; ++lane) {
        ASSERT_EQ(floatToBits(out[lane]), floatToBits(referenceRecipEstimate(in[lane])))
            << entry << " " << exponent << " " << lane;
      }
    }
  }
}

TEST(NeonLayer, ReciprocalEstimateSpecialOperands) {
  const float inf = std::numeric_limits<float>::infinity();
  const float in[] = {0.0f, -0.0f, 1.0e-40f, inf, -inf, 1.0e38f, -1.0e38f, bitsToFloat(0x7FC00001u)};
  const uint32_t expected[] = {0x7F800000u, 0xFF800000u, 0x7F800000u, 0u, 0x80000000u,
                               0u, 0x80000000u, 0x7FC00000u};
  for (size_t i = 0; i < sizeof in / sizeof in[0]; ++i) {
    float out[4];
    vst1q_f32(out, vrecpeq_f32(vdupq_n_f32(in[i])));
    EXPECT_EQ(floatToBits(out[0]), expected[i]) << i;
  }
}

TEST(NeonLayer, ReciprocalStepIsUnfusedTwoMinusProduct) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float a, b;
    float expected;
  };
  // 1 + 2^-12 squared needs 25 bits: a fused step would keep the 2^-24 that the rounded product
  // loses.
  const float nearOne = 1.0f + 1.0f / 4096.0f;
  const Case cases[] = {
      {3.0f, 0.3330078125f, 2.0f - 3.0f * 0.3330078125f},
      {nearOne, nearOne, 2.0f - static_cast<float>(1.0 + 2.0 / 4096.0)},
      {inf, 0.0f, 2.0f},
      {0.0f, -inf, 2.0f},
      {1.0e-40f, 1.0e30f, 2.0f},  // subnormal operand flushed
      {inf, 2.0f, -inf},
  };
  for (const Case& c : cases) {
    float out[4];
    vst1q_f32(out, vrecpsq_f32(vdupq_n_f32(c.a), vdupq_n_f32(c.b)));
    EXPECT_EQ(floatToBits(out[0]), floatToBits(c.expected)) << c.a << " " << c.b;
  }
}

}  // namespace

// ---- Float add, subtract and multiply ------------------------------------------------------------
namespace {

// ARMv7 NEON: subnormal operands and results become zeros of their sign (a result judged before
// rounding), NaN results are the default NaN.
TEST(NeonLayer, FloatArithmeticFlushesSubnormalsLikeArm) {
  const float smallest = bitsToFloat(0x00800000u);
  const float sub = bitsToFloat(0x000AE398u);
  struct Case {
    char op;
    float a, b;
    uint32_t expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {'+', sub, 0.0f, 0x00000000u},                      // subnormal operand
      {'+', -sub, -0.0f, 0x80000000u},                    // keeps its sign
      {'+', sub, 1.0f, floatToBits(1.0f)},                // flushed before it is added
      {'-', 2.0f * smallest, 1.5f * smallest, 0x00000000u},  // subnormal difference
      {'-', 3.0f, 1.0f, floatToBits(2.0f)},
      {'*', smallest, 0.5f, 0x00000000u},                 // subnormal product
      {'*', -smallest, 0.5f, 0x80000000u},
      {'*', bitsToFloat(0x3F7FFFFFu), smallest, 0x00000000u},  // rounds up to the smallest normal
      {'*', bitsToFloat(0x3F800001u), smallest, 0x00800001u},
      {'*', 2.0f, smallest, 0x01000000u},
      {'+', inf, -inf, 0x7FC00000u},                      // default NaN
      {'*', bitsToFloat(0xFFC01234u), 1.0f, 0x7FC00000u},
  };
  for (const Case& c : cases) {
    const float32x4_t a = vdupq_n_f32(c.a);
    const float32x4_t b = vdupq_n_f32(c.b);
    float out[4];
    vst1q_f32(out, c.op == '+' ? vaddq_f32(a, b) : (c.op == '-' ? vsubq_f32(a, b) : vmulq_f32(a, b)));
    for (float lane : out) {
      EXPECT_EQ(floatToBits(lane), c.expected) << c.op << " " << c.a << " " << c.b;
    }
    if (c.op == '*') {
      vst1q_f32(out, vmulq_n_f32(a, c.b));
      EXPECT_EQ(floatToBits(out[0]), c.expected) << "by scalar " << c.a << " " << c.b;
    }
  }
}

}  // namespace

// ---- Float add and multiply without the ARMv7 corrections ----------------------------------------
namespace {

TEST(NeonLayer, UncorrectedFormsAgreeWithDeviceFormsWhereValid) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Step: normal, infinite and zero operands (of either sign), never NaN or subnormal.
  const float a[2][4] = {{3.0f, inf, 0.0f, -2.5f}, {-0.0f, 5.0f, -inf, 1e30f}};
  const float b[2][4] = {{0.3330078125f, 0.0f, inf, 1e20f}, {-inf, -0.0f, -0.0f, 1e30f}};
  for (int row = 0; row < 2; ++row) {
    float raw[4], device[4];
    vst1q_f32(raw, kvrn::neon_raw::recpsq_f32(vld1q_f32(a[row]), vld1q_f32(b[row])));
    vst1q_f32(device, vrecpsq_f32(vld1q_f32(a[row]), vld1q_f32(b[row])));
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(floatToBits(raw[i]), floatToBits(device[i])) << row << " " << i;
    }
  }
#if !(defined(__ARM_NEON) || defined(__ARM_NEON__))
  // Flush (on ARM the arithmetic itself flushes, and this passes values through): subnormals of
  // either sign become zeros of that sign; zeros, normals from the smallest on and infinities stay.
  const uint32_t flushCases[][2] = {
      {0x00000001u, 0x00000000u}, {0x807FFFFFu, 0x80000000u}, {0x00000000u, 0x00000000u},
      {0x80000000u, 0x80000000u}, {0x00800000u, 0x00800000u}, {0x80800000u, 0x80800000u},
      {0x3F800000u, 0x3F800000u}, {0xFF800000u, 0xFF800000u},
  };
  for (const auto& c : flushCases) {
    float out[4];
    vst1q_f32(out, kvrn::neon_raw::flushq_f32(vdupq_n_f32(bitsToFloat(c[0]))));
    EXPECT_EQ(floatToBits(out[0]), c[1]) << std::hex << c[0];
  }
#endif
  // Index conversion: NaN gives 0; out-of-range lanes land at or past 2^31 - 1 unsigned.
  const float v[4] = {nan, -0.7f, 3e9f, -3e9f};
  uint32_t index[4];
  vst1q_u32(index, vreinterpretq_u32_s32(kvrn::neon_raw::cvtq_s32_f32(vld1q_f32(v))));
  EXPECT_EQ(index[0], 0u);
  EXPECT_EQ(index[1], 0u);
  EXPECT_GE(index[2], 0x7FFFFFFFu);
  EXPECT_GE(index[3], 0x7FFFFFFFu);
  // Fraction conversion below 2^31: negative lanes and NaN give 0.
  const float f[4] = {nan, -200.5f, 255.9f, 1e9f};
  uint32_t fraction[4];
  vst1q_u32(fraction, kvrn::neon_raw::cvtq_u32_f32(vld1q_f32(f)));
  EXPECT_EQ(fraction[0], 0u);
  EXPECT_EQ(fraction[1], 0u);
  EXPECT_EQ(fraction[2], 255u);
  EXPECT_EQ(fraction[3], 1000000000u);
}

}  // namespace
