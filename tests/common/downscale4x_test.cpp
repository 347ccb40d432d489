#include "common/downscale4x.h"

#include <gtest/gtest.h>

#include <random>

namespace kvrn {
namespace {

// Truncated mean of the pixels of each 4 x 4 block inside the image; a last partial block row is
// 0.
cv::Mat modelDownscale4x(const cv::Mat& src) {
  cv::Mat out((src.rows + 3) / 4, (src.cols + 3) / 4, CV_8UC1, cv::Scalar(0));
  for (int r = 0; r < src.rows / 4; ++r) {
    for (int c = 0; c < out.cols; ++c) {
      int sum = 0, count = 0;
      for (int y = 4 * r; y < 4 * r + 4; ++y) {
        for (int x = 4 * c; x < std::min(4 * c + 4, src.cols); ++x) {
          sum += src.at<uint8_t>(y, x);
          ++count;
        }
      }
      out.at<uint8_t>(r, c) = static_cast<uint8_t>(sum / count);
    }
  }
  return out;
}

bool sameImage(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() &&
         (a.empty() || cv::countNonZero(a != b) == 0);
}

TEST(Downscale4x, WorkedBlocks) {
  cv::Mat out;
  downscale4x(cv::Mat(16, 16, CV_8UC1, cv::Scalar(7)), out);
  EXPECT_TRUE(sameImage(out, cv::Mat(4, 4, CV_8UC1, cv::Scalar(7))));

  cv::Mat checker(8, 8, CV_8UC1);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      checker.at<uint8_t>(y, x) = ((x + y) & 1) ? 255 : 0;
    }
  }
  downscale4x(checker, out);
  EXPECT_TRUE(sameImage(out, cv::Mat(2, 2, CV_8UC1, cv::Scalar(127))));

  // Ten rows: rows 0 and 1 from source rows 0..7, row 2 all 0.
  downscale4x(cv::Mat(10, 8, CV_8UC1, cv::Scalar(200)), out);
  ASSERT_EQ(out.size(), cv::Size(2, 3));
  EXPECT_EQ(cv::countNonZero(out.rowRange(0, 2) != 200), 0);
  EXPECT_EQ(cv::countNonZero(out.row(2)), 0);

  // A last column over 1..3 source columns averages only the pixels that exist.
  cv::Mat edge(4, 6, CV_8UC1, cv::Scalar(0));
  edge.colRange(4, 6).setTo(250);
  downscale4x(edge, out);
  ASSERT_EQ(out.size(), cv::Size(2, 1));
  EXPECT_EQ(out.at<uint8_t>(0, 0), 0);
  EXPECT_EQ(out.at<uint8_t>(0, 1), 250);
}

TEST(Downscale4x, MatchesModelOnRandomViewsOfEverySizeClass) {
  std::mt19937 rng(44);
  for (int rows : {0, 1, 3, 4, 5, 8, 10, 33, 103}) {
    for (int cols : {0, 1, 2, 3, 4, 7, 32, 37, 66}) {
      SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
      // A view into a larger image, so the rows have a stride and bytes past the view's last
      // column exist but must not be read into the result.
      cv::Mat parent(rows + 2, cols + 9, CV_8UC1);
      cv::randu(parent, 0, 256);
      const cv::Mat src = parent(cv::Rect(1, 1, cols, rows));
      cv::Mat out;
      downscale4x(src, out);
      EXPECT_TRUE(sameImage(out, modelDownscale4x(src)));
    }
  }
}

TEST(Downscale4x, KeepsAMatchingDestinationAndNeverWritesIntoItsSource) {
  cv::Mat src(40, 40, CV_8UC1);
  cv::randu(src, 0, 256);
  const cv::Mat expected = modelDownscale4x(src);

  cv::Mat dst(10, 10, CV_8UC1, cv::Scalar(1));
  const uint8_t* buffer = dst.data;
  downscale4x(src, dst);
  EXPECT_EQ(dst.data, buffer);
  EXPECT_TRUE(sameImage(dst, expected));

  // A destination that is a view of the source gets its own buffer.
  const cv::Mat original = src.clone();
  cv::Mat view = src(cv::Rect(0, 0, 10, 10));
  downscale4x(src, view);
  EXPECT_TRUE(sameImage(src, original));
  EXPECT_TRUE(sameImage(view, expected));
}

TEST(Downscale4x, OtherTypesLeaveAnEmptyResult) {
  cv::Mat out(3, 3, CV_8UC1);
  downscale4x(cv::Mat(8, 8, CV_16UC1, cv::Scalar(5)), out);
  EXPECT_TRUE(out.empty());
}

TEST(Downscale4x, SourcesWithoutPixelsLeaveAnEmptyResult) {
  // A partial last block row over no columns once cleared a row through a null pointer.
  for (const cv::Size size : {cv::Size(0, 5), cv::Size(0, 2), cv::Size(6, 0), cv::Size(0, 0)}) {
    cv::Mat out;
    downscale4x(cv::Mat(size, CV_8UC1), out);
    EXPECT_TRUE(out.empty()) << size;
  }
}

}  // namespace
}  // namespace kvrn
