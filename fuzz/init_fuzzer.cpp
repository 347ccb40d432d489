// Init over a fuzzer-chosen calibration text, burst geometry, strides, metadata and tuning values,
// then process into planes of a chosen geometry and deinit; generated scenes take process through
// registration into the fusion modes. Every plane, metadata array and the text sit in blocks of
// exactly the size their geometry states.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "support/calibration_text.h"
#include "vantoril.h"

namespace {

using kvrn::fuzz::Block;
using kvrn::fuzz::fillPlane;
using kvrn::fuzz::paddingIntact;
using kvrn::fuzz::pickFloat;
using kvrn::fuzz::pickStride;
using kvrn::fuzz::planeSpan;
using kvrn::fuzz::untouched;

// Mostly the complete text with the fuzzer's lines after it (the last line of a key wins), so that
// most inputs build an engine; sometimes the fuzzer's text alone. Its focal ratio is 1.2; equal
// focal lengths (ratio 1) suit the generated scenes, whose two views share one scale.
std::string calibration(FuzzedDataProvider& in) {
  const int mode = in.ConsumeIntegralInRange(0, 4);
  const int skip = in.ConsumeIntegralInRange(-1, 22);
  const std::string edit = in.ConsumeRandomLengthString(2048);
  switch (mode) {
    case 0: return edit;
    case 1: return kvrn::test::calibrationText() + edit;
    case 2: return kvrn::test::calibrationText(skip) + edit;
    case 3: return kvrn::test::calibrationText() + "AuxNormalizedFocalLength = 3.5\n" + edit;
    default: return edit + kvrn::test::calibrationText();
  }
}

// One of the host's tuning values: usually its usual value, else anything.
float tuning(FuzzedDataProvider& in, float usual) {
  return in.ConsumeBool() ? usual : pickFloat(in, -2, 2);
}

struct Sensor {
  unsigned width = 0, height = 0, strideY = 0, strideUV = 0;
};

// A blocky texture of the scene at column x + shift: the same for both sensors up to the shift,
// so that registration succeeds and the fusion behind it runs. The middle of the frame moves by
// depth more (parallax). The input's bytes add noise.
void paintScene(Block& block, std::size_t rows, std::size_t cols, unsigned stride, int shift,
                int depth, uint32_t seed, const std::vector<uint8_t>& pixels) {
  const std::size_t step = stride == 0 ? cols : stride;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < cols; ++c) {
      const bool middle = r >= rows / 3 && r < rows * 2 / 3 && c >= cols / 4 && c < cols * 3 / 4;
      const uint32_t x = static_cast<uint32_t>(c + shift + (middle ? depth : 0));
      const uint32_t y = static_cast<uint32_t>(r);
      uint32_t h = ((x / 7) * 73856093u) ^ ((y / 5) * 19349663u) ^ seed;
      h ^= ((x / 3) * 83492791u) ^ ((y / 3) * 2654435761u);
      const int noise = pixels.empty() ? 0 : (pixels[(r * cols + c) % pixels.size()] & 15) - 8;
      const int v = 48 + static_cast<int>((h >> 13) % 160) + noise;
      block.data()[r * step + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);

  const std::string text = calibration(in);
  Block textBlock(text.size());
  if (!text.empty()) std::memcpy(textBlock.data(), text.data(), text.size());
  // A length short of the text is the host's to choose; one past it would be a host fault.
  const unsigned calibLength = in.ConsumeBool()
                                   ? static_cast<unsigned>(text.size())
                                   : in.ConsumeIntegralInRange<unsigned>(0, text.size());

  // Scenes large enough to merge and fuse, or small frames of the input's own bytes.
  const bool scene = in.ConsumeBool();
  const uint32_t sceneSeed = in.ConsumeIntegral<uint32_t>();
  // Half the scenes have depth (parallax), the others none.
  const int depth = scene && in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 8) : 0;
  const unsigned frames = in.ConsumeIntegralInRange(0u, scene ? 4u : 12u);
  const unsigned largest = scene ? 224u : 64u;
  const unsigned smallest = scene ? 80u : 0u;
  Sensor colour, mono;
  colour.width = in.ConsumeIntegralInRange(smallest, largest);
  colour.height = in.ConsumeIntegralInRange(smallest, largest);
  colour.strideY = pickStride(in, colour.width);
  colour.strideUV = pickStride(in, colour.width / 2 * 2);
  // Mono usually shares the colour geometry, as the host's two sensors do.
  if (in.ConsumeBool()) {
    mono.width = colour.width;
    mono.height = colour.height;
  } else {
    mono.width = in.ConsumeIntegralInRange(smallest, largest);
    mono.height = in.ConsumeIntegralInRange(smallest, largest);
  }
  mono.strideY = pickStride(in, mono.width);

  const float settings[6] = {tuning(in, 0.0f),   tuning(in, 0.5f),   tuning(in, -1.0f),
                             tuning(in, 0.95f),  tuning(in, 0.004f), tuning(in, 0.9f)};
  const unsigned logValue1 = in.ConsumeIntegral<unsigned>();
  const unsigned logValue2 = in.ConsumeIntegral<unsigned>();

  // Per frame: the shift of its content, then its colour and mono metadata.
  std::vector<int> shifts;
  std::vector<Block> colourMetaBlocks, monoMetaBlocks;
  for (unsigned i = 0; i < frames; ++i) {
    shifts.push_back(in.ConsumeIntegralInRange(0, 5));
    Block colourMeta(5 * sizeof(float));
    Block monoMeta(6 * sizeof(float));
    float values[6];
    for (int k = 0; k < 5; ++k) values[k] = pickFloat(in, -8, 72);
    std::memcpy(colourMeta.data(), values, 5 * sizeof(float));
    for (int k = 0; k < 4; ++k) values[k] = pickFloat(in, -8, 72);
    values[4] = pickFloat(in, 0, 1);
    values[5] = pickFloat(in, 0, 5000);
    std::memcpy(monoMeta.data(), values, 6 * sizeof(float));
    colourMetaBlocks.push_back(std::move(colourMeta));
    monoMetaBlocks.push_back(std::move(monoMeta));
  }
  // A dimmed burst reaches the dark-scene path.
  const int dim = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 7) : 0;
  // Which pointer, if any, the host forgets to set.
  const int missing = in.ConsumeIntegralInRange(0, 40);
  // The host sizes the output to the colour frames. A quarter of the inputs take another
  // geometry: no area (width or height 0, at any stride), a few pixels, or any size (negative
  // ones included); none of it may abort or make process write outside the planes it describes.
  int outWidth = static_cast<int>(colour.width);
  int outHeight = static_cast<int>(colour.height);
  const uint8_t outKind = in.ConsumeIntegral<uint8_t>();
  if (outKind < 64) {
    const int top = static_cast<int>(largest);
    const int width = in.ConsumeIntegralInRange(-4, top);
    const int height = in.ConsumeIntegralInRange(-4, top);
    switch (outKind % 4) {
      case 0: outWidth = 0; outHeight = std::abs(height); break;
      case 1: outWidth = std::abs(width); outHeight = 0; break;
      case 2: outWidth = 1 + std::abs(width) % 5; outHeight = 1 + std::abs(height) % 5; break;
      default: outWidth = width; outHeight = height; break;
    }
  }
  const unsigned outCols = outWidth > 0 ? static_cast<unsigned>(outWidth) : 0;
  const unsigned outRows = outHeight > 0 ? static_cast<unsigned>(outHeight) : 0;
  const unsigned outStrideY = pickStride(in, outCols);
  const unsigned outStrideUV = pickStride(in, outCols / 2 * 2);
  std::vector<uint8_t> pixels = in.ConsumeRemainingBytes<uint8_t>();
  for (uint8_t& p : pixels) p = static_cast<uint8_t>(p >> dim);

  std::vector<Block> colourY, colourUV, monoY;
  std::vector<const unsigned char*> colourYPtr, colourUVPtr, monoYPtr;
  std::vector<const float*> colourMetaPtr, monoMetaPtr;
  for (unsigned i = 0; i < frames; ++i) {
    const std::size_t offset = static_cast<std::size_t>(shifts[i]) * (i + 1);
    Block y(planeSpan(colour.height, colour.width, colour.strideY));
    Block uv(planeSpan(colour.height / 2, colour.width / 2 * 2, colour.strideUV));
    Block m(planeSpan(mono.height, mono.width, mono.strideY));
    if (scene) {
      // The mono sensor sees the scene a few columns to the side; each frame moves a little.
      paintScene(y, colour.height, colour.width, colour.strideY, shifts[i], depth, sceneSeed,
                 pixels);
      paintScene(m, mono.height, mono.width, mono.strideY, shifts[i] + 3, 0, sceneSeed, pixels);
    } else {
      fillPlane(y, colour.height, colour.width, colour.strideY, pixels, offset);
      fillPlane(m, mono.height, mono.width, mono.strideY, pixels, offset);
    }
    fillPlane(uv, colour.height / 2, colour.width / 2 * 2, colour.strideUV, pixels, offset + 7);
    colourYPtr.push_back(y.data());
    colourUVPtr.push_back(uv.data());
    monoYPtr.push_back(m.data());
    colourMetaPtr.push_back(reinterpret_cast<const float*>(colourMetaBlocks[i].data()));
    monoMetaPtr.push_back(reinterpret_cast<const float*>(monoMetaBlocks[i].data()));
    colourY.push_back(std::move(y));
    colourUV.push_back(std::move(uv));
    monoY.push_back(std::move(m));
  }
  if (frames > 0 && missing < 5) {
    const unsigned frame = static_cast<unsigned>(missing) % frames;
    switch (missing) {
      case 0: colourYPtr[frame] = nullptr; break;
      case 1: colourUVPtr[frame] = nullptr; break;
      case 2: monoYPtr[frame] = nullptr; break;
      case 3: colourMetaPtr[frame] = nullptr; break;
      default: monoMetaPtr[frame] = nullptr; break;
    }
  }

  kvrn::VantorilProcess process;
  process._6e9YUjdsEf(frames, colourYPtr.data(), colourUVPtr.data(), colour.width, colour.height,
                      colour.strideY, colour.strideUV, colourMetaPtr.data(), monoYPtr.data(),
                      mono.width, mono.height, mono.strideY, monoMetaPtr.data(),
                      reinterpret_cast<const char*>(textBlock.data()), calibLength, logValue1,
                      logValue2, settings[0], settings[1], settings[2], settings[3], settings[4],
                      settings[5]);

  process.outWidth = outWidth;
  process.outHeight = outHeight;
  Block outY(planeSpan(outRows, outCols, outStrideY));
  Block outUV(planeSpan(outRows / 2, outCols / 2 * 2, outStrideUV));
  unsigned x = 7, y = 7, w = 7, h = 7;
  const int result =
      process._w992DfTESf(outY.data(), outUV.data(), outStrideY, outStrideUV, x, y, w, h);
  if (result != 0 && result != 1) std::abort();
  // Nothing produced: nothing reported and not a byte of the planes written.
  if (result == 0 && ((x | y | w | h) != 0 || !untouched(outY) || !untouched(outUV))) {
    std::abort();
  }
  // A result is always in the host's planes, so its rectangle lies inside them.
  if (result == 1 && (outRows == 0 || outCols == 0 || static_cast<uint64_t>(x) + w > outCols ||
                      static_cast<uint64_t>(y) + h > outRows)) {
    std::abort();
  }
  if (!paddingIntact(outY, outRows, outCols, outStrideY) ||
      !paddingIntact(outUV, outRows / 2, outCols / 2 * 2, outStrideUV)) {
    std::abort();
  }
  process._n3CLqZqB74();
  return 0;
}
