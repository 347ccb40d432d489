// Digests of the sharpening's kernels and of the whole operation on fixed generated inputs (see
// parity_case.h).
#include <gtest/gtest.h>

#include <cstdint>

#include <opencv2/core.hpp>
#include <vector>

#include "enhance/sharpen/sharpen_detail.h"
#include "enhance/sharpen/sharpen_kernels.h"
#include "parity/parity_case.h"
#include "support/digest.h"

namespace kvrn {
namespace {

using test::Digest;
using test::ParityDigest;
using test::PortableRandom;

void sharpenKernels(Digest& d) {
  constexpr int kLength = 45;  // groups of eight with a remainder and the borders
  // One buffer holds three consecutive rows of 45 bytes, which the Laplacian takes as separate
  // pointers.
  const std::vector<uint8_t> bytes = test::randomBytes(81, 3 * kLength);
  std::vector<int16_t> laplacian(kLength);
  laplacianRow(bytes.data(), bytes.data() + kLength, bytes.data() + 2 * kLength, kLength,
               laplacian.data());
  d.add(laplacian);

  PortableRandom random(82);
  std::vector<std::vector<int16_t>> rows(5, std::vector<int16_t>(kLength));
  for (std::vector<int16_t>& row : rows) {
    // With draws of 0 to 26214, subtracting 13107 centres the values on zero, from -13107 to
    // 13107.
    for (int16_t& v : row) v = static_cast<int16_t>(static_cast<int>(random.below(26215)) - 13107);
  }
  const int16_t* taps[5] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(),
                            rows[4].data()};
  // The first kernel is symmetric and sums to 16384. The other two use coefficients at the ends of
  // int16_t: five taps of 13107 under 32767 add up to about 65535 in Q15, so the digest also fixes
  // what the filters return beyond the int16_t range.
  const int16_t kernels[][5] = {{617, 3931, 7288, 3931, 617},
                                {32767, 32767, 32767, 32767, 32767},
                                {-32768, 1, -5, 32767, 9000}};
  for (const int16_t* kernel : kernels) {
    std::vector<int16_t> columns(kLength), along(kLength);
    filterColumnsQ15(taps, kernel, kLength, columns.data());
    filterRowQ15(rows[0].data(), kernel, kLength, along.data());
    d.add(columns);
    d.add(along);
  }
}

// The row filter with the subtraction, over the range of the vertically filtered rows.
void sharpenFilterSubtract(Digest& d) {
  constexpr int kLength = 45;
  PortableRandom random(84);
  std::vector<int16_t> row(kLength);
  for (int16_t& v : row) v = static_cast<int16_t>(static_cast<int>(random.below(10201)) - 5100);
  const std::vector<uint8_t> bytes = test::randomBytes(85, kLength);
  const int16_t kernels[][5] = {{617, 3931, 7288, 3931, 617}, {-32768, 1, -5, 32767, 9000}};
  for (const int16_t* kernel : kernels) {
    std::vector<uint8_t> out(kLength);
    filterRowQ15SubtractFrom(row.data(), kernel, kLength, bytes.data(), out.data());
    d.add(out);
  }
}

void sharpenedPlane(Digest& d) {
  constexpr int kRows = 70, kCols = 45;
  const std::vector<uint8_t> bytes = test::randomBytes(83, kRows * kCols);
  for (float strength : {0.5f, 1.0f, 30.0f}) {
    // The Mat constructor wants a mutable pointer, hence the const_cast; clone() then copies the
    // pixels, so sharpening in place leaves the bytes unchanged for the next strength.
    cv::Mat plane = cv::Mat(kRows, kCols, CV_8UC1, const_cast<uint8_t*>(bytes.data())).clone();
    sharpenDetail(plane, plane, strength);
    // Adding kCols bytes per row keeps possible row padding out of the digest.
    for (int y = 0; y < kRows; ++y) d.add(plane.ptr<uint8_t>(y), kCols);
  }
}

// The constants belong to these exact seeds, sizes, kernels and strengths; changing one of them
// changes the data digested, and the constant has to be taken again.
const test::ParityCase kSharpenCases[] = {
    {"SharpenKernels", sharpenKernels, 0x4d781631fb5a534cull},
    {"SharpenedPlane", sharpenedPlane, 0x147dd9314b0735bfull},
    {"SharpenFilterSubtract", sharpenFilterSubtract, 0x013115f977ebe02aull},
};

INSTANTIATE_TEST_SUITE_P(Sharpen, ParityDigest, ::testing::ValuesIn(kSharpenCases),
                         test::parityCaseName);

}  // namespace
}  // namespace kvrn
