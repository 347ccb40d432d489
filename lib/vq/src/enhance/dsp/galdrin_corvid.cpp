/*
 * Sends each DSP kernel call as a list of buffers through remoteHandleInvoke, on the handle that
 * galdrinCorvidHandle opens on first use. The context and prepare calls need at most two small
 * fixed buffers, while the three frame calls put their lengths, sizes and strides in a ScalarBlock
 * and finish in invokeKernel. An entry is known only by its position in the list or block, so the
 * order has to match what the DSP side reads. The blocks and byte arrays are locals that must
 * outlast the invocation.
 */
#include "enhance/dsp/galdrin_corvid.h"

#include <cstddef>
#include <limits>

#include "enhance/dsp/remote_handles.h"
#include "enhance/dsp/rpc_client.h"

namespace kvrn {
namespace {

// Shifting instead of copying memory fixes the byte order whatever the host's: 0x00000780 is
// stored as 80 07 00 00.
void putU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

void putU64(uint8_t* at, uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t getU64(const uint8_t* at) {
  uint64_t v = 0;
  // The cast comes before the shift because a uint8_t promotes to int, which is too narrow for
  // shifts of 32 to 56 bits.
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(at[i]) << (8 * i);
  return v;
}

// The lengths and scalars of one invocation as 32-bit words in argument order, then the context at
// the next multiple of 8.
template <size_t Words>
struct ScalarBlock {
  // Rounds the end of the words up to a multiple of 8: 23 words end at byte 92 and put the context
  // at 96, 17 end at 68 and put it at 72, and 16 end at 64, which needs no gap.
  static constexpr size_t kContextOffset = (4 * Words + 7) / 8 * 8;
  static constexpr size_t kSize = kContextOffset + 8;

  // The returned record points into this object, so the block has to stay alive and in place until
  // the invocation is over.
  RemoteArg arg() { return {bytes, static_cast<uint32_t>(kSize)}; }

  // Zeroed so that the four bytes of gap after an odd number of words go out with fixed content.
  uint8_t bytes[kSize] = {};
};

template <typename... Words>
ScalarBlock<sizeof...(Words)> scalarBlock(uint64_t context, Words... words) {
  ScalarBlock<sizeof...(Words)> block;
  const uint32_t values[] = {words...};
  for (size_t i = 0; i < sizeof...(Words); ++i) putU32(block.bytes + 4 * i, values[i]);
  putU64(block.bytes + block.kContextOffset, context);
  return block;
}

RemoteArg input(const void* data, uint32_t length) { return {const_cast<void*>(data), length}; }

// Methods 3 to 5: the reported value is the first output buffer.
template <size_t N>
int invokeKernel(uint32_t method, RemoteArg (&args)[N], uint32_t inputs, int32_t* reportedValue,
                 int32_t* reported) {
  // N comes from the array itself, so the outputs are whatever follows the inputs: 14 entries with
  // 11 inputs leave 3.
  const int result =
      remoteHandleInvoke(galdrinCorvidHandle(), remoteScalars(method, inputs, N - inputs), args);
  if (result == 0 && reported != nullptr) *reported = *reportedValue;
  return result;
}

}  // namespace

uint32_t dspBufferLength(uint32_t rows, uint32_t stride, uint32_t rowBytes) {
  // Without this, rows - 1 would wrap to the largest 32-bit value.
  if (rows == 0) return 0;
  // The last row counts only its own bytes: 1080 rows of 1920 bytes at stride 2048 give 1079 *
  // 2048 + 1920 = 2211712, not 2211840. The sum is formed in 64 bits, where even the largest
  // arguments fit.
  const uint64_t length = uint64_t{rows - 1} * stride + rowBytes;
  // A plane that 32 bits cannot describe goes out as empty, and the DSP refuses it.
  return length > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(length);
}

int dspOpenContext(uint32_t width, uint32_t height, uint64_t* context) {
  uint8_t size[8];
  putU32(size, width);
  putU32(size + 4, height);
  uint8_t opened[8] = {};
  // One 8-byte input, width then height, and one 8-byte output that is decoded as the context only
  // after success.
  RemoteArg args[] = {{size, sizeof(size)}, {opened, sizeof(opened)}};
  constexpr uint32_t kScalars = remoteScalars(0, 1, 1);
  static_assert(kScalars == 0x00010100u);
  const int result = remoteHandleInvoke(galdrinCorvidHandle(), kScalars, args);
  if (result == 0) *context = getU64(opened);
  return result;
}

int dspCloseContext(uint64_t context) {
  uint8_t bytes[8];
  putU64(bytes, context);
  RemoteArg args[] = {{bytes, sizeof(bytes)}};
  constexpr uint32_t kScalars = remoteScalars(1, 1, 0);
  static_assert(kScalars == 0x01010000u);
  return remoteHandleInvoke(galdrinCorvidHandle(), kScalars, args);
}

int dspPrepare() {
  // Method 2 has no buffers, so only the method bits are set and the list is null.
  constexpr uint32_t kScalars = remoteScalars(2, 0, 0);
  static_assert(kScalars == 0x02000000u);
  return remoteHandleInvoke(galdrinCorvidHandle(), kScalars, nullptr);
}

int dspBlendWeighted(const uint8_t* inY, uint32_t inYLength, const uint8_t* inUV,
                     uint32_t inUVLength, uint32_t width, uint32_t height, uint32_t inYStride,
                     uint32_t inUVStride, const uint8_t* contrastCurve,
                     uint32_t contrastCurveLength, const uint8_t* liftCurve,
                     uint32_t liftCurveLength, const uint8_t* chromaGainCurve,
                     uint32_t chromaGainCurveLength, const uint8_t* rampCurve,
                     uint32_t rampCurveLength, const uint8_t* baseImage, uint32_t baseImageLength,
                     uint32_t baseImageStride, const uint8_t* refY, uint32_t refYLength,
                     const uint8_t* refUV, uint32_t refUVLength, uint32_t refYStride,
                     uint32_t refUVStride, const uint8_t* weightMap, uint32_t weightMapLength,
                     uint32_t weightMapStride, uint8_t* outY, uint32_t outYLength, uint8_t* outUV,
                     uint32_t outUVLength, uint32_t outYStride, uint32_t outUVStride,
                     uint32_t chromaGainMode, int32_t* reported, uint64_t context) {
  auto block = scalarBlock(context, inYLength, inUVLength, width, height, inYStride, inUVStride,
                           contrastCurveLength, liftCurveLength, chromaGainCurveLength,
                           rampCurveLength, baseImageLength, baseImageStride, refYLength,
                           refUVLength, refYStride, refUVStride, weightMapLength, weightMapStride,
                           outYLength, outUVLength, outYStride, outUVStride, chromaGainMode);
  // Fails the build if a change in the words moves the context; a 24th word would still fit in the
  // gap at byte 92 and pass.
  static_assert(sizeof(block.bytes) == 104 && block.kContextOffset == 96);
  // A local takes the DSP's value because the output buffer must exist even when the caller passes
  // null for reported.
  int32_t value = 0;
  RemoteArg args[] = {
      block.arg(),
      input(inY, inYLength),
      input(inUV, inUVLength),
      input(contrastCurve, contrastCurveLength),
      input(liftCurve, liftCurveLength),
      input(chromaGainCurve, chromaGainCurveLength),
      input(rampCurve, rampCurveLength),
      input(baseImage, baseImageLength),
      input(refY, refYLength),
      input(refUV, refUVLength),
      input(weightMap, weightMapLength),
      {&value, sizeof(value)},
      {outY, outYLength},
      {outUV, outUVLength},
  };
  // The 11 counts the block and the ten buffers after it. It must change together with the list,
  // because the assertion checks the scalars word and not the array.
  static_assert(remoteScalars(3, 11, 3) == 0x030B0300u);
  return invokeKernel(3, args, 11, &value, reported);
}

// Takes no curves or base image, so its inputs are the block and five buffers, and its 16 words
// leave no gap before the context.
int dspBlendBlocks(const uint8_t* inY, uint32_t inYLength, const uint8_t* inUV, uint32_t inUVLength,
                   uint32_t width, uint32_t height, uint32_t inYStride, uint32_t inUVStride,
                   const uint8_t* refY, uint32_t refYLength, const uint8_t* refUV,
                   uint32_t refUVLength, uint32_t refYStride, uint32_t refUVStride,
                   const uint8_t* weightMap, uint32_t weightMapLength, uint32_t weightMapStride,
                   uint8_t* outY, uint32_t outYLength, uint8_t* outUV, uint32_t outUVLength,
                   uint32_t outYStride, uint32_t outUVStride, int32_t* reported, uint64_t context) {
  auto block = scalarBlock(context, inYLength, inUVLength, width, height, inYStride, inUVStride,
                           refYLength, refUVLength, refYStride, refUVStride, weightMapLength,
                           weightMapStride, outYLength, outUVLength, outYStride, outUVStride);
  static_assert(sizeof(block.bytes) == 72 && block.kContextOffset == 64);
  int32_t value = 0;
  RemoteArg args[] = {
      block.arg(),
      input(inY, inYLength),
      input(inUV, inUVLength),
      input(refY, refYLength),
      input(refUV, refUVLength),
      input(weightMap, weightMapLength),
      {&value, sizeof(value)},
      {outY, outYLength},
      {outUV, outUVLength},
  };
  static_assert(remoteScalars(4, 6, 3) == 0x04060300u);
  return invokeKernel(4, args, 6, &value, reported);
}

// Same list as dspBlendWeighted without the reference planes and the weight map: the block, two
// planes, four curves and the base image make the 8 inputs.
int dspToneBlend(const uint8_t* inY, uint32_t inYLength, const uint8_t* inUV, uint32_t inUVLength,
                 uint32_t width, uint32_t height, uint32_t inYStride, uint32_t inUVStride,
                 const uint8_t* contrastCurve, uint32_t contrastCurveLength,
                 const uint8_t* liftCurve, uint32_t liftCurveLength, const uint8_t* chromaGainCurve,
                 uint32_t chromaGainCurveLength, const uint8_t* rampCurve, uint32_t rampCurveLength,
                 const uint8_t* baseImage, uint32_t baseImageLength, uint32_t baseImageStride,
                 uint8_t* outY, uint32_t outYLength, uint8_t* outUV, uint32_t outUVLength,
                 uint32_t outYStride, uint32_t outUVStride, uint32_t chromaGainMode,
                 int32_t* reported, uint64_t context) {
  auto block = scalarBlock(context, inYLength, inUVLength, width, height, inYStride, inUVStride,
                           contrastCurveLength, liftCurveLength, chromaGainCurveLength,
                           rampCurveLength, baseImageLength, baseImageStride, outYLength,
                           outUVLength, outYStride, outUVStride, chromaGainMode);
  static_assert(sizeof(block.bytes) == 80 && block.kContextOffset == 72);
  int32_t value = 0;
  RemoteArg args[] = {
      block.arg(),
      input(inY, inYLength),
      input(inUV, inUVLength),
      input(contrastCurve, contrastCurveLength),
      input(liftCurve, liftCurveLength),
      input(chromaGainCurve, chromaGainCurveLength),
      input(rampCurve, rampCurveLength),
      input(baseImage, baseImageLength),
      {&value, sizeof(value)},
      {outY, outYLength},
      {outUV, outUVLength},
  };
  static_assert(remoteScalars(5, 8, 3) == 0x05080300u);
  return invokeKernel(5, args, 8, &value, reported);
}

}  // namespace kvrn
