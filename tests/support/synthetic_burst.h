// A small deterministic burst in host layout: planes, the per-frame pointer arrays and metadata
// as the init export takes them.
#ifndef VQ_TESTS_SUPPORT_SYNTHETIC_BURST_H
#define VQ_TESTS_SUPPORT_SYNTHETIC_BURST_H

#include <array>
#include <vector>

namespace kvrn::test {

struct SyntheticBurst {
  // Colour frames width x height (NV21), mono frames monoWidth x monoHeight; strides of 0 mean
  // packed rows, larger strides leave padding bytes. Pixel values grow with frame, row and
  // column; the metadata marks every frame usable with whole-frame rectangles.
  SyntheticBurst(unsigned frameCount, unsigned width, unsigned height, unsigned monoWidth,
                 unsigned monoHeight, unsigned strideY = 0, unsigned strideUV = 0,
                 unsigned monoStride = 0);

  unsigned frameCount, width, height, monoWidth, monoHeight, strideY, strideUV, monoStride;
  std::vector<std::vector<unsigned char>> colourYData, colourUVData, monoYData;
  std::vector<std::array<float, 5>> colourMetaData;
  std::vector<std::array<float, 6>> monoMetaData;
  std::vector<const unsigned char*> colourY, colourUV, monoY;
  std::vector<const float*> colourMeta, monoMeta;
};

}  // namespace kvrn::test

#endif  // VQ_TESTS_SUPPORT_SYNTHETIC_BURST_H
