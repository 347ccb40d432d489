// Helpers the fuzz targets share: values drawn from the input and host planes sized exactly to
// their geometry, so that AddressSanitizer sees the first byte read or written past a plane.
#ifndef VQ_FUZZ_FUZZ_INPUT_H
#define VQ_FUZZ_FUZZ_INPUT_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace kvrn::fuzz {

// A float the host might send: mostly small integers, sometimes a value that trips arithmetic.
inline float pickFloat(FuzzedDataProvider& in, int low, int high) {
  static const float kSpecial[] = {
      std::numeric_limits<float>::quiet_NaN(),
      -std::numeric_limits<float>::quiet_NaN(),
      std::numeric_limits<float>::infinity(),
      -std::numeric_limits<float>::infinity(),
      std::numeric_limits<float>::max(),
      -std::numeric_limits<float>::max(),
      std::numeric_limits<float>::denorm_min(),
      1e30f, -1e30f, 3e9f, -3e9f, 2147483648.0f, -2147483904.0f, 1073741824.0f, 0.5f, -0.5f,
      0.999f, 1e-7f,
  };
  const uint8_t mode = in.ConsumeIntegral<uint8_t>();
  if (mode < 160) return static_cast<float>(in.ConsumeIntegralInRange<int>(low, high));
  if (mode < 240) return kSpecial[mode % (sizeof(kSpecial) / sizeof(kSpecial[0]))];
  return in.ConsumeFloatingPoint<float>();
}

// A row stride for rows of rowBytes: mostly 0 (packed) or at least a row, sometimes shorter than a
// row, which the exports must refuse without touching the plane.
inline unsigned pickStride(FuzzedDataProvider& in, std::size_t rowBytes) {
  const uint8_t kind = in.ConsumeIntegral<uint8_t>();
  if (kind < 128) return 0;
  if (kind >= 244 && rowBytes > 1) return static_cast<unsigned>(1 + kind % (rowBytes - 1));
  return static_cast<unsigned>(rowBytes + (kind & 15));
}

// Bytes that a rows x rowBytes plane with this stride spans: the last row ends at its last pixel.
inline std::size_t planeSpan(std::size_t rows, std::size_t rowBytes, unsigned stride) {
  if (rows == 0 || rowBytes == 0) return 0;
  const std::size_t step = stride == 0 ? rowBytes : stride;
  return (rows - 1) * step + rowBytes;
}

// A heap block of exactly n bytes (at least one, so that the pointer is never null and a plane
// without pixels still has an address). Padding bytes start as `fill`.
class Block {
 public:
  explicit Block(std::size_t n, uint8_t fill = 0xA5)
      : size_(n), bytes_(new uint8_t[n == 0 ? 1 : n]) {
    std::memset(bytes_.get(), fill, n == 0 ? 1 : n);
  }
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::unique_ptr<uint8_t[]> bytes_;
};

// Fills the pixels of a plane (not its padding) from the input, repeating what is left; with no
// input left, a texture that gives the registration something to find.
inline void fillPlane(Block& block, std::size_t rows, std::size_t rowBytes, unsigned stride,
                      const std::vector<uint8_t>& pixels, std::size_t offset) {
  const std::size_t step = stride == 0 ? rowBytes : stride;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < rowBytes; ++c) {
      uint8_t v;
      if (!pixels.empty()) {
        v = pixels[(offset + r * rowBytes + c) % pixels.size()];
      } else {
        const std::size_t x = c + offset, y = r + offset / 3;
        v = static_cast<uint8_t>(((x * 37) ^ (y * 101) ^ ((x / 4) * (y / 4) * 13)) + 64);
      }
      block.data()[r * step + c] = v;
    }
  }
}

// Whether every byte of a block still holds the fill it was made with.
inline bool untouched(const Block& block, uint8_t fill = 0xA5) {
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (block.data()[i] != fill) return false;
  }
  return true;
}

// True when no byte between the rows of a plane (the padding of a stride) differs from `fill`.
inline bool paddingIntact(const Block& block, std::size_t rows, std::size_t rowBytes,
                          unsigned stride, uint8_t fill = 0xA5) {
  if (stride == 0 || rows == 0 || rowBytes == 0) return true;
  for (std::size_t r = 0; r + 1 < rows; ++r) {
    for (std::size_t c = rowBytes; c < stride; ++c) {
      if (block.data()[r * stride + c] != fill) return false;
    }
  }
  return true;
}

}  // namespace kvrn::fuzz

#endif  // VQ_FUZZ_FUZZ_INPUT_H
