// Best normalised cross-correlation of an 8x8 patch over a small square of offsets.
#ifndef VQ_REGISTRATION_MATCH_PATCH_NCC8X8_H
#define VQ_REGISTRATION_MATCH_PATCH_NCC8X8_H

#include <cstdint>

namespace kvrn {

// Status codes of matchPatchNcc8x8.
enum NccStatus : int32_t {
  kNccOk = 0,
  kNccSearchTooLarge = 1,    // search size 20 or more
  kNccOutsideImage = 2,      // region not inside the image, or radius 6 or more
  kNccNoCorrelation = 3,     // no offset has a positive covariance
  kNccFlatPatch = 4,         // patch variance below the minimum
  kNccFlatBlock = 5,         // best block's variance at or below the minimum
  kNccBadArgument = 6,
};

// Compares the 64-byte patch with the 8x8 blocks whose top-left pixel is (x + dx - 4, y + dy - 4)
// for dx, dy in -r .. r, r = searchSize / 2 (at most 5); image rows are `width` bytes apart and
// only the 2(r + 4) square around (x, y) is read, which must lie strictly inside the image.
// On success *bestX, *bestY is the best (x + dx, y + dy) (first in row-major offset order among
// equals) and *score its correlation times 128, rounded (-128 .. 128). minVariance (in units of
// 64 x the pixel variance; 0 switches the tests off) rejects flat patches and flat best blocks.
// With subPixel non-zero, *subPixelX, *subPixelY receive the parabolic correction along each axis
// (0 where it is not made). Outputs per status: 6 writes nothing; 1, 2, 3 give (0, 0) and score
// 0; 4 gives (0, 0) and -127; 5 gives the best position and -127.
int32_t matchPatchNcc8x8(const uint8_t* patch, const uint8_t* image, int32_t width,
                         int32_t height, uint16_t x, uint16_t y, uint16_t searchSize,
                         int32_t minVariance, uint16_t* bestX, uint16_t* bestY, int32_t* score,
                         int32_t subPixel, float* subPixelX, float* subPixelY);

}  // namespace kvrn

#endif  // VQ_REGISTRATION_MATCH_PATCH_NCC8X8_H
