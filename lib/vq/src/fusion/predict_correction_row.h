// The colour model of the disparity-aware fusion applied to one row: the colour luma predicted
// from the monochrome luma and the chroma, kept within the RGB gamut of that chroma, less the
// monochrome luma.
#ifndef VQ_FUSION_PREDICT_CORRECTION_ROW_H
#define VQ_FUSION_PREDICT_CORRECTION_ROW_H

#include <array>
#include <cstdint>

namespace kvrn {

// The predicted luma pulled back towards the largest luma whose red, green and blue stay within
// 255 for chroma (v, u): unchanged at or below it, about 4 above it beyond.
uint8_t gamutSoftLimit(uint8_t luma, uint8_t v, uint8_t u);

// out[x] = gamutSoftLimit(sat_u8(rint(p)), v, u) - mono[x], with a = mono[x], (v, u) the chroma
// pair x and, in doubles and in this order, p = v k1 + a k0 + u k2 + (a k3) a + (a k4) v +
// (a k5) u + (v k6) v + (v k7) u + (u k8) u + k9. sat_u8 is cv::saturate_cast. On x86 pairs of
// pixels run in SSE doubles with the same operations in the same order, four pixels a step and
// the rest one by one, so every build gives the bytes of the plain form.
void predictCorrectionRow(const uint8_t* mono, const uint8_t* chroma, int n,
                          const std::array<double, 10>& k, int16_t* out);

}  // namespace kvrn

#endif  // VQ_FUSION_PREDICT_CORRECTION_ROW_H
