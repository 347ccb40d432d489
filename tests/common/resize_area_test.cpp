/*
 * Checks that resizeArea gives the bytes of a fixed recipe: for single-channel area shrinks, one
 * cheap reduction step followed by cv::resize where the size is not yet reached, and otherwise
 * plain cv::resize. The recipe is rebuilt from box models and OpenCV calls, and results are
 * compared with a maximum difference of zero. Further tests cover other channel counts, scale
 * factors, sizes that leave nothing to do, and destinations that share memory with the source.
 */
#include "common/resize_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace kvrn {
namespace {

// Box models written from the block formulas.
cv::Mat box4(const cv::Mat& src) {
  // Integer division drops partial blocks: 1003 columns give 250, and the last three are not read.
  cv::Mat out(src.rows / 4, src.cols / 4, CV_8UC1);
  for (int y = 0; y < out.rows; ++y) {
    for (int x = 0; x < out.cols; ++x) {
      int sum = 0;
      for (int k = 0; k < 16; ++k) {
        // k / 4 is the row in the block and k % 4 the column.
        sum += src.at<uint8_t>(4 * y + k / 4, 4 * x + k % 4);
      }
      // Truncates rather than rounds, so a block sum of 31 gives 1.
      out.at<uint8_t>(y, x) = static_cast<uint8_t>(sum / 16);
    }
  }
  return out;
}

// Rounds in two stages: each row's pair average is truncated, then the two averages are combined
// rounding up. The stages cannot be merged: 0, 1 over 0, 1 gives 0 and 0 and thus 0, where a
// single rounded mean would give 1.
cv::Mat box2(const cv::Mat& src) {
  cv::Mat out(src.rows / 2, src.cols / 2, CV_8UC1);
  for (int y = 0; y < out.rows; ++y) {
    for (int x = 0; x < out.cols; ++x) {
      const int top = (src.at<uint8_t>(2 * y, 2 * x) + src.at<uint8_t>(2 * y, 2 * x + 1)) / 2;
      const int bottom =
          (src.at<uint8_t>(2 * y + 1, 2 * x) + src.at<uint8_t>(2 * y + 1, 2 * x + 1)) / 2;
      out.at<uint8_t>(y, x) = static_cast<uint8_t>((top + bottom + 1) / 2);
    }
  }
  return out;
}

cv::Mat area(const cv::Mat& src, cv::Size size) {
  cv::Mat out;
  cv::resize(src, out, size, 0, 0, cv::INTER_AREA);
  return out;
}

// The recipe a case is expected to follow. In the cases below, the box steps need the reduced
// image to be no smaller than the target in either direction.
enum class Path { kBox4, kBox4ThenArea, kBox2ThenArea, kTwoThirdsThenArea, kPlainResize };

struct ResizeCase {
  cv::Size from, to;
  int interpolation;
  // Selects how the test builds the expected image; resizeArea itself is not told.
  Path path;
};

const ResizeCase kResizeCases[] = {
    {{4000, 3000}, {1000, 750}, cv::INTER_AREA, Path::kBox4},
    {{1003, 1001}, {250, 250}, cv::INTER_AREA, Path::kBox4},  // partial blocks dropped
    {{1000, 1000}, {200, 120}, cv::INTER_AREA, Path::kBox4ThenArea},
    {{1000, 1000}, {400, 400}, cv::INTER_AREA, Path::kBox2ThenArea},
    {{1001, 999}, {500, 499}, cv::INTER_AREA, Path::kBox2ThenArea},
    {{1000, 1000}, {600, 600}, cv::INTER_AREA, Path::kTwoThirdsThenArea},  // via 666 x 666
    {{1000, 1000}, {700, 700}, cv::INTER_AREA, Path::kPlainResize},        // 666 < 700
    {{1000, 1000}, {600, 1000}, cv::INTER_AREA, Path::kPlainResize},       // not smaller in y
    {{640, 480}, {1280, 960}, cv::INTER_AREA, Path::kPlainResize},
    {{1000, 1000}, {250, 250}, cv::INTER_LINEAR, Path::kPlainResize},
};

TEST(ResizeArea, TakesOneBoxStepThenResizes) {
  for (const ResizeCase& c : kResizeCases) {
    SCOPED_TRACE(std::to_string(c.from.width) + "x" + std::to_string(c.from.height) + " -> " +
                 std::to_string(c.to.width) + "x" + std::to_string(c.to.height));
    cv::Mat src(c.from, CV_8UC1);
    // The upper bound is exclusive, so pixels cover 0 to 255.
    cv::randu(src, 0, 256);
    cv::Mat expected;
    switch (c.path) {
      case Path::kBox4:
        expected = box4(src);
        break;
      case Path::kBox4ThenArea:
        expected = area(box4(src), c.to);
        break;
      case Path::kBox2ThenArea:
        expected = area(box2(src), c.to);
        break;
      case Path::kTwoThirdsThenArea:
        // The intermediate size is truncated: 2 * 1000 / 3 = 666.
        expected = area(area(src, {2 * c.from.width / 3, 2 * c.from.height / 3}), c.to);
        break;
      case Path::kPlainResize:
        cv::resize(src, expected, c.to, 0, 0, c.interpolation);
        break;
    }
    cv::Mat dst;
    resizeArea(src, dst, c.to, 0, 0, c.interpolation);
    // Size and type are asserted first because cv::norm needs two images that agree in both.
    ASSERT_EQ(dst.size(), c.to);
    ASSERT_EQ(dst.type(), CV_8UC1);
    EXPECT_EQ(cv::norm(dst, expected, cv::NORM_INF), 0.0);
  }
}

// 200 x 300 to 50 x 75 is an exact quarter, which takes the box step for one channel. With three
// channels the result must be that of cv::resize.
TEST(ResizeArea, OtherTypesAreExactlyCvResize) {
  cv::Mat src(300, 200, CV_8UC3);
  cv::randu(src, 0, 256);
  cv::Mat expected, dst;
  cv::resize(src, expected, {50, 75}, 0, 0, cv::INTER_AREA);
  resizeArea(src, dst, {50, 75}, 0, 0, cv::INTER_AREA);
  EXPECT_EQ(cv::norm(dst, expected, cv::NORM_INF), 0.0);
}

// The pair box step replaces cv::resize for exact halvings of interleaved chroma and must give its
// bytes, views and odd sizes included; other two-channel shrinks stay cv::resize's.
TEST(ResizeArea, HalvesTwoChannelImagesAsCvResize) {
  cv::RNG rng(17);
  for (const cv::Size half : {cv::Size(1, 1), cv::Size(3, 2), cv::Size(17, 5), cv::Size(33, 16),
                              cv::Size(1000, 75)}) {
    // The second target is one column narrower, so it is no longer an exact halving. A width of 1
    // cannot shrink further and repeats the first target.
    for (const cv::Size to : {half, cv::Size(std::max(1, half.width - 1), half.height)}) {
      SCOPED_TRACE(std::to_string(half.width) + "x" + std::to_string(half.height) + " -> " +
                   std::to_string(to.width) + "x" + std::to_string(to.height));
      // The parent is larger than the view on each side, so the view's rows are not contiguous and
      // start at an offset; code that ignored the row step would read margin pixels.
      cv::Mat parent(2 * half.height + 3, 2 * half.width + 5, CV_8UC2);
      rng.fill(parent, cv::RNG::UNIFORM, 0, 256);
      const cv::Mat src = parent(cv::Rect(1, 2, 2 * half.width, 2 * half.height));
      cv::Mat expected, dst;
      cv::resize(src, expected, to, 0, 0, cv::INTER_AREA);
      resizeArea(src, dst, to, 0, 0, cv::INTER_AREA);
      ASSERT_EQ(dst.size(), to);
      ASSERT_EQ(dst.type(), CV_8UC2);
      EXPECT_EQ(cv::norm(dst, expected, cv::NORM_INF), 0.0);
    }
  }
}

TEST(ResizeArea, ScaleFactorsAndDegenerateSizes) {
  cv::Mat src(400, 300, CV_8UC1);
  cv::randu(src, 0, 256);
  cv::Mat dst;
  // 300 * 0.25 = 75 columns and 400 * 0.25 = 100 rows.
  resizeArea(src, dst, {}, 0.25, 0, cv::INTER_AREA);  // fy taken from fx
  EXPECT_EQ(dst.size(), cv::Size(75, 100));
  EXPECT_EQ(cv::norm(dst, box4(src), cv::NORM_INF), 0.0);

  // Nothing to do (a NaN factor too): dst keeps what it had.
  const cv::Mat before(5, 5, CV_8UC1, cv::Scalar(9));
  // 0.001 is positive but leaves 0.3 columns and 0.4 rows, which is no pixel at all.
  for (double fx : {0.0, -1.0, 0.001, std::nan("")}) {
    cv::Mat kept = before.clone();
    resizeArea(src, kept, {}, fx, 0, cv::INTER_AREA);
    EXPECT_EQ(cv::norm(kept, before, cv::NORM_INF), 0.0) << fx;
  }
  cv::Mat kept = before.clone();
  // An empty source with a valid target size must also leave dst as it was.
  resizeArea(cv::Mat(), kept, {10, 10}, 0, 0, cv::INTER_AREA);
  EXPECT_EQ(kept.size(), before.size());
}

TEST(ResizeArea, SameSizeCopiesOrLeavesItsOwnSource) {
  cv::Mat src(40, 30, CV_8UC1);
  cv::randu(src, 0, 256);
  cv::Mat dst(40, 30, CV_8UC1, cv::Scalar(0));
  // A dst that already has the right size and type must be filled where it is; the pointer shows
  // whether it was reallocated.
  const uint8_t* buffer = dst.data;
  resizeArea(src, dst, src.size(), 0, 0, cv::INTER_AREA);
  EXPECT_EQ(dst.data, buffer);
  EXPECT_EQ(cv::norm(dst, src, cv::NORM_INF), 0.0);

  // With src as its own dst and the size unchanged, the pixels must survive, so a copy is kept for
  // comparison.
  const cv::Mat original = src.clone();
  resizeArea(src, src, src.size(), 0, 0, cv::INTER_AREA);
  EXPECT_EQ(cv::norm(src, original, cv::NORM_INF), 0.0);

  // Shrinking in place: the result replaces src's header, its old pixels are read intact.
  cv::Mat image = original.clone();
  // 30 x 40 divided by 4 is 7 x 10 with two columns dropped, so this takes the box step.
  resizeArea(image, image, {7, 10}, 0, 0, cv::INTER_AREA);
  EXPECT_EQ(cv::norm(image, box4(original), cv::NORM_INF), 0.0);

  // A box step written straight into dst must not reach a dst that lies over src's own rows.
  for (const int factor : {2, 4}) {
    cv::Mat whole = original.clone();
    // The view starts at column 2 of row 1 and is 15 x 20 or 7 x 10, overlapping rows the
    // reduction still has to read.
    cv::Mat over = whole(cv::Rect(2, 1, 30 / factor, 40 / factor));
    resizeArea(whole, over, over.size(), 0, 0, cv::INTER_AREA);
    // The result must still land in the view's own memory, not in a new buffer.
    EXPECT_EQ(over.data, whole.ptr(1) + 2) << factor;
    // The models read original, because whole has been partly overwritten by now.
    EXPECT_EQ(cv::norm(over, factor == 4 ? box4(original) : box2(original), cv::NORM_INF), 0.0)
        << factor;
  }
}

}  // namespace
}  // namespace kvrn
