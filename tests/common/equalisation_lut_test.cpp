/*
 * Checks the table that buildEqualisationLut makes from a histogram of eight partial rows. Each
 * listed case scatters its counts over those rows and compares all 256 entries with runs worked
 * out by hand. The entries follow 255 times the cumulative count over the pixel count.
 */
#include "common/equalisation_lut.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvrn {
namespace {

// Expected table as (first level, last level, value) runs.
struct LevelRun {
  int from, to, value;
};

struct LutCase {
  const char* name;
  int width, height;
  std::vector<std::pair<int, int>> counts;  // (level, count), spread over the eight partials
  std::vector<LevelRun> table;
};

const LutCase kLutCases[] = {
    {"one grey level", 4, 4, {{77, 16}}, {{0, 76, 0}, {77, 255, 255}}},
    {"all black", 4, 4, {{0, 16}}, {{0, 255, 255}}},
    // 127.5 truncated at level 0, rounded up everywhere else.
    {"half black half white", 2, 8, {{0, 8}, {255, 8}}, {{0, 0, 127}, {1, 254, 128}, {255, 255, 255}}},
    {"levels 0..3 of a 2 x 2 image",
     2,
     2,
     {{0, 1}, {1, 1}, {2, 1}, {3, 1}},
     {{0, 0, 63}, {1, 1, 128}, {2, 2, 191}, {3, 255, 255}}},
};

TEST(EqualisationLut, WorkedTables) {
  for (const LutCase& c : kLutCases) {
    SCOPED_TRACE(c.name);
    cv::Mat histogram(8, 256, CV_32SC1, cv::Scalar(0));
    int slot = 0;
    for (const auto& [level, count] : c.counts) {
      for (int k = 0; k < count; ++k) {
        // Consecutive pixels go to successive rows, so 16 pixels at level 77 leave 2 in each row.
        // The table comes out right only if all eight rows are summed.
        ++histogram.at<int32_t>(slot++ & 7, level);
      }
    }
    cv::Mat table;
    buildEqualisationLut(histogram, c.width, c.height, table);
    ASSERT_EQ(table.size(), cv::Size(256, 1));
    ASSERT_EQ(table.type(), CV_8UC1);
    for (const LevelRun& run : c.table) {
      for (int i = run.from; i <= run.to; ++i) {
        ASSERT_EQ(table.at<uint8_t>(0, i), run.value) << "level " << i;
      }
    }
  }
}

TEST(EqualisationLut, ImageWithoutPixelsGetsTheIdentity) {
  cv::Mat histogram(8, 256, CV_32SC1, cv::Scalar(0));
  cv::Mat table;
  // Width 0 means no pixels to divide by, and the levels must then map to themselves.
  buildEqualisationLut(histogram, 0, 5, table);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(table.at<uint8_t>(0, i), i);
  }
}

}  // namespace
}  // namespace kvrn
