// Digests of the block tone kernels, the three drivers and the pipeline's row tasks on fixed
// generated inputs (see parity_case.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "enhance/pipeline/apply_blended_curve_blocks.h"
#include "enhance/pipeline/apply_blended_curve_blocks_dual.h"
#include "enhance/pipeline/blend_planes_by_block_weights.h"
#include "enhance/pipeline/blended_curve_rows.h"
#include "enhance/pipeline/block_kernels.h"
#include "enhance/pipeline/pipeline_stage_tasks.h"
#include "enhance/pipeline/work_buffers.h"
#include "parity/parity_case.h"
#include "support/digest.h"

namespace kvrn {
namespace {

using test::Digest;
using test::ParityDigest;
using test::addImage;
using test::randomBytes;

// Lengths through the tails, the groups of 8 and each vector core.
constexpr uint32_t kLengths[] = {7, 29, 101, 171, 203, 515};

// Sorting makes the curve non-decreasing. Neighbouring entries may be equal, and the ends need not
// be 0 and 255.
std::vector<uint8_t> risingCurve(uint64_t seed) {
  std::vector<uint8_t> c = randomBytes(seed, 256);
  std::sort(c.begin(), c.end());
  return c;
}

void blockKernels(Digest& d) {
  const std::vector<uint8_t> table = randomBytes(81, 256 * 64);
  for (uint32_t n : kLengths) {
    // Seeds depend on the length. The lengths lie more than 4 apart, so 82 + n to 86 + n do not
    // repeat a seed from one length to the next.
    const std::vector<uint8_t> a = randomBytes(82 + n, n), b = randomBytes(83 + n, n);
    // One byte per block of 8, rounded up: 29 bytes make 4 blocks, the last covering only 5.
    const std::vector<uint8_t> perBlock = randomBytes(84 + n, (n + 7) / 8);
    const std::vector<uint8_t> perByte = randomBytes(85 + n, n);
    // The same random bytes read as signed, so gains of both signs occur: 200 becomes -56.
    const auto* gains = reinterpret_cast<const int8_t*>(perBlock.data());
    std::vector<uint8_t> out(n), rows(8 * n);
    applyCompactLutMulti(a.data(), n, perBlock.data(), table.data(), out.data());
    d.add(out);
    const std::vector<uint8_t> eight = randomBytes(86 + n, 8 * n);
    // The eight rows lie packed, with a stride equal to the length, and share one row of block
    // values.
    applyCompactLutMulti8Rows(eight.data(), n, n, perBlock.data(), table.data(), n, rows.data());
    d.add(rows);
    lerpRowPerBlock(a.data(), b.data(), n, perBlock.data(), out.data());
    d.add(out);
    applyChromaGainPerBlock(a.data(), n, gains, out.data());
    d.add(out);
    applyChromaGainPerPair(a.data(), n, reinterpret_cast<const int8_t*>(perByte.data()),
                           out.data());
    d.add(out);
  }
}

void blendedCurveRows(Digest& d) {
  std::vector<uint8_t> curves(256 * 64), ratios(256 * 64);
  const std::vector<uint8_t> a = risingCurve(91), b = risingCurve(92);
  buildBlendedCurveRows(a.data(), b.data(), curves.data(), ratios.data());
  d.add(curves);
  d.add(ratios);
}

// Each row carries random padding, 3 bytes for luma and 5 for chroma. The drivers' test hashes the
// output vectors whole, so a write into the padding shows as well. Chroma has h / 2 rows rounded
// down: 22 for a height of 45.
struct Nv21 {
  Nv21(uint64_t seed, uint32_t w, uint32_t h)
      : y(randomBytes(seed, size_t{w + 3} * h)),
        uv(randomBytes(seed + 1, size_t{w + 5} * (h / 2))) {}
  std::vector<uint8_t> y, uv;
};

// Odd sizes, so that the short last block row and column and the odd byte are in every road.
constexpr uint32_t kW = 203, kH = 45, kYStride = kW + 3, kUVStride = kW + 5;
// 203 x 45 gives 26 x 6 blocks; the last column is 3 pixels wide and the last row 5 high.
constexpr uint32_t kBlocksW = (kW + 7) / 8, kBlocksH = (kH + 7) / 8;

void toneBlendDrivers(Digest& d) {
  // One set, allocated for the row width, serves all six driver calls below, so it may be released
  // only after the last of them.
  const uint64_t buffers = allocWorkBufferSet(kW);
  const std::vector<uint8_t> contrast = risingCurve(101), lift = risingCurve(102),
                             ramp = risingCurve(103), gain = randomBytes(104, 256);
  const std::vector<uint8_t> base = randomBytes(105, kBlocksW * kBlocksH);
  const std::vector<uint8_t> blocks = randomBytes(106, kBlocksW * kBlocksH);
  const Nv21 in(107, kW, kH), ref(109, kW, kH);
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
    for (bool inPlace : {false, true}) {
      // Built anew for each combination, so bytes a driver leaves alone hold known values and not
      // the previous run's result.
      Nv21 out(111, kW, kH);
      // The in-place run works on a copy, which keeps the input intact for the remaining modes and
      // drivers.
      if (inPlace) out = in;
      const Nv21& src = inPlace ? out : in;
      d.addValue(applyBlendedCurveBlocksDual(src.y.data(), src.uv.data(), kW, kH, kYStride,
                                             kUVStride, contrast.data(), lift.data(), gain.data(),
                                             ramp.data(), base.data(), kBlocksW, out.y.data(),
                                             out.uv.data(), kYStride, kUVStride, mode, buffers));
      d.add(out.y);
      d.add(out.uv);
    }
  }
  Nv21 out(112, kW, kH);
  d.addValue(applyBlendedCurveBlocks(in.y.data(), in.uv.data(), kW, kH, kYStride, kUVStride,
                                     contrast.data(), lift.data(), gain.data(), ramp.data(),
                                     base.data(), kBlocksW, ref.y.data(), ref.uv.data(), kYStride,
                                     kUVStride, blocks.data(), kBlocksW, out.y.data(),
                                     out.uv.data(), kYStride, kUVStride, 1, buffers));
  d.add(out.y);
  d.add(out.uv);
  // Writes over the planes the previous driver filled. Bytes this call does not write still carry
  // that driver's output into the digest, so the order of the two calls matters.
  d.addValue(blendPlanesByBlockWeights(in.y.data(), in.uv.data(), kW, kH, kYStride, kUVStride,
                                       ref.y.data(), ref.uv.data(), kYStride, kUVStride,
                                       blocks.data(), kBlocksW, out.y.data(), out.uv.data(),
                                       kYStride, kUVStride, buffers));
  d.add(out.y);
  d.add(out.uv);
  releaseWorkBuffers(buffers);
}

cv::Mat randomImage(uint64_t seed, int rows, int cols) {
  const std::vector<uint8_t> bytes = randomBytes(seed, static_cast<size_t>(rows) * cols);
  // The header only borrows the local vector's memory, which is freed on return; the clone gives
  // the image pixels of its own.
  return cv::Mat(rows, cols, CV_8UC1, const_cast<uint8_t*>(bytes.data())).clone();
}


// Processes the rows in ascending order on the calling thread, between the reset and the finish. A
// task that reads another's image therefore starts after that image is complete.
void runTask(RowTask& task) {
  task.resetProgress();
  for (int i = 0; i < task.rowCount; ++i) task.processRow(i);
  task.finish();
}

// The pyramid down and up again, the curve blend on the 1/8 image and the smoothing.
void stageTasks(Digest& d) {
  auto plane = std::make_shared<cv::Mat>(randomImage(121, 203, 301));
  // Sizes are fixed by the 203 x 301 plane: an eighth rounded up is 26 x 38, and half of that 13 x
  // 19. The images are allocated here because the tasks are constructed on them before any task
  // has run.
  cv::Mat eighth(26, 38, CV_8UC1), decimated(26, 38, CV_8UC1), half(13, 19, CV_8UC1);
  cv::Mat doubled(26, 38, CV_8UC1);
  DecimateHalveTask reduce(eighth.rows, 1, 1, plane, 4, eighth);
  DecimateTask decimate(decimated.rows, 1, 1, plane, 8, decimated);
  HalveTask halve(half.rows, 1, 1, eighth, half);
  DoubleTask grow(half.rows, 1, 1, half, doubled);
  auto curve = [](uint64_t seed) {
    auto c = std::make_shared<std::array<uint8_t, 256>>();
    const std::vector<uint8_t> sorted = risingCurve(seed);
    std::copy(sorted.begin(), sorted.end(), c->begin());
    return c;
  };
  cv::Mat blended(eighth.size(), CV_8UC1);
  LutBlendTask blend(eighth.rows, 1, 0, eighth, curve(122), curve(123), curve(124), doubled,
                     blended);
  cv::Mat map = randomImage(125, 26, 38);
  Smooth3Task smooth(map.rows, 1, 1, map);
  // The order follows the data: the reduction fills the 1/8 image, halving reads it, doubling
  // reads the half, and the blend needs both the 1/8 and the doubled image. Decimation and
  // smoothing depend on no other task.
  for (RowTask* task :
       std::initializer_list<RowTask*>{&reduce, &decimate, &halve, &grow, &blend, &smooth}) {
    runTask(*task);
  }
  for (const cv::Mat* m : {&eighth, &decimated, &half, &doubled, &blended, &map}) addImage(d, *m);
}

// Each constant covers everything its function adds, in that order, so reordering the additions
// changes it even when the kernels' results are the same.
const test::ParityCase kEnhanceCases[] = {
    {"BlockKernels", blockKernels, 0xed48dbbad93d359aull},
    {"BlendedCurveRows", blendedCurveRows, 0xdd3c69316def1457ull},
    {"ToneBlendDrivers", toneBlendDrivers, 0x5a7008a0ad7fd473ull},
    {"StageTasks", stageTasks, 0x213ae3c27c7cd6acull},
};

INSTANTIATE_TEST_SUITE_P(Enhance, ParityDigest, ::testing::ValuesIn(kEnhanceCases),
                         test::parityCaseName);

}  // namespace
}  // namespace kvrn
