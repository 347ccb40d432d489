/*
 * Checks that logPrint formats its arguments as printf does and hands priority, tag and finished
 * text to a LogCapture in scope, and that without one the text goes to stderr after a priority
 * letter and the tag.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace kvrn {
namespace {

TEST(Log, CaptureReceivesFormattedLinesWithTagAndPriority) {
  test::LogCapture capture;
  logPrint(kLogError, "lx", "set0: %s,%f,%d,%d\n", "pirx-2.8.6", 1.5, 3, 4);
  logPrint(kLogFatal, "vq", "%s", "x");
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].priority, kLogError);
  EXPECT_EQ(lines[0].tag, "lx");
  EXPECT_EQ(lines[0].text, "set0: pirx-2.8.6,1.500000,3,4\n");
  EXPECT_EQ(lines[1].priority, kLogFatal);
  EXPECT_EQ(lines[1].tag, "vq");
}

TEST(Log, WritesToStderrWithoutSink) {
  testing::internal::CaptureStderr();
  // The message's own leading newline comes after the prefix, and nothing is appended.
  logPrint(kLogError, "vqcommon", "\n%.2f, %.2f\n", 0.0, 0.0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "E/vqcommon: \n0.00, 0.00\n");
}

}  // namespace
}  // namespace kvrn
