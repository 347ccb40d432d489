// Which listed point pairs a homography maps to within a squared distance.
#ifndef VQ_REGISTRATION_HOMOGRAPHY_INLIERS_H
#define VQ_REGISTRATION_HOMOGRAPHY_INLIERS_H

#include <cstdint>

#include "registration/point_pair_set.h"

namespace kvrn {

// A pair is an inlier when threshold * w^2 > ex^2 + ey^2 (strict, no division), ex and ey being
// the reprojection error multiplied by w; a point mapped to infinity (w = 0) never is. The
// inliers' indices go to inliers[0 .. *inlierCount - 1] in list order; inliers needs room for
// set.indexCount entries. Returns 0 when every listed pair is an inlier (an empty list included),
// -1 otherwise. A null count pointer, or a non-empty list with a null array, returns -1 with
// nothing written (the count, when given, set to 0).
int32_t collectHomographyInliers(const PointPairSet& set, const float* h, float threshold,
                                 uint16_t* inliers, int32_t* inlierCount);

}  // namespace kvrn

#endif  // VQ_REGISTRATION_HOMOGRAPHY_INLIERS_H
