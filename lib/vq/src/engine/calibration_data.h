// The dual-camera module's calibration record, parsed from its key=value text.
#ifndef VQ_ENGINE_CALIBRATION_DATA_H
#define VQ_ENGINE_CALIBRATION_DATA_H

#include <bitset>
#include <cstddef>
#include <string>

namespace kvrn {

// The seven values each sensor's block of keys holds, in key order.
struct SensorCalibration {
  double focalLength = 0.0;  // normalised; holds a float value
  int calibrationWidth = 0;
  int calibrationHeight = 0;
  double focalLengthRatio = 0.0;
  int nativeWidth = 0;
  int nativeHeight = 0;
  int mirrorFlip = 0;
};

class CalibrationData {
 public:
  static constexpr std::size_t kKeyCount = 23;
  // Lines longer than this are skipped unparsed: the regex engines recurse once per character and
  // would exhaust a thread's stack on a long line, and no line of the format comes near it.
  static constexpr std::size_t kMaxLineLength = 1024;

  // Parses the whole text; it may hold any bytes, including NULs. Malformed lines, unknown keys
  // and over-long lines are skipped; for a key seen more than once the last line wins.
  explicit CalibrationData(const std::string& text);

  // True when every key was seen and its last value was valid.
  bool isComplete() const;

  // Bit k: key k was seen and its last value passed the key's validity rule.
  std::bitset<kKeyCount> presence;
  std::string otpFormatVersion;
  SensorCalibration mainSensor;
  SensorCalibration auxSensor;
  float relativeRotation[9] = {};
  // The key names 32 values; only the first 18 are kept.
  float relativeSurface[18] = {};
  double principalPointOffsetX = 0.0;  // holds a float value
  double principalPointOffsetY = 0.0;  // holds a float value
  float baselineDistance = 0.0f;
  int relativePositionFlag = 0;
  int moduleOrientation = 0;
  int rotationFlag = 0;

 private:
  void parseLine(const std::string& line);
  void store(const std::string& key, const std::string& value);
  static bool storeSensorValue(std::size_t field, const std::string& value,
                               SensorCalibration& sensor);
};

}  // namespace kvrn

#endif  // VQ_ENGINE_CALIBRATION_DATA_H
