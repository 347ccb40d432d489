/*
 * Calls the exported image functions on planes with known padding and compares the results with
 * formulas written out here or with cv::resize. One export turns luma plus interleaved V, U bytes
 * into RGBA, one goes back, and one resizes both planes. Each destination starts filled with a
 * sentinel, so a write into padding, the tail or an unpaired row or column shows up. Degenerate
 * sizes must still return 1 and leave the planes untouched.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <array>
#include <random>
#include <vector>

#include "vantoril.h"

namespace {

constexpr uint8_t kSentinel = 0x5C;
constexpr size_t kTail = 64;

// A caller's plane: rows of rowBytes inside a stride, then a tail; everything starts as sentinel
// (or random for sources), and only the rows' bytes may change.
struct Plane {
  // The member stride must stay declared before bytes, because members are initialised in
  // declaration order and the buffer size is computed from stride.
  int rows;
  size_t rowBytes, stride;
  std::vector<uint8_t> bytes;

  // The tail catches writes past the last row inside memory the vector owns. It also gives a plane
  // of zero rows, such as the chroma of a 6 x 1 image, real storage to point at.
  Plane(int rows, size_t rowBytes, size_t pad)
      : rows(rows), rowBytes(rowBytes), stride(rowBytes + pad),
        bytes(stride * static_cast<size_t>(rows) + kTail, kSentinel) {}

  void randomise(std::mt19937& rng) {
    for (uint8_t& b : bytes) {
      b = static_cast<uint8_t>(rng());
    }
  }
  uint8_t* data() { return bytes.data(); }
  uint8_t at(int y, size_t x) const { return bytes[static_cast<size_t>(y) * stride + x]; }
  // Packed rows are passed as 0, so the cases without padding exercise the exports' default
  // stride.
  unsigned strideArg() const { return static_cast<unsigned>(stride == rowBytes ? 0 : stride); }

  // Index of the first byte outside the first `covered` bytes of each row that changed, or -1.
  long firstStrayWrite(size_t covered, int coveredRows) const {
    // The tail falls in rows at or beyond the plane's own, so it counts as outside. The division
    // needs a non-zero stride: a 1 pixel wide image has chroma rows of 0 bytes, and its pad of 2
    // provides one.
    for (size_t i = 0; i < bytes.size(); ++i) {
      const size_t y = i / stride, x = i % stride;
      const bool inside = static_cast<int>(y) < coveredRows && x < covered;
      if (!inside && bytes[i] != kSentinel) {
        return static_cast<long>(i);
      }
    }
    return -1;
  }
};

int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// Divides by 64 rounding down, without shifting a negative number: -1 gives -(64 >> 6) = -1, and
// -65 gives -(128 >> 6) = -2.
int floorShift6(int v) { return v >= 0 ? v >> 6 : -((-v + 63) >> 6); }

struct SizeCase {
  unsigned width, height;
  size_t pad;  // 0: packed rows, stride argument 0
};

const SizeCase kConversionSizes[] = {
    {2, 2, 0}, {16, 2, 3}, {38, 10, 0}, {38, 10, 7}, {130, 66, 13}, {642, 480, 30},
    // Odd sizes: whatever has no chroma pair is left alone, nothing outside the planes moves.
    {7, 5, 3}, {17, 4, 0}, {4, 9, 5}, {1, 6, 2}, {6, 1, 2}};

TEST(FormatExports, Nv21ToRgbaMatchesTheFormulasInsideTheCallersPlanes) {
  std::mt19937 rng(1);
  for (const SizeCase& c : kConversionSizes) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " pad " +
                 std::to_string(c.pad));
    Plane y(c.height, c.width, c.pad), uv(c.height / 2, c.width / 2 * 2, c.pad);
    y.randomise(rng);
    uv.randomise(rng);
    Plane rgba(c.height, 4 * c.width, c.pad);
    ASSERT_EQ(vqcommon_OXEGJHWLJa(y.data(), uv.data(), c.width, c.height, y.strideArg(),
                                  uv.strideArg(), rgba.data(), rgba.strideArg()),
              1);
    // Only complete 2 x 2 blocks are converted: a 7 x 5 image yields 6 columns and 4 rows, and the
    // rest of the RGBA plane must keep its sentinel.
    const int rows = static_cast<int>(c.height / 2 * 2);
    const size_t cols = c.width / 2 * 2;
    for (int r = 0; r < (cols ? rows : 0); ++r) {
      for (size_t x = 0; x < cols; ++x) {
        // Each pair of columns and rows shares one chroma pair, V first. Column 5 reads V from
        // byte 4 and U from byte 5.
        const int Y = y.at(r, x), v = uv.at(r / 2, x / 2 * 2) - 128,
                  u = uv.at(r / 2, x / 2 * 2 + 1) - 128;
        // Coefficients are in 64ths, and 32 adds the rounding half. With Y = 100, v = 10 and u =
        // 0, red is 7332 >> 6 = 114, green 5972 >> 6 = 93 and blue 6432 >> 6 = 100.
        const std::array<int, 4> expected = {clamp255(floorShift6(64 * Y + 90 * v + 32)),
                                             clamp255(floorShift6(64 * Y - 22 * u - 46 * v + 32)),
                                             clamp255(floorShift6(64 * Y + 113 * u + 32)), 255};
        for (int k = 0; k < 4; ++k) {
          ASSERT_EQ(rgba.at(r, 4 * x + k), expected[k]) << "pixel " << x << "," << r;
        }
      }
    }
    EXPECT_EQ(rgba.firstStrayWrite(4 * cols, rows), -1);
  }
}

TEST(FormatExports, RgbaToNv21MatchesTheFormulasInsideTheCallersPlanes) {
  std::mt19937 rng(2);
  for (const SizeCase& c : kConversionSizes) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " pad " +
                 std::to_string(c.pad));
    Plane rgba(c.height, 4 * c.width, c.pad);
    rgba.randomise(rng);
    Plane y(c.height, c.width, c.pad), uv(c.height / 2, c.width / 2 * 2, c.pad);
    ASSERT_EQ(vqcommon_3QHx3Ewwnl(rgba.data(), c.width, c.height, rgba.strideArg(), y.data(),
                                  uv.data(), y.strideArg(), uv.strideArg()),
              1);
    const bool hasChroma = c.width >= 2 && c.height >= 2;
    // Unlike the other direction, luma covers an odd last column too: 7 x 5 gives 7 columns in 4
    // rows. An image 1 pixel wide or high has no chroma pair and gets no luma either.
    const int lumaRows = hasChroma ? static_cast<int>(c.height / 2 * 2) : 0;
    for (int r = 0; r < lumaRows; ++r) {
      for (size_t x = 0; x < c.width; ++x) {
        const int R = rgba.at(r, 4 * x), G = rgba.at(r, 4 * x + 1), B = rgba.at(r, 4 * x + 2);
        // The weights add up to 256, so a grey pixel keeps its value: 255 gives (65280 + 128) /
        // 256 = 255.
        ASSERT_EQ(y.at(r, x), (77 * R + 150 * G + 29 * B + 128) / 256) << x << "," << r;
      }
    }
    const int chromaRows = hasChroma ? static_cast<int>(c.height / 2) : 0;
    for (int r = 0; r < chromaRows; ++r) {
      for (size_t j = 0; j < c.width / 2; ++j) {
        // Chroma is taken from the top left pixel of each 2 x 2 block, not from an average. Pair j
        // starts at pixel 2j, which is byte 8j.
        const int R = rgba.at(2 * r, 8 * j), G = rgba.at(2 * r, 8 * j + 1),
                  B = rgba.at(2 * r, 8 * j + 2);
        // 32896 is 128 * 256 plus a rounding half. Pure red gives (32640 + 32896) / 256 = 256,
        // hence the upper limit. The smallest sum is 256, giving 1, so no lower limit is needed.
        ASSERT_EQ(uv.at(r, 2 * j), std::min(255, (128 * R - 107 * G - 21 * B + 32896) / 256));
        ASSERT_EQ(uv.at(r, 2 * j + 1), std::min(255, (128 * B - 85 * G - 43 * R + 32896) / 256));
      }
    }
    EXPECT_EQ(y.firstStrayWrite(c.width, lumaRows), -1);
    EXPECT_EQ(uv.firstStrayWrite(c.width / 2 * 2, chromaRows), -1);
  }
}

TEST(FormatExports, EmptyOrUnwrappableImagesTouchNothing) {
  Plane a(4, 64, 0), b(4, 64, 0), c(4, 64, 0);
  const struct {
    unsigned width, height, stride;
  } cases[] = {{0, 4, 0}, {4, 0, 0}, {0, 0, 0}, {8, 4, 3}};  // the last: stride < row
  for (const auto& k : cases) {
    EXPECT_EQ(vqcommon_OXEGJHWLJa(a.data(), b.data(), k.width, k.height, k.stride, k.stride,
                                  c.data(), k.stride),
              1);
    EXPECT_EQ(vqcommon_3QHx3Ewwnl(a.data(), k.width, k.height, k.stride, b.data(), c.data(),
                                  k.stride, k.stride),
              1);
    // The resize gets the bad image first as source and then as destination, each time with a
    // valid 4 x 4 image on the other side, so either one alone must stop the work.
    EXPECT_EQ(vqcommon_xqO2U0T3wU(a.data(), b.data(), k.width, k.height, k.stride, k.stride,
                                  c.data(), a.data(), 4, 4, 0, 0),
              1);
    EXPECT_EQ(vqcommon_xqO2U0T3wU(a.data(), b.data(), 4, 4, 0, 0, c.data(), a.data(), k.width,
                                  k.height, k.stride, k.stride),
              1);
  }
  for (const Plane* p : {&a, &b, &c}) {
    // Nothing is covered, so every byte of the three planes must still be the sentinel.
    EXPECT_EQ(p->firstStrayWrite(0, 0), -1);
  }
}

struct ResizeCase {
  unsigned width, height, dstWidth, dstHeight;
  int interpolation;
};

const ResizeCase kResizeCases[] = {
    {64, 48, 128, 96, cv::INTER_LINEAR},  // enlarging: bilinear
    {128, 96, 64, 48, cv::INTER_AREA},
    {64, 48, 64, 48, cv::INTER_AREA},
    {64, 48, 32, 96, cv::INTER_AREA},   // only the widths decide
    {64, 48, 96, 24, cv::INTER_LINEAR},
    {62, 46, 41, 29, cv::INTER_AREA},   // odd destination: chroma is 20 x 14
};

TEST(FormatExports, ResizeChoosesByWidthAndWritesOnlyTheDestinationRows) {
  std::mt19937 rng(3);
  for (const ResizeCase& c : kResizeCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " -> " +
                 std::to_string(c.dstWidth) + "x" + std::to_string(c.dstHeight));
    Plane y(c.height, c.width, 5), uv(c.height / 2, c.width / 2 * 2, 3);
    y.randomise(rng);
    uv.randomise(rng);
    Plane outY(c.dstHeight, c.dstWidth, 9), outUV(c.dstHeight / 2, c.dstWidth / 2 * 2, 0);
    ASSERT_EQ(vqcommon_xqO2U0T3wU(y.data(), uv.data(), c.width, c.height, y.strideArg(),
                                  uv.strideArg(), outY.data(), outUV.data(), c.dstWidth,
                                  c.dstHeight, outY.strideArg(), outUV.strideArg()),
              1);
    const cv::Mat inY(c.height, c.width, CV_8UC1, y.data(), y.stride);
    // Two channels per element keep V and U apart during interpolation, and the width counts
    // pairs, not bytes.
    const cv::Mat inUV(c.height / 2, c.width / 2, CV_8UC2, uv.data(), uv.stride);
    cv::Mat expectedY, expectedUV;
    cv::resize(inY, expectedY, cv::Size(c.dstWidth, c.dstHeight), 0, 0, c.interpolation);
    cv::resize(inUV, expectedUV, cv::Size(c.dstWidth / 2, c.dstHeight / 2), 0, 0,
               c.interpolation);
    // These headers wrap the caller's planes without copying, so the comparison sees the exported
    // rows and the later setTo calls reach only row bytes, never padding or tail.
    cv::Mat gotY(c.dstHeight, c.dstWidth, CV_8UC1, outY.data(), outY.stride);
    cv::Mat gotUV(c.dstHeight / 2, c.dstWidth / 2, CV_8UC2, outUV.data(), outUV.stride);
    EXPECT_EQ(cv::norm(gotY, expectedY, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(gotUV, expectedUV, cv::NORM_INF), 0.0);
    // Put the sentinels back where the rows are and check that nothing else moved.
    gotY.setTo(kSentinel);
    gotUV.setTo(cv::Scalar(kSentinel, kSentinel));
    EXPECT_EQ(outY.firstStrayWrite(0, 0), -1);
    EXPECT_EQ(outUV.firstStrayWrite(0, 0), -1);
  }
}

TEST(FormatExports, GreyRoundTripKeepsLumaAndNeutralChroma) {
  // Grey pixels (U = V = 128) convert to R = G = B = Y and back to the same Y with V = U = 128.
  const unsigned width = 32, height = 4;
  std::vector<uint8_t> y(width * height), uv(width * height / 2, 128);
  for (size_t i = 0; i < y.size(); ++i) {
    // The product wraps at 256, and as 7 is odd the 128 pixels get 128 different levels.
    y[i] = static_cast<uint8_t>(i * 7);
  }
  std::vector<uint8_t> rgba(4 * width * height), y2(y.size()), uv2(uv.size());
  // With neutral chroma each colour is (64 * Y + 32) >> 6 = Y, and the way back gives (256 * Y +
  // 128) / 256 = Y, so the round trip is exact.
  vqcommon_OXEGJHWLJa(y.data(), uv.data(), width, height, 0, 0, rgba.data(), 0);
  for (size_t i = 0; i < y.size(); ++i) {
    ASSERT_EQ(rgba[4 * i], y[i]);
    ASSERT_EQ(rgba[4 * i + 1], y[i]);
    ASSERT_EQ(rgba[4 * i + 2], y[i]);
    ASSERT_EQ(rgba[4 * i + 3], 255);
  }
  vqcommon_3QHx3Ewwnl(rgba.data(), width, height, 0, y2.data(), uv2.data(), 0, 0);
  EXPECT_EQ(y2, y);
  EXPECT_EQ(uv2, uv);
}

}  // namespace
