// Deterministic input rows for the row-kernel tests: random values with the extremes of the
// element type mixed in, and the lengths every kernel is checked at.
#ifndef VQ_TESTS_COMMON_KERNEL_ROWS_H
#define VQ_TESTS_COMMON_KERNEL_ROWS_H

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace kvrn::test {

// Every length through two groups of the widest step plus remainders, then one long odd row.
inline std::vector<int> kernelLengths() {
  std::vector<int> lengths;
  for (int n = 0; n <= 40; ++n) {
    lengths.push_back(n);
  }
  lengths.push_back(4099);
  return lengths;
}

template <typename T>
std::vector<T> extremeValues() {
  if constexpr (std::is_floating_point_v<T>) {
    // Large but finite, and nothing that could make a subnormal result.
    return {0.0f, -0.0f, 3.0e38f, -3.0e38f, 1.0e20f, -1.0e20f, 1.5f, -255.0f};
  } else {
    const T lo = std::numeric_limits<T>::min();
    const T hi = std::numeric_limits<T>::max();
    return {lo, hi, 0, static_cast<T>(lo + 1), static_cast<T>(hi - 1), 1, static_cast<T>(hi / 2)};
  }
}

// About one element in four is an extreme value.
template <typename T>
std::vector<T> randomRow(std::mt19937& rng, int n) {
  const std::vector<T> extremes = extremeValues<T>();
  std::uniform_int_distribution<int> pick(0, 3 * static_cast<int>(extremes.size()));
  std::vector<T> row(static_cast<size_t>(n));
  for (T& v : row) {
    const int k = pick(rng);
    if (k < static_cast<int>(extremes.size())) {
      v = extremes[static_cast<size_t>(k)];
    } else if constexpr (std::is_floating_point_v<T>) {
      v = std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng);
    } else {
      using Wide = std::conditional_t<sizeof(T) < sizeof(int), int, int64_t>;
      v = static_cast<T>(std::uniform_int_distribution<Wide>(std::numeric_limits<T>::min(),
                                                             std::numeric_limits<T>::max())(rng));
    }
  }
  return row;
}

// Bit-identical, except that any two NaNs match (their encoding is the platform's).
template <typename T>
bool sameValue(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    if (a != a && b != b) {
      return true;
    }
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  } else {
    return a == b;
  }
}

// Index of the first element where the rows differ, or -1.
template <typename T>
int firstDifference(const T* actual, const T* expected, int n) {
  for (int i = 0; i < n; ++i) {
    if (!sameValue(actual[i], expected[i])) {
      return i;
    }
  }
  return -1;
}

}  // namespace kvrn::test

#endif  // VQ_TESTS_COMMON_KERNEL_ROWS_H
