/*
 * Resamples single rows with stateless kernels. Except for decimation, each runs a vector loop
 * over whole blocks and then scalar code giving the same values, so a result does not depend on
 * which loop produced it. The 4x upsampling is a two-step chain: interpolateRows4x leaves its rows
 * scaled by 4, and interpolateRow4x applies its own factor of 4 and divides out 16. The box means
 * share two helpers that choose the columns of an incomplete last block.
 */
#include "common/row_resample.h"

#include "platform/neon.h"

namespace kvrn {

// The outputs keep the weight 4 undivided, so rounding happens only once, in interpolateRow4x.
// With a = 10 and b = 20 they are 40, 50, 60 and 70. Widening to 32 bits comes first because 4 *
// 32767 does not fit in 16.
void interpolateRows4x(const int16_t* a, const int16_t* b, int n, int32_t* o0, int32_t* o1,
                       int32_t* o2, int32_t* o3) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const int32x4_t va = vmovl_s16(vld1_s16(a + i));
    const int32x4_t vb = vmovl_s16(vld1_s16(b + i));
    const int32x4_t sum = vaddq_s32(va, vb);
    vst1q_s32(o0 + i, vshlq_n_s32(va, 2));
    // 3a + b is formed as (a + b) + 2a, and a + 3b below as (a + b) + 2b, so shifts and adds
    // replace the multiplications.
    vst1q_s32(o1 + i, vaddq_s32(sum, vshlq_n_s32(va, 1)));
    vst1q_s32(o2 + i, vshlq_n_s32(sum, 1));
    vst1q_s32(o3 + i, vaddq_s32(sum, vshlq_n_s32(vb, 1)));
  }
  for (; i < n; ++i) {
    const int32_t va = a[i];
    const int32_t vb = b[i];
    o0[i] = 4 * va;
    o1[i] = 3 * va + vb;
    o2[i] = 2 * va + 2 * vb;
    o3[i] = va + 3 * vb;
  }
}

namespace {

// The four outputs of one input x with right neighbour y. Every shifted value fits in 32 bits even
// where 3x + y does not, so the sums are formed in 64 bits.
void expand4(int32_t x, int32_t y, int16_t* out) {
  const int64_t wx = x;
  const int64_t wy = y;
  // x already carries a factor of 4, so output 0 needs only a division by 4; the others divide by
  // 16, or by 8 once their weights are halved. Adding half the divisor first rounds to nearest.
  // With x = 40 and y = 80 the outputs are 10, 13, 15 and 18.
  out[0] = saturateToInt16(static_cast<int32_t>((wx + 2) >> 2));
  out[1] = saturateToInt16(static_cast<int32_t>((3 * wx + wy + 8) >> 4));
  out[2] = saturateToInt16(static_cast<int32_t>((wx + wy + 4) >> 3));
  out[3] = saturateToInt16(static_cast<int32_t>((wx + 3 * wy + 8) >> 4));
}

}  // namespace

// The bound i + 4 < n is strict because each block also reads x[i + 4] as a right neighbour. It
// also leaves at least the last element to the scalar code, which alone handles the reflection.
void interpolateRow4x(const int32_t* x, int n, int16_t* dst) {
  if (n <= 0) {
    return;
  }
  int i = 0;
  // Built from halving adds and rounding shifts, which never overflow: with h = (x + y) >> 1,
  // (3x + y + 8) >> 4 == (((x + h) >> 1) + 2) >> 2 and (x + y + 4) >> 3 == (h + 2) >> 2.
  for (; i + 4 < n; i += 4) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
    const int32x4_t vx = vld1q_s32(x + i);
    const int32x4_t vy = vld1q_s32(x + i + 1);
    // Traced with x = 40 and y = 80: half is 60, the halving add of 40 and 60 gives 50, and (50 +
    // 2) >> 2 is 13, equal to (120 + 80 + 8) >> 4.
    const int32x4_t half = vhaddq_s32(vx, vy);
    int16x4x4_t out;
    out.val[0] = vqmovn_s32(vrshrq_n_s32(vx, 2));
    out.val[1] = vqmovn_s32(vrshrq_n_s32(vhaddq_s32(vx, half), 2));
    out.val[2] = vqmovn_s32(vrshrq_n_s32(half, 2));
    out.val[3] = vqmovn_s32(vrshrq_n_s32(vhaddq_s32(half, vy), 2));
    // Interleaves the four vectors, so the outputs of one input land next to each other.
    vst4_s16(dst + 4 * i, out);
#else
    // SIMDe forms the halving adds in 64-bit lanes and stores vst4_s16 one value at a time. The
    // same steps in 32 bits: (a + b) >> 1 as (a >> 1) + (b >> 1) + (a & b & 1), (v + 2) >> 2 as
    // (v >> 2) + bit 1 of v, then saturating packs and a 4 x 4 transpose of 16-bit values.
    const auto halvingAdd = [](__m128i a, __m128i b) {
      // The two shifts each drop a low bit; only when both bits are set do they add up to a lost
      // 1. For 3 and 5: 1 + 2 + 1 = 4.
      const __m128i carry = _mm_and_si128(_mm_and_si128(a, b), _mm_set1_epi32(1));
      return _mm_add_epi32(_mm_add_epi32(_mm_srai_epi32(a, 1), _mm_srai_epi32(b, 1)), carry);
    };
    const auto roundingShift2 = [](__m128i v) {
      // Adding 2 before the shift could overflow near the top of the range; adding bit 1
      // afterwards cannot. For v = 6: 1 + 1 = 2, the same as 8 >> 2.
      return _mm_add_epi32(_mm_srai_epi32(v, 2),
                           _mm_and_si128(_mm_srli_epi32(v, 1), _mm_set1_epi32(1)));
    };
    const __m128i vx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i + 1));
    const __m128i half = halvingAdd(vx, vy);
    const __m128i out01 = _mm_packs_epi32(roundingShift2(vx), roundingShift2(halvingAdd(vx, half)));
    const __m128i out23 =
        _mm_packs_epi32(roundingShift2(half), roundingShift2(halvingAdd(half, vy)));
    // out01 holds outputs 0 of four inputs, then their outputs 1; out23 likewise holds outputs 2
    // and 3. Two rounds of unpacking reorder them to outputs 0 to 3 of the first input, then of
    // the next.
    const __m128i t0 = _mm_unpacklo_epi16(out01, out23);
    const __m128i t1 = _mm_unpackhi_epi16(out01, out23);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_unpacklo_epi16(t0, t1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i + 8), _mm_unpackhi_epi16(t0, t1));
#endif
  }
  for (; i + 1 < n; ++i) {
    expand4(x[i], x[i + 1], dst + 4 * i);
  }
  // The last element's right neighbour is reflected; a single element has only itself.
  expand4(x[n - 1], x[n >= 2 ? n - 2 : 0], dst + 4 * (n - 1));
}

namespace {

// Step is a template argument so that the loop is compiled with a constant stride.
template <int Step>
void decimateBy(const uint8_t* src, int outputs, uint8_t* dst) {
  for (int j = 0; j < outputs; ++j) {
    dst[j] = src[j * Step];
  }
}

}  // namespace

void decimateRow(const uint8_t* src, int n, int step, uint8_t* dst) {
  if (n <= 0 || step < 1) {
    return;
  }
  // Rounds up, so a partial last step still yields its first byte: n = 10 and step = 4 give 3
  // outputs, from bytes 0, 4 and 8. The last index read stays below n.
  const int outputs = (n + step - 1) / step;
  switch (step) {
    case 2:
      decimateBy<2>(src, outputs, dst);
      break;
    case 3:
      decimateBy<3>(src, outputs, dst);
      break;
    case 4:
      decimateBy<4>(src, outputs, dst);
      break;
    case 8:
      decimateBy<8>(src, outputs, dst);
      break;
    default:
      for (int j = 0; j < outputs; ++j) {
        dst[j] = src[j * step];
      }
      break;
  }
}

void halveRow(const uint8_t* src, int n, uint8_t* dst) {
  if (n <= 0) {
    return;
  }
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    // Splits even and odd bytes into two vectors, so one halving add averages 16 neighbouring
    // pairs without overflowing a byte. It rounds down, as the scalar shift does.
    const uint8x16x2_t pairs = vld2q_u8(src + i);
    vst1q_u8(dst + i / 2, vhaddq_u8(pairs.val[0], pairs.val[1]));
  }
  for (; i + 2 <= n; i += 2) {
    dst[i / 2] = static_cast<uint8_t>((src[i] + src[i + 1]) >> 1);
  }
  // Here i is n - 1. For n = 5, dst[2] is the mean of src[4] and src[3]; for n = 1 the byte pairs
  // with itself.
  if (i < n) {
    // Odd length: the last byte pairs with its reflected neighbour.
    dst[i / 2] = static_cast<uint8_t>((src[n - 1] + src[n >= 2 ? n - 2 : 0]) >> 1);
  }
}

void repeatBytes2(const uint8_t* src, int n, uint8_t* dst) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint8x16_t v = vld1q_u8(src + i);
    const uint8x16x2_t twice = vzipq_u8(v, v);
    vst1q_u8(dst + 2 * i, twice.val[0]);
    vst1q_u8(dst + 2 * i + 16, twice.val[1]);
  }
  for (; i < n; ++i) dst[2 * i] = dst[2 * i + 1] = src[i];
}

void doubleRow(const uint8_t* src, int n, uint8_t* dst) {
  // Number of source bytes, rounded up: an odd n ends on a copied byte and needs no mean after it.
  const int m = (n + 1) / 2;
  int o = 0;
  // More than 32 outputs left guarantees that src[o / 2 + 16] exists.
  for (; n - o > 32; o += 32) {
    const uint8x16_t here = vld1q_u8(src + o / 2);
    // The same bytes shifted by one, giving each lane its right neighbour. With n = 33, m is 17
    // and this load ends exactly at src[16].
    const uint8x16_t next = vld1q_u8(src + o / 2 + 1);
    uint8x16x2_t out;
    out.val[0] = here;
    out.val[1] = vhaddq_u8(here, next);
    vst2q_u8(dst + o, out);
  }
  for (; o < n; o += 2) {
    const int j = o / 2;
    dst[o] = src[j];
    if (o + 1 < n) {
      // Even length: the last source byte's right neighbour is reflected.
      const int right = j + 1 < m ? j + 1 : (j > 0 ? j - 1 : j);
      dst[o + 1] = static_cast<uint8_t>((src[j] + src[right]) >> 1);
    }
  }
}

namespace {

// Column c of a partial last block, reflected back into a row of n >= 1 columns; the blocks
// reach at most two columns before the start of the row.
int reflectColumn(int c, int n) {
  if (n == 1) {
    return 0;
  }
  return c < 0 ? -c : c;
}

// The columns that complete a last 4x4 block of rem = n % 4 (1..3) columns.
void partialColumns4(int n, int* cols) {
  if (n % 4 == 1) {
    for (int k = 0; k < 4; ++k) {
      cols[k] = reflectColumn(n - 4 + k, n);
    }
  } else {
    cols[0] = reflectColumn(n - 3, n);
    cols[1] = reflectColumn(n - 2, n);
    cols[2] = reflectColumn(n - 2, n);
    cols[3] = reflectColumn(n - 1, n);
  }
}

}  // namespace

void boxDown2x2ToFloat(const uint8_t* row0, const uint8_t* row1, int n, float* dst) {
  if (n <= 0) {
    return;
  }
  const int full = n / 2;
  int j = 0;
  for (; j + 8 <= full; j += 8) {
    // Pairwise widening adds put each 2x2 block in one 16-bit lane; the largest sum, 4 * 255 =
    // 1020, fits.
    const uint16x8_t sum =
        vaddq_u16(vpaddlq_u8(vld1q_u8(row0 + 2 * j)), vpaddlq_u8(vld1q_u8(row1 + 2 * j)));
    vst1q_f32(dst + j, vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(vget_low_u16(sum))), 0.25f));
    vst1q_f32(dst + j + 4, vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(vget_high_u16(sum))), 0.25f));
  }
  for (; j < full; ++j) {
    const int sum = row0[2 * j] + row0[2 * j + 1] + row1[2 * j] + row1[2 * j + 1];
    dst[j] = static_cast<float>(sum) * 0.25f;
  }
  if (n % 2 != 0) {
    const int c0 = n - 1;
    // The single column left over is averaged with the one before it, or with itself when n is 1.
    const int c1 = reflectColumn(n - 2, n);
    const int sum = row0[c0] + row0[c1] + row1[c0] + row1[c1];
    dst[full] = static_cast<float>(sum) / 4.0f;
  }
}

void boxDown4x4ToFloat(const uint8_t* row0, const uint8_t* row1, const uint8_t* row2,
                       const uint8_t* row3, int n, float* dst) {
  if (n <= 0) {
    return;
  }
  const uint8_t* const rows[4] = {row0, row1, row2, row3};
  const int full = n / 4;
  int j = 0;
  for (; j + 4 <= full; j += 4) {
    const int c = 4 * j;
    const uint16x8_t pairs = vaddq_u16(
        vaddq_u16(vpaddlq_u8(vld1q_u8(row0 + c)), vpaddlq_u8(vld1q_u8(row1 + c))),
        vaddq_u16(vpaddlq_u8(vld1q_u8(row2 + c)), vpaddlq_u8(vld1q_u8(row3 + c))));
    // Each lane of pairs covers two columns of all four rows; adding neighbours completes the 4x4
    // sums in output order. They reach at most 16 * 255 = 4080.
    const uint16x4_t sums = vpadd_u16(vget_low_u16(pairs), vget_high_u16(pairs));
    vst1q_f32(dst + j, vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(sums)), 0.0625f));
  }
  for (; j < full; ++j) {
    int sum = 0;
    for (const uint8_t* row : rows) {
      sum += row[4 * j] + row[4 * j + 1] + row[4 * j + 2] + row[4 * j + 3];
    }
    dst[j] = static_cast<float>(sum) * 0.0625f;
  }
  if (n % 4 != 0) {
    int cols[4];
    partialColumns4(n, cols);
    int sum = 0;
    for (const uint8_t* row : rows) {
      sum += row[cols[0]] + row[cols[1]] + row[cols[2]] + row[cols[3]];
    }
    dst[full] = static_cast<float>(sum) / 16.0f;
  }
}

void boxDown2x2U16ToFloat(const uint16_t* row0, const uint16_t* row1, int n, float* dst) {
  if (n <= 0) {
    return;
  }
  const int full = n / 2;
  int j = 0;
  for (; j + 4 <= full; j += 4) {
    // Sums need 32 bits here, as four samples can reach 262140.
    const uint32x4_t sum =
        vaddq_u32(vpaddlq_u16(vld1q_u16(row0 + 2 * j)), vpaddlq_u16(vld1q_u16(row1 + 2 * j)));
    vst1q_f32(dst + j, vmulq_n_f32(vcvtq_f32_u32(sum), 0.25f));
  }
  for (; j < full; ++j) {
    const uint32_t sum = uint32_t{row0[2 * j]} + row0[2 * j + 1] + row1[2 * j] + row1[2 * j + 1];
    dst[j] = static_cast<float>(sum) * 0.25f;
  }
  if (n % 2 != 0) {
    const int c0 = n - 1;
    const int c1 = reflectColumn(n - 2, n);
    const uint32_t sum = uint32_t{row0[c0]} + row0[c1] + row1[c0] + row1[c1];
    dst[full] = static_cast<float>(sum) / 4.0f;
  }
}

void boxDown4x4U16ToFloat(const uint16_t* row0, const uint16_t* row1, const uint16_t* row2,
                          const uint16_t* row3, int n, float* dst) {
  if (n <= 0) {
    return;
  }
  const uint16_t* const rows[4] = {row0, row1, row2, row3};
  const int full = n / 4;
  int j = 0;
  for (; j + 4 <= full; j += 4) {
    const int c = 4 * j;
    uint32x4_t low = vdupq_n_u32(0);
    uint32x4_t high = vdupq_n_u32(0);
    for (const uint16_t* row : rows) {
      // Adds neighbouring samples and accumulates them over the four rows; low covers columns c to
      // c + 7, high the next eight.
      low = vpadalq_u16(low, vld1q_u16(row + c));
      high = vpadalq_u16(high, vld1q_u16(row + c + 8));
    }
    const uint32x4_t sums = vcombine_u32(vpadd_u32(vget_low_u32(low), vget_high_u32(low)),
                                         vpadd_u32(vget_low_u32(high), vget_high_u32(high)));
    // The largest sum, 16 * 65535 = 1048560, is below 2^24, so the conversion to float is exact,
    // and scaling by a power of two keeps it so.
    vst1q_f32(dst + j, vmulq_n_f32(vcvtq_f32_u32(sums), 0.0625f));
  }
  for (; j < full; ++j) {
    uint32_t sum = 0;
    for (const uint16_t* row : rows) {
      sum += uint32_t{row[4 * j]} + row[4 * j + 1] + row[4 * j + 2] + row[4 * j + 3];
    }
    dst[j] = static_cast<float>(sum) * 0.0625f;
  }
  if (n % 4 != 0) {
    int cols[4];
    partialColumns4(n, cols);
    uint32_t sum = 0;
    for (const uint16_t* row : rows) {
      sum += uint32_t{row[cols[0]]} + row[cols[1]] + row[cols[2]] + row[cols[3]];
    }
    dst[full] = static_cast<float>(sum) / 16.0f;
  }
}

}  // namespace kvrn
