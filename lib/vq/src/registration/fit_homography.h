// Least-squares homography through listed point pairs (h8 fixed at 1).
#ifndef VQ_REGISTRATION_FIT_HOMOGRAPHY_H
#define VQ_REGISTRATION_FIT_HOMOGRAPHY_H

#include "registration/point_pair_set.h"

namespace kvrn {

// Writes all nine entries of h (row-major 3x3) in every case:
// - fewer than four indices (or a null point or index array): all nine are 0;
// - otherwise the single-precision normal-equation solve, or, when that system is badly scaled
//   (diagonal spread above 1e8) or not positive definite, fitHomographyDouble's result.
// Does nothing when h is null.
void fitHomography(const PointPairSet& set, float* h);

// The double-precision solve: all zero for fewer than four indices, (0, ..., 0, 1) for a system
// that is singular even in double precision.
void fitHomographyDouble(const PointPairSet& set, float* h);

}  // namespace kvrn

#endif  // VQ_REGISTRATION_FIT_HOMOGRAPHY_H
