/*
 * Checks the two decisions taken before a burst is merged: which frames are sharp enough to take
 * part, and which rectangle they share. Frame selection runs on plain sharpness values and usable
 * flags, the rectangle on frame sizes and per-frame rects, so no image data is needed. The tables
 * mix ordinary cases with NaN, negative, tied and empty input.
 */
#include "fusion/burst/burst_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kvrn {
namespace {

TEST(BurstSelection, SharpFramesAndReference) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    std::vector<float> sharpness;
    std::vector<bool> usable;
    std::vector<int> frames;
    // Position within frames, not a burst index: in the "unusable frames" case, reference 1 means
    // frames[1], which is frame 2.
    int reference;
  };
  const Case cases[] = {
      {"9 >= 0.9 x 10 stays, 8.9 drops", {10, 9, 8.9f}, {true, true, true}, {0, 1}, 0},
      {"first of the sharpest", {8, 10, 10}, {true, true, true}, {1, 2}, 0},
      {"ties go to the earlier frame", {10, 10, 9.5f}, {true, true, true}, {0, 1, 2}, 0},
      {"unusable frames never count", {5, 50, 5.2f}, {true, false, true}, {0, 2}, 1},
      {"frame 0 is usable whatever its flag", {7, 1}, {false, true}, {0}, 0},
      {"only frame 0 usable", {3, 9, 9}, {true, false, false}, {0}, 0},
      {"all sharpness zero keeps all", {0, 0, 0}, {true, true, true}, {0, 1, 2}, 0},
      {"no valid sharpness: frame 0 alone", {nan, -1, nan}, {true, true, true}, {0}, 0},
      {"NaN frames drop out", {4, nan, 4}, {true, true, true}, {0, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The last argument caps the number of kept frames; with three at most here, it never takes
    // effect.
    const BurstSelection s =
        selectSharpFrames(c.sharpness, c.usable, static_cast<int>(c.sharpness.size()), 10);
    EXPECT_EQ(s.frames, c.frames);
    EXPECT_EQ(s.reference, c.reference);
  }
}

TEST(BurstSelection, KeepsTheTenSharpestWithTheReference) {
  // Twelve sharp frames; the two least sharp (positions 3 and 10) are left out, the best
  // (position 11) stays and is the reference.
  const std::vector<float> sharpness = {9.8f, 9.7f, 9.9f, 9.1f, 9.5f, 9.6f,
                                        9.4f, 9.3f, 9.6f, 9.5f, 9.2f, 10.0f};
  // The sharpness floor is 0.9 x 10.0 = 9.0 and the lowest value is 9.1, so the cap of 10 alone
  // removes frames. The result stays in burst order, which puts frame 11 at position 9.
  const BurstSelection s = selectSharpFrames(sharpness, std::vector<bool>(12, true), 12, 10);
  EXPECT_EQ(s.frames, (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8, 9, 11}));
  EXPECT_EQ(s.reference, 9);
  // Equal values: the earlier frames win.
  const BurstSelection equal =
      selectSharpFrames(std::vector<float>(12, 1.0f), std::vector<bool>(12, true), 12, 10);
  EXPECT_EQ(equal.frames, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(equal.reference, 0);
}

TEST(BurstSelection, CommonRectangle) {
  const cv::Size frame(100, 100);
  struct Case {
    const char* what;
    std::vector<cv::Rect> rects;
    cv::Rect expected;
  };
  // Rounding moves inwards: the overlap 3..100 by 1..100 starts at (4, 2) and keeps 96 x 98.
  const Case cases[] = {
      {"intersection made even", {{0, 0, 100, 100}, {3, 1, 100, 100}}, {4, 2, 96, 98}},
      {"clipped to the frame first", {{-20, -5, 200, 300}, {0, 0, 100, 100}}, {0, 0, 100, 100}},
      {"no overlap", {{0, 0, 40, 40}, {50, 50, 40, 40}}, {0, 0, 0, 0}},
      {"outside the frame", {{0, 0, 100, 100}, {120, 0, 30, 30}}, {0, 0, 0, 0}},
      {"negative size", {{0, 0, 100, 100}, {10, 10, -5, 20}}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const cv::Rect r = commonRect(std::vector<cv::Size>(c.rects.size(), frame), c.rects);
    // Empty results are folded to a zero Rect, so their position is not part of the contract.
    EXPECT_EQ(r.empty() ? cv::Rect() : r, c.expected);
  }
  // Even edges let the chroma rectangle be an exact half of the luma one.
  const cv::Rect colour = commonRect({frame, frame}, {{0, 0, 100, 100}, {3, 1, 100, 100}});
  EXPECT_EQ(cv::Rect(colour.x / 2, colour.y / 2, colour.width / 2, colour.height / 2),
            cv::Rect(2, 1, 48, 49));
}

}  // namespace
}  // namespace kvrn
