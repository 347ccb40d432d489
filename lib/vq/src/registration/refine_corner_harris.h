// Moves a point to the strongest Harris response within two pixels, integer-exact.
#ifndef VQ_REGISTRATION_REFINE_CORNER_HARRIS_H
#define VQ_REGISTRATION_REFINE_CORNER_HARRIS_H

#include <cstdint>

namespace kvrn {

// Evaluates R = ab - c^2 - (a + b)^2 / 16 (a, b, c the [1 4 6 4 1]-smoothed gradient products)
// at the 5 x 5 positions around (x, y), reading pixels x - 5 .. x + 5 and y - 5 .. y + 5. Returns
// 1 and writes the first position with the largest non-negative response and that response;
// returns 0 with nothing written when every response is negative, for a null pointer, a zero
// width or height, 0 < stride < width, or a point closer than 5 pixels to the left or top edge or
// than 6 to the right or bottom edge (x + 6 > width or y + 6 > height). stride 0 means width.
int refineCornerHarris(const uint8_t* image, uint32_t width, uint32_t height, uint32_t stride,
                       uint32_t x, uint32_t y, int32_t* outX, uint32_t* outY,
                       int32_t* outResponse);

}  // namespace kvrn

#endif  // VQ_REGISTRATION_REFINE_CORNER_HARRIS_H
