/*
 * Turns the calibration text into typed fields and one presence bit per key. The constructor
 * splits the text into lines, parseLine reduces each to a key and a value, and store finds the
 * key's index, writes the field and sets the bit that isComplete later reads. That index ties the
 * parts together: it picks the bit, the branch in store and the field number in storeSensorValue,
 * so the order of kKeys cannot change without them.
 */
#include "engine/calibration_data.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <regex>
#include <sstream>

namespace kvrn {
namespace {

// Indexed by presence bit.
const char* const kKeys[CalibrationData::kKeyCount] = {
    "calibrationotpformatversion",
    "mainnormalizedfocallength",
    "maincalibrationresolutionwidth",
    "maincalibrationresolutionheight",
    "mainfocallengthratio",
    "mainnativesensorresolutionwidth",
    "mainnativesensorresolutionheight",
    "mainsensormirrorandflipsetting",
    "auxnormalizedfocallength",
    "auxcalibrationresolutionwidth",
    "auxcalibrationresolutionheight",
    "auxfocallengthratio",
    "auxnativesensorresolutionwidth",
    "auxnativesensorresolutionheight",
    "auxsensormirrorandflipsetting",
    "relativerotationmatrix[0]through[8]",
    "relativegeometricsurfaceparameters[0]through[31]",
    "relativeprincipalpointxaxisoffset(ox)",
    "relativeprincipalpointyaxisoffset(oy)",
    "baselinedistance",
    "relativepositionflag",
    "moduleorientationduringcalibration",
    "rotationflag",
};

// strtol truncates to the first non-digit ("1920px" is 1920, "px" is 0). Out-of-range values
// saturate at the int limits, as strtol itself does where long is 32 bits; a 64-bit long would
// otherwise wrap 4294967297 to 1 and let it pass a range rule.
int toInt(const std::string& value) {
  const long parsed = std::strtol(value.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(parsed, INT_MIN, INT_MAX));
}

double toDouble(const std::string& value) { return std::strtod(value.c_str(), nullptr); }

// Rounding to float first makes the stored double equal to the float value: 0.1 becomes about
// 0.1000000015.
double toFloatPrecision(const std::string& value) {
  return static_cast<double>(static_cast<float>(toDouble(value)));
}

// Items fill the array from the front; elements without an item keep their values.
template <std::size_t N>
void storeList(const std::string& value, float (&array)[N]) {
  std::istringstream items(value);
  std::string item;
  std::size_t index = 0;
  // Items beyond the array's size are ignored, and an empty item counts as 0, so "1,,3" stores 1,
  // 0 and 3.
  while (index < N && std::getline(items, item, ',')) {
    array[index++] = static_cast<float>(toDouble(item));
  }
}

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

CalibrationData::CalibrationData(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() <= kMaxLineLength) parseLine(line);
  }
}

bool CalibrationData::isComplete() const {
  for (std::size_t k = 0; k < kKeyCount; ++k) {
    if (!presence[k]) return false;
  }
  return true;
}

// Whitespace goes first, including the carriage return of a CRLF line, so "Rotation Flag = 1" is
// stored under "rotationflag". The value may hold only digits, signs, dots, commas and the letters
// p, x and m; a value such as "1e5" makes the whole line be skipped.
void CalibrationData::parseLine(const std::string& line) {
  static const std::regex whiteSpace("\\s+", std::regex::ECMAScript);
  static const std::regex keyValue(R"re(^([[:alnum:]\[\]()]+)=([pxm\+\-\d\.,]+)$)re",
                                   std::regex::ECMAScript);
  const std::string stripped = std::regex_replace(line, whiteSpace, "");
  std::smatch match;
  if (!std::regex_match(stripped, match, keyValue)) return;
  store(lowerAscii(match[1].str()), match[2].str());
}

// The field is written before its rule is checked, so an invalid value stays in the field with its
// bit cleared. After "rotationflag=1", a later "rotationflag=5" leaves rotationFlag at 5 and bit
// 22 off.
void CalibrationData::store(const std::string& key, const std::string& value) {
  std::size_t k = 0;
  while (k < kKeyCount && key != kKeys[k]) ++k;
  if (k == kKeyCount) return;
  // Keys without a rule of their own, such as the format version and the offsets, count as valid
  // once seen.
  bool valid = true;
  if (k == 0) {
    otpFormatVersion = value;
  } else if (k <= 7) {
    valid = storeSensorValue(k - 1, value, mainSensor);
  } else if (k <= 14) {
    // Both sensor blocks list their keys in the same order, so key 11 here and key 4 above both
    // become field 3, the focal length ratio.
    valid = storeSensorValue(k - 8, value, auxSensor);
  } else {
    switch (k) {
      case 15: storeList(value, relativeRotation); break;
      case 16: storeList(value, relativeSurface); break;
      case 17: principalPointOffsetX = toFloatPrecision(value); break;
      case 18: principalPointOffsetY = toFloatPrecision(value); break;
      case 19:
        baselineDistance = static_cast<float>(toDouble(value));
        valid = baselineDistance > 0.0f;
        break;
      case 20:
        relativePositionFlag = toInt(value);
        valid = relativePositionFlag == 0 || relativePositionFlag == 1;
        break;
      case 21:
        moduleOrientation = toInt(value);
        valid = moduleOrientation == 0 || moduleOrientation == 1;
        break;
      default:
        rotationFlag = toInt(value);
        valid = rotationFlag >= 0 && rotationFlag <= 2;
        break;
    }
  }
  presence[k] = valid;
}

bool CalibrationData::storeSensorValue(std::size_t field, const std::string& value,
                                       SensorCalibration& sensor) {
  switch (field) {
    // Zero must fail here, because the engine later divides by the main sensor's focal length.
    case 0: sensor.focalLength = toFloatPrecision(value); return sensor.focalLength > 0.0;
    case 1: sensor.calibrationWidth = toInt(value); return sensor.calibrationWidth != 0;
    case 2: sensor.calibrationHeight = toInt(value); return sensor.calibrationHeight != 0;
    case 3: sensor.focalLengthRatio = toDouble(value); return sensor.focalLengthRatio >= 1.0;
    case 4: sensor.nativeWidth = toInt(value); return sensor.nativeWidth != 0;
    case 5: sensor.nativeHeight = toInt(value); return sensor.nativeHeight != 0;
    default:
      sensor.mirrorFlip = toInt(value);
      return sensor.mirrorFlip >= 0 && sensor.mirrorFlip <= 3;
  }
}

}  // namespace kvrn
