/*
 * Builds a calibration record as text from a fixed list of lines, whole or with one line dropped
 * by its index.
 */
#include "support/calibration_text.h"

namespace kvrn::test {

std::vector<std::string> calibrationLines() {
  // Positions matter, since calibrationText skips by index: 8 is AuxNormalizedFocalLength, for
  // example. The surface parameters at 16 are three adjacent literals that join into one element;
  // a comma between them would shift every later index.
  return {
      "CalibrationOTPFormatVersion = 3",
      "MainNormalizedFocalLength = 3.5",
      "MainCalibrationResolutionWidth = 4160",
      "MainCalibrationResolutionHeight = 3120",
      "MainFocalLengthRatio = 1.0",
      "MainNativeSensorResolutionWidth = 4208",
      "MainNativeSensorResolutionHeight = 3120",
      "MainSensorMirrorAndFlipSetting = 0",
      "AuxNormalizedFocalLength = 4.2",
      "AuxCalibrationResolutionWidth = 4160",
      "AuxCalibrationResolutionHeight = 3120",
      "AuxFocalLengthRatio = 1.0",
      "AuxNativeSensorResolutionWidth = 4208",
      "AuxNativeSensorResolutionHeight = 3120",
      "AuxSensorMirrorAndFlipSetting = 3",
      "RelativeRotationMatrix[0]through[8] = 1,0,0,0,1,0,0,0,1",
      "RelativeGeometricSurfaceParameters[0]through[31] = "
      "0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,1.0,1.1,1.2,1.3,1.4,1.5,1.6,1.7,1.8,"
      "1.9,2.0,2.1,2.2,2.3,2.4,2.5,2.6,2.7,2.8,2.9,3.0,3.1,3.2",
      "RelativePrincipalPointXAxisOffset(ox) = -1.25",
      "RelativePrincipalPointYAxisOffset(oy) = 0.75",
      "BaselineDistance = 10.2mm",
      "RelativePositionFlag = 1",
      "ModuleOrientationDuringCalibration = 0",
      "RotationFlag = 2",
  };
}

std::string calibrationText(int skip) {
  const std::vector<std::string> lines = calibrationLines();
  std::string text;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    // The default of -1 never equals i, so nothing is dropped.
    if (i == skip) continue;
    text += lines[i];
    // The last line gets its newline too, so DualCapture can append a further key line directly.
    text += '\n';
  }
  return text;
}

}  // namespace kvrn::test
