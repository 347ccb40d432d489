// The engine exports of the host object, and the routing of OpenCV errors to a fatal log line.
#include <cstdlib>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>  // cvErrorStr, still there in OpenCV 4

#include "common/version.h"
#include "engine/calibration_data.h"
#include "engine/host_burst.h"
#include "engine/impl.h"
#include "platform/log.h"
#include "vantoril.h"

namespace kvrn {
namespace {

// OpenCV calls this instead of throwing; nothing of ours would catch, so the process ends here.
int onOpenCvError(int status, const char* functionName, const char* message, const char* fileName,
                  int line, void* /*userData*/) {
  const char* function =
      (functionName == nullptr || functionName[0] == '\0') ? "unknown function" : functionName;
  logPrint(kLogFatal, "vq", "%s: OpenCV Error: %s (%s) in %s, file %s, line %d", versionString,
           cvErrorStr(status), message != nullptr ? message : "", function,
           fileName != nullptr ? fileName : "", line);
  std::abort();
}

// Installed at load time, before any export can run.
struct ErrorHandlerInstaller {
  ErrorHandlerInstaller() { cv::redirectError(&onOpenCvError); }
};
const ErrorHandlerInstaller installErrorHandler;

}  // namespace

void VantorilProcess::_6e9YUjdsEf(unsigned int frameCount, const unsigned char* const* colourY,
                                  const unsigned char* const* colourUV, unsigned int width,
                                  unsigned int height, unsigned int strideY, unsigned int strideUV,
                                  const float* const* colourMeta, const unsigned char* const* monoY,
                                  unsigned int monoWidth, unsigned int monoHeight,
                                  unsigned int monoStride, const float* const* monoMeta,
                                  const char* calibText, unsigned int calibLength,
                                  unsigned int logValue1, unsigned int logValue2,
                                  float enhanceStrength, float residualNoiseScale,
                                  float maxLowCorrelationPercent, float offsetPercentile,
                                  float offsetTolerance, float minMatchScore) {
  // A leftover engine would leak; every init starts from an object without one.
  _n3CLqZqB74();
  if (!hostBurstReadable(frameCount, colourY, colourUV, colourMeta, monoY, monoMeta)) return;
  // Planes the Mat constructor would refuse would end the process in the OpenCV error handler.
  if (!hostPlaneWrappable(height, width, 1, strideY) ||
      !hostPlaneWrappable(height / 2, width / 2, 2, strideUV) ||
      !hostPlaneWrappable(monoHeight, monoWidth, 1, monoStride)) {
    return;
  }

  const std::string text =
      calibText != nullptr ? std::string(calibText, calibLength) : std::string();
  const CalibrationData calibration(text);
  if (!calibration.isComplete()) return;

  const float focalRatio =
      static_cast<float>(calibration.auxSensor.focalLength / calibration.mainSensor.focalLength);
  logPrint(kLogError, "lx", "set0: %s,%f,%d,%d\n", versionString, static_cast<double>(focalRatio),
           static_cast<int>(logValue1), static_cast<int>(logValue2));

  const HostBurst burst =
      wrapHostBurst(frameCount, colourY, colourUV, width, height, strideY, strideUV, colourMeta,
                    monoY, monoWidth, monoHeight, monoStride, monoMeta);
  impl = new Impl(burst.monoFrames, burst.monoRects, burst.colourYFrames, burst.colourUVFrames,
                  burst.colourRects, burst.sharpnessValues, burst.usableFlags, focalRatio,
                  enhanceStrength, residualNoiseScale, maxLowCorrelationPercent, offsetPercentile,
                  offsetTolerance, minMatchScore);
}

int VantorilProcess::_w992DfTESf(unsigned char* outY, unsigned char* outUV, unsigned int strideY,
                                 unsigned int strideUV, unsigned int& x, unsigned int& y,
                                 unsigned int& width, unsigned int& height) {
  cv::Rect rect(0, 0, 0, 0);
  int result = 0;
  // Without planes there is nowhere to write the result to; planes the Mat constructor would
  // refuse (a negative size, a stride shorter than a row) are left alone too.
  const bool wrappable = outHeight >= 0 && outWidth >= 0 &&
                         hostPlaneWrappable(static_cast<unsigned int>(outHeight),
                                            static_cast<unsigned int>(outWidth), 1, strideY) &&
                         hostPlaneWrappable(static_cast<unsigned int>(outHeight / 2),
                                            static_cast<unsigned int>(outWidth / 2), 2, strideUV);
  if (impl != nullptr && outY != nullptr && outUV != nullptr && wrappable) {
    cv::Mat planeY = wrapHostPlane(outHeight, outWidth, CV_8UC1, outY, strideY);
    cv::Mat planeUV = wrapHostPlane(outHeight / 2, outWidth / 2, CV_8UC2, outUV, strideUV);
    result = impl->process(planeY, planeUV, rect);
  }
  x = static_cast<unsigned int>(rect.x);
  y = static_cast<unsigned int>(rect.y);
  width = static_cast<unsigned int>(rect.width);
  height = static_cast<unsigned int>(rect.height);
  return result;
}

void VantorilProcess::_n3CLqZqB74() {
  delete impl;  // the destructor releases the engine's images
  impl = nullptr;
}

}  // namespace kvrn
