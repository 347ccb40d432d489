// Portable pseudo-random inputs and byte digests. Both are defined bit for bit (no standard
// library distributions, whose output differs between implementations), so a digest checked in
// from one target must hold on every other.
#ifndef VQ_TESTS_SUPPORT_DIGEST_H
#define VQ_TESTS_SUPPORT_DIGEST_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvrn::test {

// SplitMix64.
class PortableRandom {
 public:
  explicit PortableRandom(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  uint8_t byte() { return static_cast<uint8_t>(next() >> 56); }
  // In [0, bound) for bound > 0; the modulo bias is irrelevant here, the portability is not.
  uint32_t below(uint32_t bound) { return static_cast<uint32_t>((next() >> 32) % bound); }
  // In [lo, hi): 24 random bits are exact in a float, and the scaling rounds the same everywhere.
  float uniform(float lo, float hi) {
    const float unit = static_cast<float>(next() >> 40) * (1.0f / 16777216.0f);
    return lo + (hi - lo) * unit;
  }

 private:
  uint64_t state_;
};

inline std::vector<uint8_t> randomBytes(uint64_t seed, size_t count) {
  PortableRandom random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = random.byte();
  return bytes;
}

// FNV-1a, 64 bits, over the bytes as they lie in memory (both targets are little-endian).
class Digest {
 public:
  void add(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
      value_ = (value_ ^ bytes[i]) * 0x100000001b3ull;
    }
  }
  template <typename T>
  void add(const std::vector<T>& values) {
    add(values.data(), values.size() * sizeof(T));
  }
  template <typename T>
  void addValue(const T& value) {
    add(&value, sizeof(T));
  }
  uint64_t value() const { return value_; }

 private:
  uint64_t value_ = 0xcbf29ce484222325ull;
};

}  // namespace kvrn::test

#endif  // VQ_TESTS_SUPPORT_DIGEST_H
