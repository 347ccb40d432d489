// Loads libvantoril and shows what it does, through the public header only.
#include <cstdio>
#include <cstring>
#include <vector>

#include "vantoril.h"

namespace {

// A complete calibration of a module whose aux lens is 1.2 times as long as the main one.
const char kSampleCalibration[] =
    "CalibrationOTPFormatVersion = 3\n"
    "MainNormalizedFocalLength = 3.5\n"
    "MainCalibrationResolutionWidth = 4160\n"
    "MainCalibrationResolutionHeight = 3120\n"
    "MainFocalLengthRatio = 1.0\n"
    "MainNativeSensorResolutionWidth = 4208\n"
    "MainNativeSensorResolutionHeight = 3120\n"
    "MainSensorMirrorAndFlipSetting = 0\n"
    "AuxNormalizedFocalLength = 4.2\n"
    "AuxCalibrationResolutionWidth = 4160\n"
    "AuxCalibrationResolutionHeight = 3120\n"
    "AuxFocalLengthRatio = 1.0\n"
    "AuxNativeSensorResolutionWidth = 4208\n"
    "AuxNativeSensorResolutionHeight = 3120\n"
    "AuxSensorMirrorAndFlipSetting = 0\n"
    "RelativeRotationMatrix[0]through[8] = 1,0,0,0,1,0,0,0,1\n"
    "RelativeGeometricSurfaceParameters[0]through[31] = 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
    "0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
    "RelativePrincipalPointXAxisOffset(ox) = 0.0\n"
    "RelativePrincipalPointYAxisOffset(oy) = 0.0\n"
    "BaselineDistance = 10.0mm\n"
    "RelativePositionFlag = 0\n"
    "ModuleOrientationDuringCalibration = 0\n"
    "RotationFlag = 0\n";

}  // namespace

int main() {
  std::printf("libvantoril %s\n", vqcommon_jtQq0GW21f());

  // Two frames of a mid-grey ramp, bright enough not to count as a dark scene.
  constexpr unsigned kFrames = 2, kWidth = 64, kHeight = 48;
  std::vector<unsigned char> luma(kWidth * kHeight), chroma(kWidth * kHeight / 2, 128);
  for (unsigned i = 0; i < luma.size(); ++i) luma[i] = static_cast<unsigned char>(64 + i % 128);
  const unsigned char* planesY[kFrames] = {luma.data(), luma.data()};
  const unsigned char* planesUV[kFrames] = {chroma.data(), chroma.data()};
  const float colourMeta[5] = {0, 0, kWidth, kHeight, 1};
  const float monoMeta[6] = {0, 0, kWidth, kHeight, 1, 1};
  const float* colourMetas[kFrames] = {colourMeta, colourMeta};
  const float* monoMetas[kFrames] = {monoMeta, monoMeta};

  kvrn::VantorilProcess process;
  process._6e9YUjdsEf(kFrames, planesY, planesUV, kWidth, kHeight, 0, 0, colourMetas, planesY,
                      kWidth, kHeight, 0, monoMetas, kSampleCalibration,
                      static_cast<unsigned>(std::strlen(kSampleCalibration)), 0, 0, 0.0f, 0.5f,
                      -1.0f, 0.95f, 0.004f, 0.9f);
  std::printf("engine built: %s\n", process.impl != nullptr ? "yes" : "no");

  process.outHeight = kHeight;
  process.outWidth = kWidth;
  std::vector<unsigned char> outY(kWidth * kHeight), outUV(kWidth * kHeight / 2);
  unsigned x = 0, y = 0, w = 0, h = 0;
  const int result = process._w992DfTESf(outY.data(), outUV.data(), 0, 0, x, y, w, h);
  std::printf("process: %d, rectangle (%u, %u, %u, %u)\n", result, x, y, w, h);
  process._n3CLqZqB74();
  return 0;
}
