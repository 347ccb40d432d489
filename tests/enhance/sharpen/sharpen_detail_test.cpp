#include "enhance/sharpen/sharpen_detail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/task_graph.h"
#include "support/guarded_image.h"

namespace kvrn {
namespace {

using Kernel = std::array<int16_t, 5>;
using test::GuardedImage;

int reflect(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); }

int16_t saturate16(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// The normalised 5-tap Gaussian of sigma 0.9 times strength, in Q15, rounded half to even.
Kernel kernelModel(double strength) {
  double g[5], sum = 0;
  for (int i = 0; i < 5; ++i) {
    g[i] = std::exp(-(i - 2) * (i - 2) / (2 * 0.9 * 0.9));
    sum += g[i];
  }
  Kernel k{};
  for (int i = 0; i < 5; ++i) {
    const double v = g[i] / sum * strength * 32767;
    k[static_cast<size_t>(i)] =
        static_cast<int16_t>(std::nearbyint(std::clamp(v, -32768.0, 32767.0)));
  }
  return k;
}

// The whole sharpening from its formulas over full-size planes: Laplacian, vertical and
// horizontal Q15 passes with reflected borders, then the saturated difference.
cv::Mat sharpenModel(const cv::Mat& src, const Kernel& k) {
  const int h = src.rows, w = src.cols;
  const auto p = [&](int y, int x) { return int{src.at<uint8_t>(reflect(y, h), reflect(x, w))}; };
  std::vector<int> lap(static_cast<size_t>(h * w)), ver(static_cast<size_t>(h * w));
  const auto at = [w](std::vector<int>& m, int y, int x) -> int& {
    return m[static_cast<size_t>(y * w + x)];
  };
  const auto tap = [&k](const std::array<int, 5>& v) {
    int64_t s = 0x4000;
    for (size_t i = 0; i < 5; ++i) s += int64_t{k[i]} * v[i];
    return int{saturate16(s >> 15)};
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      at(lap, y, x) = p(y - 1, x) + p(y + 1, x) + p(y, x - 1) + p(y, x + 1) - 4 * p(y, x);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      at(ver, y, x) =
          tap({at(lap, reflect(y - 2, h), x), at(lap, reflect(y - 1, h), x), at(lap, y, x),
               at(lap, reflect(y + 1, h), x), at(lap, reflect(y + 2, h), x)});
  cv::Mat out(h, w, CV_8UC1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int f =
          tap({at(ver, y, reflect(x - 2, w)), at(ver, y, reflect(x - 1, w)), at(ver, y, x),
               at(ver, y, reflect(x + 1, w)), at(ver, y, reflect(x + 2, w))});
      out.at<uint8_t>(y, x) = static_cast<uint8_t>(std::clamp(p(y, x) - f, 0, 255));
    }
  return out;
}

// Noise over the whole range with flat runs of 0 and 255, so that both passes saturate somewhere.
void fillTestPattern(cv::Mat m, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x) {
      const uint32_t r = rng() % 10;
      m.at<uint8_t>(y, x) = r == 0 ? 0 : r == 1 ? 255 : static_cast<uint8_t>(rng());
    }
}

// A plane whose last row ends right before an inaccessible page, as a cv::Mat.
cv::Mat guardedPlane(GuardedImage& image) {
  return cv::Mat(static_cast<int>(image.height()), static_cast<int>(image.width()), CV_8UC1,
                 image.data(), image.stride());
}

int firstDifference(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return -2;
  for (int y = 0; y < a.rows; ++y)
    for (int x = 0; x < a.cols; ++x)
      if (a.at<uint8_t>(y, x) != b.at<uint8_t>(y, x)) return y * a.cols + x;
  return -1;
}

TEST(SharpenDetail, KernelIsTheScaledGaussianInQ15) {
  struct Case {
    float strength;
    Kernel expected;
  };
  const Case cases[] = {
      {0.5f, {617, 3931, 7288, 3931, 617}},
      {1.0f, {1234, 7862, 14575, 7862, 1234}},
      {2.25f, {2776, 17689, 32767, 17689, 2776}},  // the centre saturates from here on
      {0.0f, {0, 0, 0, 0, 0}},
      {-0.5f, {-617, -3931, -7288, -3931, -617}},
      // Far beyond the 16-bit range every coefficient saturates, never wraps.
      {1.0e7f, {32767, 32767, 32767, 32767, 32767}},
      {std::numeric_limits<float>::infinity(), {32767, 32767, 32767, 32767, 32767}},
      {-1.0e7f, {-32768, -32768, -32768, -32768, -32768}},
      {std::numeric_limits<float>::quiet_NaN(), {0, 0, 0, 0, 0}},
  };
  const cv::Mat src(3, 4, CV_8UC1, cv::Scalar(0));
  for (const Case& c : cases) {
    cv::Mat dst;
    const SharpenBandTask bands(src, dst, 0.9, c.strength);
    EXPECT_EQ(bands.kernel, c.expected) << "strength " << c.strength;
    if (std::isfinite(c.strength)) {
      EXPECT_EQ(kernelModel(c.strength), c.expected) << "model at strength " << c.strength;
    }
  }
}

// A lone bright pixel on a flat plane, and planes whose Laplacian is zero everywhere.
TEST(SharpenDetail, WorkedCasesGiveTheirValues) {
  cv::Mat impulse(9, 9, CV_8UC1, cv::Scalar(100));
  impulse.at<uint8_t>(4, 4) = 110;
  cv::Mat expected(9, 9, CV_8UC1, cv::Scalar(100));
  expected.at<uint8_t>(4, 4) = 114;
  for (const cv::Point p : {cv::Point(3, 4), cv::Point(5, 4), cv::Point(4, 3), cv::Point(4, 5)}) {
    expected.at<uint8_t>(p) = 101;
  }
  cv::Mat out;
  sharpenDetail(impulse, out, 1.0f);
  EXPECT_EQ(firstDifference(out, expected), -1);

  for (const cv::Size size : {cv::Size(4, 3), cv::Size(9, 9), cv::Size(33, 70)}) {
    for (const int value : {0, 128, 255}) {
      for (const float strength : {0.5f, 40.0f}) {
        const cv::Mat flat(size, CV_8UC1, cv::Scalar(value));
        sharpenDetail(flat, out, strength);
        EXPECT_EQ(firstDifference(out, flat), -1)
            << size << " of " << value << " at strength " << strength;
      }
    }
  }

  cv::Mat noise(40, 37, CV_8UC1);
  fillTestPattern(noise, 5);
  sharpenDetail(noise, out, 0.0f);
  EXPECT_EQ(firstDifference(out, noise), -1) << "strength 0";
}

struct ModelCase {
  int rows, cols;
  float strength;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << c.rows << "x" << c.cols << " at " << c.strength;
}

class SharpenDetailModel : public ::testing::TestWithParam<ModelCase> {};

// Out of place and in place, on planes whose last byte touches an inaccessible page: band splits
// that end in a one-row or a short band or fall exactly on a band, Laplacian rings that wrap inside
// their band, odd widths, group and border columns, saturating strengths.
TEST_P(SharpenDetailModel, MatchesTheScalarModelInAndOutOfPlace) {
  const ModelCase c = GetParam();
  GuardedImage image(static_cast<size_t>(c.cols), static_cast<size_t>(c.rows),
                     static_cast<size_t>(c.cols + 3));
  cv::Mat src = guardedPlane(image);
  fillTestPattern(src, static_cast<uint32_t>(c.rows * 1000 + c.cols));
  const cv::Mat original = src.clone();
  const cv::Mat expected = sharpenModel(original, kernelModel(c.strength));

  cv::Mat out;
  sharpenDetail(src, out, c.strength);
  EXPECT_EQ(firstDifference(out, expected), -1) << "out of place";
  EXPECT_EQ(firstDifference(src, original), -1) << "source changed";

  sharpenDetail(src, src, c.strength);
  EXPECT_EQ(firstDifference(src, expected), -1) << "in place";
  EXPECT_EQ(src.data, image.data());
}

INSTANTIATE_TEST_SUITE_P(Planes, SharpenDetailModel,
                         ::testing::Values(ModelCase{3, 4, 1.0f}, ModelCase{4, 5, 0.5f},
                                           ModelCase{5, 13, 2.5f}, ModelCase{33, 19, 0.5f},
                                           ModelCase{97, 41, 1.0f}, ModelCase{70, 64, 30.0f},
                                           ModelCase{64, 4, 0.5f}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           const ModelCase& c = info.param;
                           return std::to_string(c.rows) + "x" + std::to_string(c.cols) + "_s" +
                                  std::to_string(static_cast<int>(c.strength * 10));
                         });

TEST(SharpenDetail, InPlaceOnAWindowLeavesTheSurroundingPlaneAlone) {
  cv::Mat plane(60, 50, CV_8UC1);
  fillTestPattern(plane, 9);
  const cv::Mat before = plane.clone();
  const cv::Rect window(3, 5, 41, 47);
  cv::Mat roi = plane(window);
  const cv::Mat expected = sharpenModel(before(window).clone(), kernelModel(0.5));
  sharpenDetail(roi, roi, 0.5f);
  EXPECT_EQ(firstDifference(roi, expected), -1);
  cv::Mat outside = plane.clone();
  before(window).copyTo(outside(window));
  EXPECT_EQ(firstDifference(outside, before), -1);
}

// Planes without a full neighbourhood anywhere are copied unchanged.
TEST(SharpenDetail, PlanesBelowThreeRowsOrFourColumnsAreCopied) {
  for (const cv::Size size : {cv::Size(10, 2), cv::Size(3, 10), cv::Size(3, 3), cv::Size(1, 1),
                              cv::Size(64, 1), cv::Size(0, 0)}) {
    GuardedImage image(static_cast<size_t>(size.width), static_cast<size_t>(size.height),
                       static_cast<size_t>(size.width));
    cv::Mat src = size.area() > 0 ? guardedPlane(image) : cv::Mat();
    if (!src.empty()) fillTestPattern(src, 3);
    const cv::Mat original = src.clone();
    cv::Mat out(7, 7, CV_8UC1, cv::Scalar(1));
    sharpenDetail(src, out, 1.0f);
    EXPECT_EQ(out.size(), size);
    EXPECT_EQ(firstDifference(out, original), -1) << size;
    sharpenDetail(src, src, 1.0f);
    EXPECT_EQ(firstDifference(src, original), -1) << size << " in place";
  }
}

TEST(SharpenDetail, DestinationOverlappingTheSourceGetsItsOwnBuffer) {
  cv::Mat plane(41, 30, CV_8UC1);
  fillTestPattern(plane, 11);
  const cv::Mat before = plane.clone();
  const cv::Mat src = plane(cv::Rect(0, 0, 30, 40));
  cv::Mat dst = plane(cv::Rect(0, 1, 30, 40));  // one row down: row y writes what row y+1 reads
  sharpenDetail(src, dst, 1.0f);
  EXPECT_EQ(firstDifference(dst, sharpenModel(before(cv::Rect(0, 0, 30, 40)), kernelModel(1.0))),
            -1);
  EXPECT_EQ(firstDifference(plane, before), -1);
}

TEST(SharpenDetail, OtherSourceTypesLeaveTheDestinationUntouched) {
  const cv::Mat colour(20, 20, CV_8UC3, cv::Scalar(1, 2, 3));
  const cv::Mat wide(20, 20, CV_16SC1, cv::Scalar(7));
  for (const cv::Mat& src : {colour, wide}) {
    cv::Mat dst(5, 5, CV_8UC1, cv::Scalar(9));
    const uint8_t* data = dst.data;
    sharpenDetail(src, dst, 1.0f);
    EXPECT_EQ(dst.data, data);
    EXPECT_EQ(dst.size(), cv::Size(5, 5));
    EXPECT_EQ(cv::countNonZero(dst != 9), 0);
  }
}

// ---- Schedules at the edges of what the row scheduler allows ---------------------------------

enum class Schedule {
  // The edge task's oldest band writes only once the bands have run as far ahead as the consumer
  // rule lets them: the edge ring's worst case.
  kBandsFarAhead,
  // Each band reads the source only once the edge task has written every band it may: the
  // in-place worst case.
  kEdgesAtHeels,
};

// Waits until condition holds, or until neither task has moved for a while: early in a run a hold
// may wait for rows that no worker will claim yet. Returns whether condition held.
template <typename Condition>
bool holdUntil(const RowTask& a, const RowTask& b, Condition condition) {
  const auto progress = [&] {
    return a.nextRow.load() + a.rowsDone.load() + b.nextRow.load() + b.rowsDone.load();
  };
  int last = progress();
  auto since = std::chrono::steady_clock::now();
  while (!condition()) {
    const int now = progress();
    if (now != last) {
      last = now;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since > std::chrono::milliseconds(20)) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

class HeldBands : public SharpenBandTask {
 public:
  HeldBands(Schedule schedule, const cv::Mat& src, cv::Mat& dst)
      : SharpenBandTask(src, dst, 0.9, 1.0f), schedule_(schedule) {
    // One band at a time, so that every band starts as the oldest one and can be held.
    if (schedule == Schedule::kEdgesAtHeels) window = 1;
  }

  void processRow(int band) override {
    const RowTask& edges = *consumer;
    // Workers take edge rows only once the bands run well ahead of them (the consumer rule
    // sends them downstream); until the edge task has started no hold would be met.
    if (schedule_ == Schedule::kEdgesAtHeels && band == rowsDone.load() &&
        edges.nextRow.load() > 0) {
      // With this band unfinished the edge task may write bands up to two before it.
      const bool reached = holdUntil(*this, edges, [&] {
        const int next = edges.nextRow.load();
        return next == edges.rowsDone.load() && next >= std::min(edges.rowCount, band - 1);
      });
      if (reached && band >= 2 && edges.rowsDone.load() == band - 1) heelHolds.fetch_add(1);
    }
    SharpenBandTask::processRow(band);
  }

  std::atomic<int> heelHolds{0};  // bands that read with the band two before already written

 private:
  Schedule schedule_;
};

class HeldEdges : public BandEdgesTask {
 public:
  HeldEdges(Schedule schedule, HeldBands* bands) : BandEdgesTask(bands), schedule_(schedule) {}

  void processRow(int band) override {
    if (schedule_ == Schedule::kBandsFarAhead && band == rowsDone.load()) {
      const RowTask& producer = *bands;
      const bool reached = holdUntil(*this, producer, [&] {
        const int next = nextRow.load();
        const int done = producer.rowsDone.load();
        return next >= std::min(rowCount, band + window) && producer.nextRow.load() == done &&
               (done == producer.rowCount || done > next + window + rowMargin);
      });
      // This band's edge rows still wait in the ring beside those of every band done since.
      if (reached) lead = std::max(lead.load(), producer.rowsDone.load() - 1 - band);
    }
    BandEdgesTask::processRow(band);
  }

  std::atomic<int> lead{0};  // most bands complete past one whose edge rows still waited

 private:
  Schedule schedule_;
};

struct ScheduleCase {
  Schedule schedule;
  bool inPlace;
  int rows, cols;
};

void PrintTo(const ScheduleCase& c, std::ostream* os) {
  *os << (c.schedule == Schedule::kBandsFarAhead ? "far ahead " : "at heels ")
      << (c.inPlace ? "in place " : "") << c.rows << "x" << c.cols;
}

class SharpenDetailSchedule : public ::testing::TestWithParam<ScheduleCase> {};

// sharpenDetail's graph with held rows; the bytes must not depend on the schedule. Several runs,
// since a ring slot reused without ordering after its last read shows (under TSan) only in some.
TEST_P(SharpenDetailSchedule, WorstSchedulesGiveTheModelsBytes) {
  constexpr int kRuns = 60;
  const ScheduleCase c = GetParam();
  cv::Mat original(c.rows, c.cols, CV_8UC1);
  fillTestPattern(original, 77);
  const cv::Mat expected = sharpenModel(original, kernelModel(1.0));
  int lead = 0, heelHolds = 0;
  for (int run = 0; run < kRuns; ++run) {
    cv::Mat src = original.clone(), out;
    cv::Mat& dst = c.inPlace ? src : out;
    HeldBands bands(c.schedule, src, dst);
    HeldEdges edges(c.schedule, &bands);
    TaskGraph graph;
    graph.addTask(bands);
    graph.addTask(edges);
    runTaskGraph(graph);
    ASSERT_EQ(firstDifference(dst, expected), -1) << "run " << run;
    lead = std::max(lead, edges.lead.load());
    heelHolds += bands.heelHolds.load();
  }
  if (c.schedule == Schedule::kBandsFarAhead) {
    // The consumer rule stops the bands only past the edge task's window and margin.
    EXPECT_GE(lead, 17);
    RecordProperty("lead", lead);
  } else {
    EXPECT_GT(heelHolds, 0);
    RecordProperty("heelHolds", heelHolds);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Schedules, SharpenDetailSchedule,
    ::testing::Values(ScheduleCase{Schedule::kBandsFarAhead, false, 1100, 37},
                      ScheduleCase{Schedule::kBandsFarAhead, true, 1100, 37},
                      ScheduleCase{Schedule::kEdgesAtHeels, true, 1100, 37},
                      ScheduleCase{Schedule::kEdgesAtHeels, false, 700, 8}),
    [](const ::testing::TestParamInfo<ScheduleCase>& info) {
      const ScheduleCase& c = info.param;
      return std::string(c.schedule == Schedule::kBandsFarAhead ? "BandsFarAhead"
                                                                : "EdgesAtHeels") +
             (c.inPlace ? "_InPlace_" : "_OutOfPlace_") + std::to_string(c.rows) + "x" +
             std::to_string(c.cols);
    });

}  // namespace
}  // namespace kvrn
