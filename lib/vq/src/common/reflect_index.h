// Row and column indexes reflected at the borders without repeating the edge (-1 -> 1, n -> n - 2),
// then clamped into 0..n-1 for the few short lines that a reflection alone cannot cover.
#ifndef VQ_COMMON_REFLECT_INDEX_H
#define VQ_COMMON_REFLECT_INDEX_H

#include <algorithm>

namespace kvrn {

// For n > 0 and i within n - 1 of the line.
inline int reflectIndex(int i, int n) {
  if (i < 0) i = -i;
  if (i >= n) i = 2 * n - 2 - i;
  return std::clamp(i, 0, n - 1);
}

}  // namespace kvrn

#endif  // VQ_COMMON_REFLECT_INDEX_H
