// An 8-bit image whose last byte sits right before an inaccessible page, so that a read past the
// end of the buffer faults instead of passing unnoticed.
#ifndef VQ_TESTS_SUPPORT_GUARDED_IMAGE_H
#define VQ_TESTS_SUPPORT_GUARDED_IMAGE_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>

namespace kvrn::test {

class GuardedImage {
 public:
  GuardedImage(size_t width, size_t height, size_t stride)
      : width_(width), height_(height), stride_(stride) {
    // The last row ends at width: what a tightly cut buffer of `height` rows holds.
    bytes_ = height == 0 ? 0 : (height - 1) * stride + width;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    mapped_ = (bytes_ + page - 1) / page * page + page;
    base_ = static_cast<uint8_t*>(
        mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + mapped_ - page, page, PROT_NONE);
    data_ = base_ + (mapped_ - page - bytes_);
  }
  ~GuardedImage() { munmap(base_, mapped_); }
  GuardedImage(const GuardedImage&) = delete;
  GuardedImage& operator=(const GuardedImage&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  uint8_t& at(size_t x, size_t y) { return data_[y * stride_ + x]; }
  uint8_t at(size_t x, size_t y) const { return data_[y * stride_ + x]; }
  size_t width() const { return width_; }
  size_t height() const { return height_; }
  size_t stride() const { return stride_; }

 private:
  size_t width_, height_, stride_, bytes_ = 0, mapped_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

// Paints `count` black or white rectangles with sides of minSide + (0 .. spread - 1) pixels at
// random places: corners, edges and flat patches for the feature detectors.
inline void paintRectangles(GuardedImage& img, std::mt19937& rng, int count, int minSide,
                            int spread) {
  const int w = static_cast<int>(img.width()), h = static_cast<int>(img.height());
  for (int r = 0; r < count; ++r) {
    const int x0 = static_cast<int>(rng() % w), y0 = static_cast<int>(rng() % h);
    const int x1 = std::min(w, x0 + minSide + static_cast<int>(rng() % spread));
    const int y1 = std::min(h, y0 + minSide + static_cast<int>(rng() % spread));
    const uint8_t value = (rng() & 1) ? 255 : 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) img.at(x, y) = value;
  }
}

}  // namespace kvrn::test

#endif  // VQ_TESTS_SUPPORT_GUARDED_IMAGE_H
