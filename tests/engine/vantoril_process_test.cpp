/*
 * Drives VantorilProcess through its life: an init that takes frames and a calibration text, a
 * process call that writes output planes and reports a rectangle, and a deinit that drops the
 * engine. The member impl is what the tests look at, non-null after an accepted init and null
 * after a refused one or a deinit. outWidth and outHeight have to be set on the object before the
 * process call. Refusals are proved by what stays unchanged: no log lines, and buffers that keep
 * their fill value. The single-shot function needs no object and answers 1 even when it refuses,
 * so its result array has to be checked.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "common/gradient_energy.h"
#include "support/calibration_text.h"
#include "support/log_capture.h"
#include "support/synthetic_burst.h"
#include "vantoril.h"

namespace kvrn {
namespace {

using test::calibrationText;
using test::SyntheticBurst;

// Takes the frame count and the text's pointer and length separately from the burst, so that a
// test can claim zero frames, a shortened text or a null one.
void init(VantorilProcess& process, const SyntheticBurst& b, const char* text, unsigned length,
          unsigned frameCount) {
  // The 7 and 9 passed here come back at the end of the set0 log line the first test compares, so
  // the two have to change together.
  process._6e9YUjdsEf(frameCount, b.colourY.data(), b.colourUV.data(), b.width, b.height, b.strideY,
                      b.strideUV, b.colourMeta.data(), b.monoY.data(), b.monoWidth, b.monoHeight,
                      b.monoStride, b.monoMeta.data(), text, length, 7, 9, 0.0f, 0.5f, -1.0f, 0.95f,
                      0.004f, 0.9f);
}

// Callers often pass a temporary string, which is gone once this call returns.
// TinyFramesIntoPlanesOfTheirSize then still gets a result from process, so the engine has to
// manage without the text after init.
void init(VantorilProcess& process, const SyntheticBurst& b, const std::string& text) {
  init(process, b, text.data(), static_cast<unsigned>(text.size()), b.frameCount);
}

struct Reported {
  int result;
  unsigned x, y, width, height;
};

// Passes 0 for both strides, which stands for packed rows: the planes given here hold exactly
// width bytes a row.
Reported process(VantorilProcess& p, unsigned char* outY, unsigned char* outUV) {
  // Start values no test expects back: results are 0 or 1, and a rectangle field left unwritten
  // would still be 11.
  Reported r{-1, 11, 11, 11, 11};
  r.result = p._w992DfTESf(outY, outUV, 0, 0, r.x, r.y, r.width, r.height);
  return r;
}

TEST(VantorilProcess, CompleteCalibrationBuildsAnEngineAndLogsItsSettings) {
  const SyntheticBurst burst(2, 64, 48, 64, 48);
  test::LogCapture capture;
  VantorilProcess p;
  init(p, burst, calibrationText());
  ASSERT_NE(p.impl, nullptr);
  const std::vector<std::string> lines = capture.texts("lx");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "set0: pirx-2.8.6,1.200000,7,9\n");
  // rfind with position 0 can match only at the start, so this is a prefix test; the values after
  // the prefix are left open.
  EXPECT_EQ(lines[1].rfind("set1: ", 0), 0u);
  EXPECT_EQ(lines[2].rfind("set2: ", 0), 0u);
  EXPECT_EQ(lines[3].rfind("set3: ", 0), 0u);
  // The same count without the "lx" filter: nothing else was logged beside the four lines.
  EXPECT_EQ(capture.lines().size(), 4u);
  p._n3CLqZqB74();
  EXPECT_EQ(p.impl, nullptr);
  p._n3CLqZqB74();  // a second deinit does nothing
  EXPECT_EQ(p.impl, nullptr);
}

TEST(VantorilProcess, RefusedInitsLeaveNoEngineAndLogNothing) {
  const SyntheticBurst burst(2, 64, 48, 64, 48);
  // Both texts are named variables because the table below keeps raw pointers into them; a
  // temporary would leave those dangling.
  const std::string complete = calibrationText();
  const std::string incomplete = calibrationText(8);
  const struct {
    const char* name;
    const char* text;
    unsigned length;
    unsigned frameCount;
  } cases[] = {
      {"missing key", incomplete.data(), static_cast<unsigned>(incomplete.size()), 2},
      // The length counts: the text cut before its last line lacks a key.
      {"short length", complete.data(), static_cast<unsigned>(complete.size() - 16), 2},
      {"null text", nullptr, 0, 2},
      {"null text with a length", nullptr, 100, 2},
      {"no frames", complete.data(), static_cast<unsigned>(complete.size()), 0},
  };
  for (const auto& c : cases) {
    // A capture and a process for each case, so that neither a log line nor an engine carries over
    // into the next one.
    test::LogCapture capture;
    VantorilProcess p;
    init(p, burst, c.text, c.length, c.frameCount);
    EXPECT_EQ(p.impl, nullptr) << c.name;
    EXPECT_TRUE(capture.lines().empty()) << c.name;
  }

  // Null frame pointers are refused before anything is read.
  SyntheticBurst broken(2, 64, 48, 64, 48);
  // Only the second mono frame is missing, so looking at the first pointer of each list would not
  // be enough to refuse this burst.
  broken.monoY[1] = nullptr;
  test::LogCapture capture;
  VantorilProcess p;
  init(p, broken, complete);
  EXPECT_EQ(p.impl, nullptr);
  EXPECT_TRUE(capture.lines().empty());
}

TEST(VantorilProcess, InitReleasesAnEngineItStillHolds) {
  const SyntheticBurst burst(1, 64, 48, 64, 48);
  VantorilProcess p;
  {
    test::LogCapture quiet;
    init(p, burst, calibrationText());
    ASSERT_NE(p.impl, nullptr);
    init(p, burst, calibrationText());  // the first engine is deleted, not leaked
    // Non-null is as much as can be asked here: the allocator may give the new engine the old
    // address, so comparing pointers would prove nothing.
    ASSERT_NE(p.impl, nullptr);
  }
  // The old engine has to go even though the new init is refused; impl must not keep pointing to
  // the earlier one. A refused init logs nothing, so it needs no capture.
  init(p, burst, calibrationText(3));
  EXPECT_EQ(p.impl, nullptr);
}

TEST(VantorilProcess, ProcessWithoutResultReportsAnEmptyRectangle) {
  const SyntheticBurst burst(2, 64, 48, 64, 48);
  // Chroma has half the rows, 48 / 2 = 24, each with 32 interleaved pairs, which is 64 bytes
  // again.
  std::vector<unsigned char> outY(64 * 48, 5), outUV(64 * 24, 5);

  VantorilProcess none;
  // A valid output size leaves the lack of an engine as the reason for the empty answer.
  none.outHeight = 48;
  none.outWidth = 64;
  const Reported r = process(none, outY.data(), outUV.data());
  EXPECT_EQ(r.result, 0);
  // Four zeros add up to 0, while a single field left at its start value would add 11.
  EXPECT_EQ(r.x + r.y + r.width + r.height, 0u);

  // With an engine, missing planes: nothing is written and nothing reported.
  test::LogCapture quiet;
  VantorilProcess p;
  p.outHeight = 48;
  p.outWidth = 64;
  init(p, burst, calibrationText());
  ASSERT_NE(p.impl, nullptr);
  const Reported n = process(p, nullptr, outUV.data());
  EXPECT_EQ(n.result, 0);
  EXPECT_EQ(n.x + n.y + n.width + n.height, 0u);
  EXPECT_EQ(outUV, std::vector<unsigned char>(64 * 24, 5));
  p._n3CLqZqB74();
}

// Geometry the Mat constructor refuses once ended the process through the OpenCV error handler.
TEST(VantorilProcess, OutOfRangeGeometryIsRefusedWithoutReadingOrWriting) {
  const SyntheticBurst burst(2, 64, 48, 64, 48);
  const std::string text = calibrationText();
  // 2147483648, one more than the largest 32-bit int; converted to int it would turn negative.
  constexpr unsigned kPastInt = 0x80000000u;
  // Each row breaks one value. A row of 64 pixels needs 64 bytes in luma and in interleaved
  // chroma, so 63 and 62 fall short, while 0 means packed and passes.
  const struct {
    const char* name;
    unsigned width, height, strideY, strideUV, monoWidth, monoHeight, monoStride;
  } inits[] = {
      {"luma stride short of a row", 64, 48, 63, 0, 64, 48, 0},
      {"chroma stride short of a row", 64, 48, 0, 62, 64, 48, 0},
      {"mono stride short of a row", 64, 48, 0, 0, 64, 48, 1},
      {"colour width past int", kPastInt, 48, 0, 0, 64, 48, 0},
      {"colour height past int", 64, kPastInt, 0, 0, 64, 48, 0},
      {"mono width past int", 64, 48, 0, 0, kPastInt, 48, 0},
  };
  for (const auto& c : inits) {
    test::LogCapture capture;
    VantorilProcess p;
    // Called directly, as init() takes the geometry from the burst. The buffers keep their 64x48
    // size whatever the row claims, so reading by the claimed size would run past them.
    p._6e9YUjdsEf(2, burst.colourY.data(), burst.colourUV.data(), c.width, c.height, c.strideY,
                  c.strideUV, burst.colourMeta.data(), burst.monoY.data(), c.monoWidth,
                  c.monoHeight, c.monoStride, burst.monoMeta.data(), text.data(),
                  static_cast<unsigned>(text.size()), 0, 0, 0.0f, 0.5f, -1.0f, 0.95f, 0.004f,
                  0.9f);
    EXPECT_EQ(p.impl, nullptr) << c.name;
    EXPECT_TRUE(capture.lines().empty()) << c.name;
  }

  test::LogCapture quiet;
  VantorilProcess p;
  init(p, burst, text);
  ASSERT_NE(p.impl, nullptr);
  const struct {
    const char* name;
    int outWidth, outHeight;
    unsigned strideY, strideUV;
  } outputs[] = {
      {"negative width", -64, 48, 0, 0},
      {"negative height", 64, -48, 0, 0},
      {"luma stride short of a row", 64, 48, 63, 0},
      {"chroma stride short of a row", 64, 48, 0, 62},
      // Planes without area, packed or with strides: once an OpenCV assertion and abort().
      {"width 0, packed", 0, 48, 0, 0},
      {"width 0, strides of a row", 0, 48, 64, 64},
      {"height 0, packed", 64, 0, 0, 0},
      {"height 0, strides of a row", 64, 0, 64, 64},
      {"no area, packed", 0, 0, 0, 0},
      {"no area, strides", 0, 0, 16, 16},
      // Planes smaller than the colour frames have no room for any result.
      {"1x1", 1, 1, 0, 0},
      {"3x5 with strides", 3, 5, 8, 8},
  };
  for (const auto& c : outputs) {
    std::vector<unsigned char> outY(64 * 48, 5), outUV(64 * 24, 5);
    // The same engine serves each row; only the output size and the strides change between calls.
    p.outWidth = c.outWidth;
    p.outHeight = c.outHeight;
    Reported r{-1, 11, 11, 11, 11};
    r.result = p._w992DfTESf(outY.data(), outUV.data(), c.strideY, c.strideUV, r.x, r.y, r.width,
                             r.height);
    EXPECT_EQ(r.result, 0) << c.name;
    EXPECT_EQ(r.x + r.y + r.width + r.height, 0u) << c.name;
    EXPECT_EQ(outY, std::vector<unsigned char>(64 * 48, 5)) << c.name;
    EXPECT_EQ(outUV, std::vector<unsigned char>(64 * 24, 5)) << c.name;
  }
  p._n3CLqZqB74();

  const struct {
    const char* name;
    unsigned width, height, strideY, strideUV;
  } shots[] = {
      {"luma stride short of a row", 64, 48, 63, 0},
      {"chroma stride short of a row", 64, 48, 0, 62},
      {"width past int", kPastInt, 2, 0, 0},
      {"height past int", 2, kPastInt, 0, 0},
  };
  for (const auto& c : shots) {
    std::vector<unsigned char> outY(64 * 48, 5), outUV(64 * 24, 5);
    float result[6] = {9, 9, 9, 9, 9, 9};
    // The answer is 1 for refused geometry as for a finished shot, so the nines left in result are
    // what shows the refusal.
    EXPECT_EQ(vantoril_Uj9y4IUePe(burst.colourY[0], burst.colourY[1], burst.colourUV[1], c.width,
                                  c.height, c.strideY, c.strideUV, outY.data(), outUV.data(),
                                  result),
              1)
        << c.name;
    EXPECT_EQ(std::vector<float>(result, result + 6), std::vector<float>(6, 9.0f)) << c.name;
    EXPECT_EQ(outY, std::vector<unsigned char>(64 * 48, 5)) << c.name;
    EXPECT_EQ(outUV, std::vector<unsigned char>(64 * 24, 5)) << c.name;
  }
}

// Frames of a few pixels into planes of their size get their result there.
TEST(VantorilProcess, TinyFramesIntoPlanesOfTheirSize) {
  const struct {
    unsigned width, height;
  } cases[] = {{2, 2}, {3, 5}, {5, 3}};
  for (const auto& c : cases) {
    const SyntheticBurst burst(1, c.width, c.height, c.width, c.height);
    test::LogCapture quiet;
    VantorilProcess p;
    init(p, burst, calibrationText());
    ASSERT_NE(p.impl, nullptr) << c.width << "x" << c.height;
    p.outWidth = static_cast<int>(c.width);
    p.outHeight = static_cast<int>(c.height);
    // Four spare bytes behind each plane catch an overrun. Chroma rounds down: 3x5 gives 1 pair in
    // 2 rows, 4 bytes, so byte 4 must still be 5.
    std::vector<unsigned char> outY(c.width * c.height + 4, 5), outUV(c.width * c.height + 4, 5);
    const Reported r = process(p, outY.data(), outUV.data());
    p._n3CLqZqB74();
    EXPECT_EQ(r.result, 1) << c.width << "x" << c.height;
    EXPECT_LE(r.x + r.width, c.width);
    EXPECT_LE(r.y + r.height, c.height);
    EXPECT_GT(r.width * r.height, 0u);
    // Nothing past the planes' last pixel.
    EXPECT_EQ(outY[c.width * c.height], 5);
    EXPECT_EQ(outUV[(c.width / 2) * 2 * (c.height / 2)], 5);
  }
}

TEST(VantorilProcess, SingleShotReportsTheRectangleAcceptanceAndSharpness) {
  const SyntheticBurst burst(2, 64, 48, 64, 48);
  for (bool withChroma : {true, false}) {
    std::vector<unsigned char> outY(64 * 48, 0), outUV(64 * 24, 3);
    float result[6] = {-1, -1, -1, -1, -1, -1};
    EXPECT_EQ(vantoril_Uj9y4IUePe(burst.colourY[0], burst.colourY[1],
                                  withChroma ? burst.colourUV[1] : nullptr, 64, 48, 0, 0,
                                  outY.data(), outUV.data(), result),
              1);
    // Wraps the frame without copying it; the cast is needed because the Mat constructor takes a
    // non-const pointer, and the Mat is only read.
    const cv::Mat moving(48, 64, CV_8UC1, const_cast<unsigned char*>(burst.colourY[1]));
    // Compared exactly, so the size 16 and 160 arguments must match those behind the reported
    // sharpness.
    EXPECT_EQ(result[5], static_cast<float>(gradientEnergy(moving, 16, 160)));
    // Both outcomes are allowed, but the branch below relies on the flag being exactly 0 or 1,
    // hence ASSERT.
    ASSERT_TRUE(result[4] == 0.0f || result[4] == 1.0f);
    if (result[4] == 0.0f) {  // rejected: the moving frame unchanged over the whole frame
      EXPECT_EQ(std::vector<float>(result, result + 4), std::vector<float>({0, 0, 64, 48}));
      EXPECT_EQ(outY, burst.colourYData[1]);
      if (withChroma) {
        EXPECT_EQ(outUV, burst.colourUVData[1]);
      }
    }
    if (!withChroma) {
      EXPECT_EQ(outUV, std::vector<unsigned char>(64 * 24, 3));
    }
  }
  // Chroma without an output plane for it is left out.
  std::vector<unsigned char> lumaOnly(64 * 48, 0);
  float result[6] = {};
  EXPECT_EQ(vantoril_Uj9y4IUePe(burst.colourY[0], burst.colourY[1], burst.colourUV[1], 64, 48, 0, 0,
                                lumaOnly.data(), nullptr, result),
            1);
  // result[2] is the rectangle's width, 64 for a rejected frame, so a positive value shows that
  // the shot ran without the chroma output.
  EXPECT_GT(result[2], 0.0f);

  float untouched[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(
      vantoril_Uj9y4IUePe(nullptr, nullptr, nullptr, 64, 48, 0, 0, nullptr, nullptr, untouched), 1);
  EXPECT_EQ(untouched[0], 9.0f);
}

}  // namespace
}  // namespace kvrn
