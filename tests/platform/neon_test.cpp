#include "platform/neon.h"

#include <gtest/gtest.h>

#include <cstdint>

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

}  // namespace
