/*
 * Row kernels behind the weighted merge and its noise map, in integer arithmetic. frameWeightsRow
 * turns ghost rows into weights, their sums and Q15 reciprocals of the sums. mergeWeightedRow then
 * adds up pixel times weight over the frames and multiplies by the reciprocal instead of dividing.
 * On x86 groups of sixteen are summed in registers and the tail goes through the accumulator row;
 * on ARM the whole row takes that second path. k is the number of elements sharing one weight, 4
 * or 2.
 */
#include "fusion/burst/merge_row_kernels.h"

#include <cstring>

#include "common/lut_kernels.h"
#include "platform/neon.h"

namespace kvrn {

namespace {

// The eight lanes of a group starting at element i, each holding the weight (or reciprocal) that
// covers it.
uint8x8_t spreadWeights(const uint8_t* weights, int i, int k) {
  // Two weights a, b become aaaabbbb by doubling twice. For k = 2, four weights a, b, c, d become
  // aabbccdd after one doubling.
  if (k == 4) {
    const uint8x8_t pair = vcreate_u8(uint64_t{weights[i / 4]} | uint64_t{weights[i / 4 + 1]} << 8);
    const uint8x8_t doubled = vzip_u8(pair, pair).val[0];
    return vzip_u8(doubled, doubled).val[0];
  }
  uint32_t four;
  // Copied with memcpy since the address need not be aligned, and exactly the four weights of this
  // group are read.
  std::memcpy(&four, weights + i / 2, sizeof four);
  const uint8x8_t quad = vcreate_u8(four);
  return vzip_u8(quad, quad).val[0];
}

int16x8_t spreadReciprocals(const int16_t* reciprocals, int i, int k) {
  if (k == 4) {
    // Must follow the same layout as spreadWeights, or sums would be divided by a neighbour's
    // weight sum.
    return vcombine_s16(vdup_n_s16(reciprocals[i / 4]), vdup_n_s16(reciprocals[i / 4 + 1]));
  }
  const int16x4_t quad = vld1_s16(reciprocals + i / 2);
  const int16x4x2_t zipped = vzip_s16(quad, quad);
  return vcombine_s16(zipped.val[0], zipped.val[1]);
}

#if !defined(__ARM_NEON) && !defined(__ARM_NEON__)
// SIMDe spreads the weights of a group through several shuffles and shifts; on x86 one byte
// shuffle spreads those of sixteen elements, and the sums and products are the same.
inline __m128i spreadWeights16(const uint8_t* weights, int i, int k) {
  if (k == 4) {
    uint32_t four;
    std::memcpy(&four, weights + i / 4, sizeof four);
    return _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(four)),
                            _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3));
  }
  uint64_t eight;
  std::memcpy(&eight, weights + i / 2, sizeof eight);
  return _mm_shuffle_epi8(_mm_cvtsi64_si128(static_cast<long long>(eight)),
                          _mm_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7));
}

// The sixteen bytes from the Q15 sums of elements i to i + 15.
inline __m128i normalizeSixteen(__m128i sumsLow, __m128i sumsHigh, const int16_t* reciprocals,
                                int i, int k) {
  __m128i low, high;
  if (k == 4) {
    const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(reciprocals + i / 4));
    const __m128i pairs = _mm_unpacklo_epi16(four, four);
    low = _mm_unpacklo_epi32(pairs, pairs);
    high = _mm_unpackhi_epi32(pairs, pairs);
  } else {
    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reciprocals + i / 2));
    low = _mm_unpacklo_epi16(eight, eight);
    high = _mm_unpackhi_epi16(eight, eight);
  }
  // The same rounding multiply as in normalizeWeightedRow, so a pixel's value does not depend on
  // which path handled it.
  const int16x8_t a =
      vqrdmulhq_s16(simde_int16x8_from_m128i(sumsLow), simde_int16x8_from_m128i(low));
  const int16x8_t b =
      vqrdmulhq_s16(simde_int16x8_from_m128i(sumsHigh), simde_int16x8_from_m128i(high));
  return _mm_packus_epi16(simde_int16x8_to_m128i(a), simde_int16x8_to_m128i(b));
}

// Whole groups of sixteen of mergeWeightedRow, every frame's products added in registers (the
// sums stay below 7651, so their order does not matter); returns where the tail starts.
int mergeSixteens(const uint8_t* const* pixels, const uint8_t* const* weights, int frames,
                  int length, const int16_t* reciprocals, uint8_t* out, int k) {
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 16 <= length; i += 16) {
    __m128i low = zero, high = zero;
    for (int f = 0; f < frames; ++f) {
      const __m128i w = spreadWeights16(weights[f], i, k);
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels[f] + i));
      // Bytes are widened with zeros first; a product is at most 255 * 3 = 765, so the low 16 bits
      // hold it whole.
      low = _mm_add_epi16(low, _mm_mullo_epi16(_mm_unpacklo_epi8(p, zero),
                                               _mm_unpacklo_epi8(w, zero)));
      high = _mm_add_epi16(high, _mm_mullo_epi16(_mm_unpackhi_epi8(p, zero),
                                                 _mm_unpackhi_epi8(w, zero)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     normalizeSixteen(low, high, reciprocals, i, k));
  }
  return i;
}
#endif

}  // namespace

// Adds to weightSum, so the caller clears it before the first frame. Ghost values 0, 64, 128 and
// 192 start the weights 3, 2, 1 and 0.
void accumulateFrameWeights(const uint8_t* ghost, int n, uint8_t* weights, uint8_t* weightSum) {
  const uint8x16_t three = vdupq_n_u8(3);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint8x16_t w = vsubq_u8(three, vshrq_n_u8(vld1q_u8(ghost + i), 6));
    vst1q_u8(weights + i, w);
    vst1q_u8(weightSum + i, vaddq_u8(vld1q_u8(weightSum + i), w));
  }
  for (; i < n; ++i) {
    const uint8_t w = static_cast<uint8_t>(3 - (ghost[i] >> 6));
    weights[i] = w;
    weightSum[i] = static_cast<uint8_t>(weightSum[i] + w);
  }
}

void accumulateWeightedRow(const uint8_t* pixels, const uint8_t* weights, int length, int16_t* acc,
                           int k) {
  // The unsigned view suits the widening multiply-add. Ten frames reach at most 7650, so the
  // values read the same when normalizeWeightedRow takes them as signed.
  uint16_t* sums = reinterpret_cast<uint16_t*>(acc);
  int i = 0;
  for (; i + 8 <= length; i += 8) {
    const uint16x8_t updated =
        vmlal_u8(vld1q_u16(sums + i), vld1_u8(pixels + i), spreadWeights(weights, i, k));
    vst1q_u16(sums + i, updated);
  }
  for (; i < length; ++i) {
    // Adds to what acc holds, so acc must be cleared before the first frame.
    sums[i] = static_cast<uint16_t>(sums[i] + pixels[i] * weights[i / k]);
  }
}

// Pixels 100 and 200 with weights 3 and 1 sum to 500; the reciprocal of 4 is 8192, and (500 * 8192
// + 0x4000) >> 15 = 125. Where the weights are all 0 the reciprocal is 0 and the output is 0.
void normalizeWeightedRow(const int16_t* acc, int length, const int16_t* reciprocals, uint8_t* out,
                          int k) {
  int i = 0;
  for (; i + 8 <= length; i += 8) {
    // vqrdmulh gives sat16((2ab + 2^15) >> 16), which is (ab + 0x4000) >> 15.
    const int16x8_t scaled =
        vqrdmulhq_s16(vld1q_s16(acc + i), spreadReciprocals(reciprocals, i, k));
    vst1_u8(out + i, vqmovun_s16(scaled));
  }
  for (; i < length; ++i) {
    int32_t v = (int32_t{acc[i]} * reciprocals[i / k] + 0x4000) >> 15;
    // Repeats the two saturations of the vector loop, first to 16 bits and then to a byte, so that
    // the tail agrees with it.
    v = v > 32767 ? 32767 : v;
    out[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

void mergeWeightedRow(const uint8_t* const* pixels, const uint8_t* const* weights, int frames,
                      int length, const int16_t* reciprocals, int16_t* acc, uint8_t* out, int k) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  const int start = 0;
#else
  const int start = mergeSixteens(pixels, weights, frames, length, reciprocals, out, k);
#endif
  // The tail (the whole row on ARM) through acc; start is a multiple of 16, so of k too.
  const int rest = length - start;
  // acc is indexed from the start of the tail, not of the row. With 1000 elements on x86, start is
  // 992, rest is 8 and, for k = 4, the weights begin at 248.
  if (rest <= 0) return;
  std::memset(acc, 0, sizeof(int16_t) * static_cast<size_t>(rest));
  for (int f = 0; f < frames; ++f) {
    accumulateWeightedRow(pixels[f] + start, weights[f] + start / k, rest, acc, k);
  }
  normalizeWeightedRow(acc, rest, reciprocals + start / k, out + start, k);
}

void fillWeightSumReciprocals(int16_t table[32]) {
  table[0] = 0;
  for (int s = 1; s < 32; ++s) {
    // Rounded to nearest: a sum of 3 gives 32769 / 3 = 10923. A sum of 1 would give 32768, which
    // int16_t cannot hold, so it is capped at 32767; a lone 255 still comes out as 255.
    const int rounded = (32768 + s / 2) / s;
    table[s] = static_cast<int16_t>(rounded > 32767 ? 32767 : rounded);
  }
}

void frameWeightsRow(const uint8_t* const* ghost, int frames, int n, const int16_t reciprocals[32],
                     uint8_t* const* weights, uint8_t* weightSum, int16_t* reciprocal) {
  std::memset(weightSum, 0, static_cast<size_t>(n));
  for (int f = 0; f < frames; ++f) accumulateFrameWeights(ghost[f], n, weights[f], weightSum);
  // The lookup has 32 entries, enough for the largest sum of ten frames, 30.
  lut32S16(weightSum, n, reciprocals, reciprocal);
}

void weightShareRow(const uint8_t* weights, const int16_t* reciprocals, int n, int16_t* share) {
  // Rounded reciprocals can push a full share over the top: weight 3 with sum 3 gives 3 * 10923 =
  // 32769, which would turn negative as int16_t. The product is therefore formed unsigned and
  // capped.
  const uint16x8_t limit = vdupq_n_u16(32767);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint16x8_t product = vmulq_u16(vmovl_u8(vld1_u8(weights + i)),
                                         vreinterpretq_u16_s16(vld1q_s16(reciprocals + i)));
    vst1q_s16(share + i, vreinterpretq_s16_u16(vminq_u16(product, limit)));
  }
  for (; i < n; ++i) {
    const uint16_t product =
        static_cast<uint16_t>(weights[i] * static_cast<uint16_t>(reciprocals[i]));
    share[i] = static_cast<int16_t>(product > 32767 ? 32767 : product);
  }
}

}  // namespace kvrn
