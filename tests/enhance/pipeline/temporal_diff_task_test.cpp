#include "enhance/pipeline/temporal_diff_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "common/lut_kernels.h"
#include "enhance/pipeline/temporal_tables.h"

namespace kvrn {
namespace {

constexpr std::array<uint8_t, 5> kKernel = {16, 64, 96, 64, 16};

cv::Mat randomImage(std::mt19937& rng, int rows, int cols) {
  cv::Mat m(rows, cols, CV_8UC1);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) m.at<uint8_t>(y, x) = static_cast<uint8_t>(rng());
  return m;
}

int reflected(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); }

// Four times the 5x5-smoothed value: the vertical pass rounded to a byte, the horizontal one to
// quarter levels.
cv::Mat smoothedModel(const cv::Mat& src) {
  cv::Mat vertical(src.size(), CV_32S), out(src.size(), CV_32S);
  for (int y = 0; y < src.rows; ++y)
    for (int x = 0; x < src.cols; ++x) {
      int sum = 0;
      for (int t = 0; t < 5; ++t) {
        sum += kKernel[t] * src.at<uint8_t>(reflected(y + t - 2, src.rows), x);
      }
      vertical.at<int>(y, x) = (sum + 128) >> 8;
    }
  for (int y = 0; y < src.rows; ++y)
    for (int x = 0; x < src.cols; ++x) {
      int sum = 0;
      for (int t = 0; t < 5; ++t) {
        sum += kKernel[t] * vertical.at<int>(y, reflected(x + t - 2, src.cols));
      }
      out.at<int>(y, x) = (sum + 32) >> 6;
    }
  return out;
}

// The difference weight through the compact table, scaled by the weight map.
uint8_t weighted(const uint8_t* values, const int8_t* slopes, int change, int weight) {
  const uint8_t code = static_cast<uint8_t>(std::min(255, change));
  uint8_t mapped;
  applyCompactLut(&code, 1, values, slopes, &mapped);
  return static_cast<uint8_t>((mapped * weight) >> 8);
}

void runTask(TemporalDiffTask& task) {
  task.resetProgress();
  for (int r = 0; r < task.rowCount; ++r) task.processRow(r);
  task.finish();
}

// Sizes with an interior NEON group and without; the second run sees another frame, the third
// the same one again (no change).
TEST(TemporalDiffTask, WeighsTheChangeSinceTheLastRun) {
  const cv::Mat table = differenceTable(EnhanceSettings{});
  uint8_t values[32];
  int8_t slopes[32];
  compactLut256(table.ptr<uint8_t>(), values, slopes);
  std::mt19937 rng(9);
  for (cv::Size size : {cv::Size(4, 3), cv::Size(13, 7), cv::Size(40, 11)}) {
    cv::Mat source = randomImage(rng, size.height, size.width);
    const cv::Mat weights = randomImage(rng, size.height, size.width);
    cv::Mat output(size, CV_8UC1);
    TemporalDiffTask task(source, kKernel, table, weights, output);
    ASSERT_EQ(task.rowCount, size.height);
    cv::Mat previous = cv::Mat::zeros(size, CV_32S);
    const cv::Mat frames[] = {randomImage(rng, size.height, size.width),
                              randomImage(rng, size.height, size.width)};
    for (const cv::Mat& frame : {frames[0], frames[1], frames[1]}) {
      frame.copyTo(source);  // the task reads the image it was given
      runTask(task);
      const cv::Mat smoothed = smoothedModel(frame);
      for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
          const int change = std::abs(smoothed.at<int>(y, x) - previous.at<int>(y, x));
          ASSERT_EQ(output.at<uint8_t>(y, x),
                    weighted(values, slopes, change, weights.at<uint8_t>(y, x)))
              << size << " at " << x << "," << y;
        }
      previous = smoothed;
    }
  }
}

}  // namespace
}  // namespace kvrn
