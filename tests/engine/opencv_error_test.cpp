#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "vantoril.h"

namespace kvrn {
namespace {

// Keeps the exports' translation unit, and with it the installed handler, in this program.
[[maybe_unused]] const auto linkExports = &VantorilProcess::_n3CLqZqB74;

void mismatchedAdd() {
  cv::Mat a(2, 2, CV_8UC1), b(3, 3, CV_8UC1), sum;
  cv::add(a, b, sum);
}

TEST(OpenCvErrorDeathTest, EndsInTheFatalLineAndAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(mismatchedAdd(),
               "F/vq: pirx-2\\.8\\.6: OpenCV Error: Sizes of input arguments do not match "
               "\\(The operation is neither .*\\) in arithm_op, file .*arithm\\.cpp, line [0-9]+");
  // OpenCV hands an empty function name on as it is.
  EXPECT_DEATH(cv::error(cv::Error::StsBadArg, "bad thing", "", "here.cpp", 12),
               "F/vq: pirx-2\\.8\\.6: OpenCV Error: Bad argument \\(bad thing\\) in unknown "
               "function, file here\\.cpp, line 12");
}

}  // namespace
}  // namespace kvrn
