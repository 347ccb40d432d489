// Float-to-int truncation toward zero that is defined for every input.
#ifndef VQ_COMMON_TRUNCATE_TO_INT_H
#define VQ_COMMON_TRUNCATE_TO_INT_H

#include <climits>
#include <cmath>

namespace kvrn {

// NaN gives 0 and values beyond the int range saturate; a plain cast would be undefined there.
inline int truncateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(v);
}

}  // namespace kvrn

#endif  // VQ_COMMON_TRUNCATE_TO_INT_H
