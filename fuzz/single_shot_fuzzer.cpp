// The single-shot register-and-warp over small frames: fuzzer-chosen geometry, strides, content
// and motion, with or without chroma, and with the output over the moving planes.
#include <cmath>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const unsigned width = in.ConsumeIntegralInRange(0u, 96u);
  const unsigned height = in.ConsumeIntegralInRange(0u, 96u);
  const unsigned strideY = pickStride(in, width);
  const unsigned strideUV = pickStride(in, width / 2 * 2);
  const int chroma = in.ConsumeIntegralInRange(0, 3);  // 0 none, 1 both, 2 only movUV, 3 only outUV
  const bool inPlace = in.ConsumeIntegral<uint8_t>() < 32;  // outY/outUV over movY/movUV
  const std::size_t shift = in.ConsumeIntegralInRange(0, 9);
  const std::vector<uint8_t> pixels = in.ConsumeRemainingBytes<uint8_t>();

  const std::size_t spanY = planeSpan(height, width, strideY);
  const std::size_t spanUV = planeSpan(height / 2, width / 2 * 2, strideUV);
  Block refY(spanY), movY(spanY), outY(spanY), movUV(spanUV), outUV(spanUV);
  fillPlane(refY, height, width, strideY, pixels, 0);
  fillPlane(movY, height, width, strideY, pixels, shift);
  fillPlane(movUV, height / 2, width / 2 * 2, strideUV, pixels, shift + 3);

  unsigned char* out = inPlace ? movY.data() : outY.data();
  unsigned char* outChroma = inPlace ? movUV.data() : outUV.data();
  const unsigned char* movChroma = (chroma == 1 || chroma == 2) ? movUV.data() : nullptr;
  if (chroma != 1 && chroma != 3) outChroma = nullptr;
  Block result(6 * sizeof(float));
  if (vantoril_Uj9y4IUePe(refY.data(), movY.data(), movChroma, width, height, strideY, strideUV,
                          out, outChroma, reinterpret_cast<float*>(result.data())) != 1) {
    std::abort();
  }
  // A stride short of a row is refused: nothing is read or written, not even the result.
  const bool refused = (strideY != 0 && strideY < width) ||
                       (movChroma != nullptr && outChroma != nullptr && strideUV != 0 &&
                        strideUV < width / 2 * 2);
  const Block fresh(result.size());
  const bool untouched = std::memcmp(result.data(), fresh.data(), result.size()) == 0;
  if (refused != untouched) std::abort();
  float r[6];
  std::memcpy(r, result.data(), sizeof(r));
  // The valid rectangle lies inside the frame; the flag is 1 or 0.
  if (!refused && !(r[0] >= 0 && r[1] >= 0 && r[2] >= 0 && r[3] >= 0 && r[0] + r[2] <= width &&
        r[1] + r[3] <= height)) {
    std::abort();
  }
  if (!refused && r[4] != 0.0f && r[4] != 1.0f) std::abort();
  if (!paddingIntact(movY, height, width, strideY) || !paddingIntact(outY, height, width, strideY) ||
      !paddingIntact(movUV, height / 2, width / 2 * 2, strideUV) ||
      !paddingIntact(outUV, height / 2, width / 2 * 2, strideUV)) {
    std::abort();
  }
  return 0;
}
