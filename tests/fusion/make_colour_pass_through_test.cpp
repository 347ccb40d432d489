#include "fusion/make_colour_pass_through.h"

#include <gtest/gtest.h>

namespace kvrn {
namespace {

// A reference plane at `window` inside a parent of `parent` size, against host planes of `host`
// size (chroma half of it): the windows that come back, or fresh planes when they do not fit.
TEST(MakeColourPassThrough, WindowAtTheReferenceOffsetOrFreshPlanes) {
  struct Case {
    cv::Size parent, host;
    cv::Rect window;
    cv::Size hostChroma;  // empty: half of host
    bool fits;
    cv::Rect chroma;
  };
  const Case cases[] = {
      // Host planes exactly the parent's size: always a view, also at the far corner.
      {{64, 48}, {64, 48}, {8, 6, 40, 30}, {}, true, {4, 3, 20, 15}},
      {{64, 48}, {64, 48}, {0, 0, 64, 48}, {}, true, {0, 0, 32, 24}},
      {{64, 48}, {64, 48}, {24, 18, 40, 30}, {}, true, {12, 9, 20, 15}},
      // Odd offset and size: the chroma window takes the truncated halves.
      {{64, 48}, {64, 48}, {7, 5, 41, 31}, {}, true, {3, 2, 20, 15}},
      // A host plane one column or row short of the window's far edge.
      {{64, 48}, {63, 48}, {24, 18, 40, 30}, {}, false, {0, 0, 20, 15}},
      {{64, 48}, {64, 47}, {24, 18, 40, 30}, {32, 24}, false, {0, 0, 20, 15}},
      // Luma fits, chroma does not: neither plane is used.
      {{64, 48}, {64, 48}, {24, 18, 40, 30}, {31, 24}, false, {0, 0, 20, 15}},
  };
  for (const Case& c : cases) {
    const cv::Mat parent(c.parent, CV_8UC1, cv::Scalar(1));
    const cv::Mat ref = parent(c.window);
    cv::Mat hostY(c.host, CV_8UC1, cv::Scalar(7));
    const cv::Size chromaSize = c.hostChroma.empty() ? c.host / 2 : c.hostChroma;
    cv::Mat hostUV(chromaSize, CV_8UC2, cv::Scalar(9, 9));
    cv::Mat outY = hostY, outUV = hostUV;
    const std::string what = "window " + std::to_string(c.window.x) + "," +
                             std::to_string(c.window.y) + " host " + std::to_string(c.host.width);

    EXPECT_EQ(makeColourPassThrough(ref, outY, outUV), c.fits) << what;
    ASSERT_EQ(outY.size(), c.window.size()) << what;
    ASSERT_EQ(outUV.size(), c.chroma.size()) << what;
    EXPECT_EQ(outY.type(), CV_8UC1);
    EXPECT_EQ(outUV.type(), CV_8UC2);
    if (c.fits) {
      EXPECT_EQ(outY.data, hostY.ptr(c.window.y, c.window.x)) << what;
      EXPECT_EQ(outUV.data, hostUV.ptr(c.chroma.y, c.chroma.x)) << what;
    } else {
      EXPECT_NE(outY.datastart, hostY.datastart) << what;
      EXPECT_NE(outUV.datastart, hostUV.datastart) << what;
      outY.setTo(0);
      outUV.setTo(0);
      EXPECT_EQ(cv::countNonZero(hostY != 7), 0) << what;
      EXPECT_EQ(cv::countNonZero(hostUV.reshape(1) != 9), 0) << what;
    }
  }
}

// A result window with its place in the frame it came from, copied into host planes: at that
// place where it fits, else at the nearest even place that does, or nowhere.
TEST(MoveIntoHostPlanes, KeepsThePlaceOrMovesJustEnoughToAnEvenOne) {
  struct Case {
    cv::Point origin;
    cv::Size window, host;
    bool fits;
    cv::Point at;
  };
  const Case cases[] = {
      {{8, 6}, {40, 30}, {64, 48}, true, {8, 6}},
      {{40, 30}, {40, 30}, {64, 48}, true, {24, 18}},    // past both edges
      {{30, 0}, {40, 30}, {64, 48}, true, {24, 0}},      // past the right edge only
      {{30, 3}, {41, 31}, {64, 48}, true, {22, 3}},      // 23 fits, 22 keeps the pairs
      {{7, 5}, {40, 30}, {64, 48}, true, {7, 5}},        // an odd place that fits stays
      {{200, 150}, {64, 48}, {64, 48}, true, {0, 0}},    // the whole plane
      {{0, 0}, {65, 30}, {64, 48}, false, {}},
      {{2, 2}, {40, 49}, {64, 48}, false, {}},
  };
  for (const Case& c : cases) {
    const cv::Mat windowY(c.window, CV_8UC1, cv::Scalar(200));
    const cv::Mat windowUV(c.window / 2, CV_8UC2, cv::Scalar(100, 150));
    cv::Mat hostY(c.host, CV_8UC1, cv::Scalar(7));
    cv::Mat hostUV(c.host / 2, CV_8UC2, cv::Scalar(9, 9));
    cv::Mat outY = hostY, outUV = hostUV;
    const std::string what = "origin " + std::to_string(c.origin.x) + "," +
                             std::to_string(c.origin.y) + " window " +
                             std::to_string(c.window.width) + "x" +
                             std::to_string(c.window.height);
    ASSERT_EQ(moveIntoHostPlanes(windowY, windowUV, c.origin, outY, outUV), c.fits) << what;
    if (!c.fits) {
      EXPECT_EQ(outY.data, hostY.data) << what;
      EXPECT_EQ(cv::countNonZero(hostY != 7), 0) << what;
      EXPECT_EQ(cv::countNonZero(hostUV.reshape(1) != 9), 0) << what;
      continue;
    }
    EXPECT_EQ(outY.data, hostY.ptr(c.at.y, c.at.x)) << what;
    EXPECT_EQ(outUV.data, hostUV.ptr(c.at.y / 2, c.at.x / 2)) << what;
    EXPECT_EQ(outY.size(), windowY.size());
    EXPECT_EQ(outUV.size(), windowUV.size());
    // The window's bytes and nothing else.
    EXPECT_EQ(cv::countNonZero(hostY == 200), c.window.area()) << what;
    EXPECT_EQ(cv::countNonZero(outY != 200), 0) << what;
    EXPECT_EQ(cv::countNonZero(hostUV.reshape(1) != 9), 2 * windowUV.size().area()) << what;
  }
}

}  // namespace
}  // namespace kvrn
