// The format exports (version, NV21 resize, NV21 -> RGBA, RGBA -> NV21) over fuzzer-chosen sizes
// and strides, each plane in a block of exactly the bytes its geometry states. Beyond what
// AddressSanitizer sees, the target checks that the padding between output rows is untouched and
// that an export refusing a plane writes nothing at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "vantoril.h"

namespace {

using kvrn::fuzz::Block;
using kvrn::fuzz::fillPlane;
using kvrn::fuzz::paddingIntact;
using kvrn::fuzz::pickStride;
using kvrn::fuzz::planeSpan;

constexpr uint8_t kFill = 0xA5;

// A plane as the host describes it, with its own block.
struct Plane {
  unsigned rows = 0;
  unsigned cols = 0;
  unsigned pixelBytes = 1;
  unsigned stride = 0;
  bool null = false;
  Block block{0};

  std::size_t rowBytes() const { return static_cast<std::size_t>(cols) * pixelBytes; }
  // What the export can wrap; anything else it must leave alone.
  bool usable() const {
    return !null && rows > 0 && cols > 0 && (stride == 0 || stride >= rowBytes());
  }
  unsigned char* data() { return null ? nullptr : block.data(); }
  bool untouched() const { return kvrn::fuzz::untouched(block, kFill); }
  bool paddingKept() const { return paddingIntact(block, rows, rowBytes(), stride, kFill); }
};

Plane makePlane(FuzzedDataProvider& in, unsigned rows, unsigned cols, unsigned pixelBytes,
                const std::vector<uint8_t>* pixels) {
  Plane p;
  p.rows = rows;
  p.cols = cols;
  p.pixelBytes = pixelBytes;
  p.stride = pickStride(in, p.rowBytes());
  p.null = in.ConsumeIntegral<uint8_t>() < 4;
  p.block = Block(planeSpan(rows, p.rowBytes(), p.stride), kFill);
  if (pixels != nullptr) fillPlane(p.block, rows, p.rowBytes(), p.stride, *pixels, 0);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int op = in.ConsumeIntegralInRange(0, 3);
  const unsigned width = in.ConsumeIntegralInRange(0u, 96u);
  const unsigned height = in.ConsumeIntegralInRange(0u, 96u);
  const unsigned dstWidth = in.ConsumeIntegralInRange(0u, 96u);
  const unsigned dstHeight = in.ConsumeIntegralInRange(0u, 96u);
  // The plane choices come from the end of the input; the pixels are what is left at the front.
  std::vector<uint8_t> pixels;
  const std::size_t reserved = 16;
  if (in.remaining_bytes() > reserved) {
    pixels = in.ConsumeBytes<uint8_t>(in.remaining_bytes() - reserved);
  }

  switch (op) {
    case 0: {
      const char* version = vqcommon_jtQq0GW21f();
      if (version == nullptr || std::strcmp(version, "pirx-2.8.6") != 0) std::abort();
      break;
    }
    case 1: {
      Plane srcY = makePlane(in, height, width, 1, &pixels);
      Plane srcUV = makePlane(in, height / 2, width / 2, 2, &pixels);
      Plane dstY = makePlane(in, dstHeight, dstWidth, 1, nullptr);
      Plane dstUV = makePlane(in, dstHeight / 2, dstWidth / 2, 2, nullptr);
      if (vqcommon_xqO2U0T3wU(srcY.data(), srcUV.data(), width, height, srcY.stride,
                              srcUV.stride, dstY.data(), dstUV.data(), dstWidth, dstHeight,
                              dstY.stride, dstUV.stride) != 1) {
        std::abort();
      }
      const bool lumaDone = srcY.usable() && dstY.usable();
      if (!lumaDone && !(dstY.untouched() && dstUV.untouched())) std::abort();
      if (!(srcUV.usable() && dstUV.usable()) && !dstUV.untouched()) std::abort();
      if (!dstY.paddingKept() || !dstUV.paddingKept()) std::abort();
      break;
    }
    case 2: {
      Plane srcY = makePlane(in, height, width, 1, &pixels);
      Plane srcUV = makePlane(in, height / 2, width / 2, 2, &pixels);
      Plane rgba = makePlane(in, height, width, 4, nullptr);
      if (vqcommon_OXEGJHWLJa(srcY.data(), srcUV.data(), width, height, srcY.stride, srcUV.stride,
                              rgba.data(), rgba.stride) != 1) {
        std::abort();
      }
      const bool done = srcY.usable() && srcUV.usable() && rgba.usable();
      if (!done && !rgba.untouched()) std::abort();
      if (!rgba.paddingKept()) std::abort();
      break;
    }
    default: {
      Plane rgba = makePlane(in, height, width, 4, &pixels);
      Plane dstY = makePlane(in, height, width, 1, nullptr);
      Plane dstUV = makePlane(in, height / 2, width / 2, 2, nullptr);
      if (vqcommon_3QHx3Ewwnl(rgba.data(), width, height, rgba.stride, dstY.data(), dstUV.data(),
                              dstY.stride, dstUV.stride) != 1) {
        std::abort();
      }
      const bool done = rgba.usable() && dstY.usable() && dstUV.usable();
      if (!done && !(dstY.untouched() && dstUV.untouched())) std::abort();
      if (!dstY.paddingKept() || !dstUV.paddingKept()) std::abort();
      break;
    }
  }
  return 0;
}
