#include "engine/calibration_data.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

#include "support/calibration_text.h"

namespace kvrn {
namespace {

using test::calibrationText;

TEST(CalibrationData, CompleteTextParsesEveryValue) {
  const CalibrationData data(calibrationText());
  EXPECT_TRUE(data.isComplete());
  EXPECT_EQ(data.otpFormatVersion, "3");
  EXPECT_EQ(data.mainSensor.focalLength, static_cast<double>(3.5f));
  EXPECT_EQ(data.auxSensor.focalLength, static_cast<double>(4.2f));  // rounded to float precision
  EXPECT_EQ(data.mainSensor.calibrationWidth, 4160);
  EXPECT_EQ(data.auxSensor.mirrorFlip, 3);
  EXPECT_EQ(data.relativeRotation[4], 1.0f);
  EXPECT_EQ(data.relativeSurface[17], 1.8f);
  EXPECT_EQ(data.principalPointOffsetX, -1.25);
  EXPECT_EQ(data.baselineDistance, 10.2f);
  EXPECT_EQ(data.rotationFlag, 2);
}

TEST(CalibrationData, AnyMissingKeyMakesTheTextIncomplete) {
  for (int skip = 0; skip < static_cast<int>(CalibrationData::kKeyCount); ++skip) {
    const CalibrationData data(calibrationText(skip));
    EXPECT_FALSE(data.isComplete()) << "without line " << skip;
    EXPECT_FALSE(data.presence[skip]);
    EXPECT_EQ(data.presence.count(), CalibrationData::kKeyCount - 1);
  }
  EXPECT_FALSE(CalibrationData("").isComplete());
}

// A line appended to a complete text: the last line for a key decides its flag.
struct FlagCase {
  const char* line;
  int flag;
  bool set;
};

// Lists a case by its line rather than by the bytes of the struct (which hold an address, so the
// test names changed from run to run).
void PrintTo(const FlagCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class CalibrationFlag : public ::testing::TestWithParam<FlagCase> {};

TEST_P(CalibrationFlag, LastLineDecides) {
  const FlagCase& c = GetParam();
  const CalibrationData data(calibrationText() + c.line + "\n");
  EXPECT_EQ(data.presence[c.flag], c.set) << c.line;
  EXPECT_EQ(data.isComplete(), c.set) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CalibrationFlag,
    ::testing::Values(
        FlagCase{"  MainNormalizedFOCALLength =  3.5 mm", 1, true},
        FlagCase{"mainnormalizedfocallength=0", 1, false},
        // Positive as a double, 0 once rounded to float.
        FlagCase{"mainnormalizedfocallength=0.00000000000000000000000000000000000000000000000001",
                 1, false},
        FlagCase{"maincalibrationresolutionwidth=0", 2, false},
        FlagCase{"maincalibrationresolutionwidth=px", 2, false},
        FlagCase{"mainfocallengthratio=1", 4, true},
        FlagCase{"mainfocallengthratio=0.99", 4, false},
        FlagCase{"mainsensormirrorandflipsetting=0", 7, true},
        FlagCase{"mainsensormirrorandflipsetting=3", 7, true},
        FlagCase{"mainsensormirrorandflipsetting=4", 7, false},
        FlagCase{"mainsensormirrorandflipsetting=-1", 7, false},
        FlagCase{"auxsensormirrorandflipsetting=+2", 14, true},
        FlagCase{"baselinedistance=-3", 19, false}, FlagCase{"relativepositionflag=1", 20, true},
        FlagCase{"relativepositionflag=2", 20, false},
        FlagCase{"moduleorientationduringcalibration=2", 21, false},
        FlagCase{"rotationflag=2", 22, true}, FlagCase{"rotationflag=3", 22, false},
        // Integers past the int range saturate instead of wrapping into a valid value.
        FlagCase{"rotationflag=4294967297", 22, false},
        FlagCase{"maincalibrationresolutionwidth=4294967296", 2, true},
        // Lines that do not match leave the earlier valid line in force.
        FlagCase{"mainfocallengthratio=12.5e3", 4, true},
        FlagCase{"mainfocallengthratio=0.5=1", 4, true},
        FlagCase{"# mainfocallengthratio=0.5", 4, true},
        FlagCase{"mainfocallengthratio:0.5", 4, true}));

TEST(CalibrationData, ValuesConvertAsTheirFieldType) {
  const CalibrationData data(
      "maincalibrationresolutionwidth=1920px\n"
      "auxnormalizedfocallength=4.5mm\n"
      "mainnormalizedfocallength=0.1\n"
      "calibrationotpformatversion=1.2\n"
      "mainfocallengthratio=1.1\n"
      "auxcalibrationresolutionwidth=4294967296\n"
      "auxcalibrationresolutionheight=-4294967297\n");
  EXPECT_EQ(data.mainSensor.calibrationWidth, 1920);
  EXPECT_EQ(data.auxSensor.calibrationWidth, INT_MAX);
  EXPECT_EQ(data.auxSensor.calibrationHeight, INT_MIN);
  EXPECT_TRUE(data.presence[2]);
  EXPECT_EQ(data.auxSensor.focalLength, 4.5);
  EXPECT_EQ(data.mainSensor.focalLength, static_cast<double>(0.1f));
  EXPECT_EQ(data.otpFormatVersion, "1.2");
  EXPECT_TRUE(data.presence[0]);
  EXPECT_EQ(data.mainSensor.focalLengthRatio, 1.1);  // a plain double, not rounded
}

TEST(CalibrationData, ListsFillFromTheFrontAndKeepTheRest) {
  const CalibrationData full(calibrationText());
  const CalibrationData shorter(calibrationText() +
                                "relativerotationmatrix[0]through[8]=9,8,7,6,5\n");
  EXPECT_TRUE(shorter.presence[15]);
  const float expected[9] = {9, 8, 7, 6, 5, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(shorter.relativeRotation[i], expected[i]) << i;

  // 32 items: the first 18 are kept.
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(full.relativeSurface[i], static_cast<float>((i + 1) / 10.0)) << i;
  }
}

TEST(CalibrationData, LineEndsAndStrayBytesDoNotMatter) {
  std::string crlf;
  for (const std::string& line : test::calibrationLines()) crlf += line + "\r\n";
  EXPECT_TRUE(CalibrationData(crlf).isComplete());

  // No newline after the last line; a NUL inside a line only spoils that line.
  std::string text =
      calibrationText(22) + std::string("baselinedist\0ance=5\n", 20) + "rotationflag=1";
  const CalibrationData data(text);
  EXPECT_TRUE(data.isComplete());
  EXPECT_EQ(data.rotationFlag, 1);
  EXPECT_EQ(data.baselineDistance, 10.2f);
}

TEST(CalibrationData, LongLinesAreSkippedWithoutExhaustingTheStack) {
  std::string huge = "relativerotationmatrix[0]through[8]=";
  while (huge.size() < 400000) huge += "7,";
  std::string spaces = "rotationflag=" + std::string(400000, ' ') + "1";
  const CalibrationData data(calibrationText() + huge + "\n" + spaces + "\n");
  EXPECT_TRUE(data.isComplete());
  EXPECT_EQ(data.relativeRotation[0], 1.0f);
  EXPECT_EQ(data.rotationFlag, 2);

  // A generously spaced line well inside the limit still counts.
  std::string spaced = "relativegeometricsurfaceparameters[0]through[31] =";
  for (int i = 0; i < 32; ++i) spaced += "  -0.000123456789 ,";
  ASSERT_LT(spaced.size(), CalibrationData::kMaxLineLength);
  const CalibrationData spacedData(spaced);
  EXPECT_TRUE(spacedData.presence[16]);
  EXPECT_EQ(spacedData.relativeSurface[17], -0.000123456789f);
}

}  // namespace
}  // namespace kvrn
