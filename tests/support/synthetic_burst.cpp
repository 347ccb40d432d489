/*
 * Builds the planes first and the pointer arrays after them. Each frame gets its own brightness
 * offset on a repeating ramp, and bytes beyond a row's pixels keep a marker value.
 */
#include "support/synthetic_burst.h"

#include <cstddef>

namespace kvrn::test {
namespace {

std::vector<unsigned char> plane(unsigned rows, unsigned rowBytes, unsigned stride,
                                 unsigned frame) {
  const unsigned step = stride == 0 ? rowBytes : stride;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(step) * rows, 0xEE);  // padding marker
  for (unsigned r = 0; r < rows; ++r) {
    for (unsigned c = 0; c < rowBytes; ++c) {
      // Frame 1, row 2, column 3 gives 40 + 10 + 21 = 71. From frame 7 on the highest sums pass
      // 255 and wrap in the cast.
      bytes[static_cast<std::size_t>(r) * step + c] =
          static_cast<unsigned char>(40 + frame * 10 + (r * 3 + c * 5) % 150);
    }
  }
  return bytes;
}

}  // namespace

SyntheticBurst::SyntheticBurst(unsigned frameCount, unsigned width, unsigned height,
                               unsigned monoWidth, unsigned monoHeight, unsigned strideY,
                               unsigned strideUV, unsigned monoStride)
    : frameCount(frameCount),
      width(width),
      height(height),
      monoWidth(monoWidth),
      monoHeight(monoHeight),
      strideY(strideY),
      strideUV(strideUV),
      monoStride(monoStride) {
  for (unsigned i = 0; i < frameCount; ++i) {
    colourYData.push_back(plane(height, width, strideY, i));
    // Odd sizes round down: a width of 7 gives 6 bytes per chroma row.
    colourUVData.push_back(plane(height / 2, width / 2 * 2, strideUV, i));
    monoYData.push_back(plane(monoHeight, monoWidth, monoStride, i));
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float mw = static_cast<float>(monoWidth), mh = static_cast<float>(monoHeight);
    colourMetaData.push_back({0.0f, 0.0f, w, h, 1.0f});
    monoMetaData.push_back({0.0f, 0.0f, mw, mh, 1.0f, 100.0f + static_cast<float>(i)});
  }
  // Pointers are taken only after the last push_back, because a growing vector moves its metadata
  // arrays to new storage.
  for (unsigned i = 0; i < frameCount; ++i) {
    colourY.push_back(colourYData[i].data());
    colourUV.push_back(colourUVData[i].data());
    monoY.push_back(monoYData[i].data());
    colourMeta.push_back(colourMetaData[i].data());
    monoMeta.push_back(monoMetaData[i].data());
  }
}

}  // namespace kvrn::test
