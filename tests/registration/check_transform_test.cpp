/*
 * Runs checkTransform over a table of matrices and frame sizes with a limit of 10 percent. A
 * transform passes when the frame's corners move by less than that share of the larger side;
 * malformed matrices and frames without area must be refused.
 */
#include "registration/check_transform.h"

#include <gtest/gtest.h>

#include <limits>

namespace kvrn {
namespace {

cv::Mat translation(double tx, double ty) {
  return (cv::Mat_<double>(3, 3) << 1, 0, tx, 0, 1, ty, 0, 0, 1);
}

TEST(CheckTransform, CornerDisplacementAgainstLimit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    cv::Mat transform;
    cv::Size frame;
    bool acceptable;
  };
  // For a 200x100 frame the limit is 20 pixels and is itself excluded: 19.9 passes, 20 does not. A
  // vertical shift of 19 passes because it is measured against 200, not 100. Scaling by 1.05 moves
  // the far corner about 11 pixels, also within the limit.
  const Case cases[] = {
      {"identity", cv::Mat::eye(3, 3, CV_64F), {200, 100}, true},
      {"shift 10 of 200 is 5%", translation(10, 0), {200, 100}, true},
      {"shift 20 of 200 is exactly 10%", translation(20, 0), {200, 100}, false},
      {"shift 19.9", translation(19.9, 0), {200, 100}, true},
      {"vertical shift measured against the larger side", translation(0, 19), {200, 100}, true},
      {"scale 1.05: far corner moves by (10, 5)",
       (cv::Mat_<double>(3, 3) << 1.05, 0, 0, 0, 1.05, 0, 0, 0, 1), {200, 100}, true},
      {"all zero maps every corner to the origin", cv::Mat::zeros(3, 3, CV_64F), {200, 100},
       false},
      {"empty", cv::Mat(), {200, 100}, false},
      {"NaN entry", (cv::Mat_<double>(3, 3) << 1, 0, nan, 0, 1, 0, 0, 0, 1), {200, 100}, false},
      {"not 3x3", cv::Mat::eye(2, 3, CV_64F), {200, 100}, false},
      {"single precision accepted", cv::Mat::eye(3, 3, CV_32F), {200, 100}, true},
      {"frame without area", cv::Mat::eye(3, 3, CV_64F), {0, 0}, false},
      {"frame without width", cv::Mat::eye(3, 3, CV_64F), {0, 100}, false},
      {"frame without height", cv::Mat::eye(3, 3, CV_64F), {200, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkTransform(c.transform, c.frame, 10.0), c.acceptable) << c.name;
  }
}

}  // namespace
}  // namespace kvrn
