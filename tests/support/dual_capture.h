// Generated dual-camera captures in host layout: a textured, coloured scene seen by the mono and
// the colour sensor, with the geometry, parallax, sharpness, noise and brightness a test asks for.
#ifndef VQ_TESTS_SUPPORT_DUAL_CAPTURE_H
#define VQ_TESTS_SUPPORT_DUAL_CAPTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "vantoril.h"

namespace kvrn::test {

struct DualCaptureOptions {
  cv::Size colour{320, 240};
  cv::Size mono{320, 240};
  int frames = 3;
  float focalRatio = 1.0f;  // mono pixels per colour pixel, as the calibration text states it
  double monoBlur = 0.0;    // Gaussian sigma over the mono frames (a soft mono lens)
  int disparity = 0;        // columns the middle of the scene stands off in the colour view
  double noise = 0.0;       // sigma of each frame's own noise
  double brightness = 1.0;  // scene scale (low values make a dark scene)
  int padding = 0;          // bytes after every row of every plane, set to kPaddingByte
  uint64_t seed = 1;
};

constexpr uint8_t kPaddingByte = 0xEE;

// Planes are views into padded buffers (their step is the host's stride).
struct DualCapture {
  explicit DualCapture(const DualCaptureOptions& options);

  DualCaptureOptions options;
  cv::Mat cleanY, cleanUV, cleanMono;  // each sensor's view without noise
  std::vector<cv::Mat> colourY, colourUV, mono;
  std::string calibration;  // complete, with the options' focal ratio

  // The init export's arrays.
  std::vector<const unsigned char*> colourYPointers, colourUVPointers, monoPointers;
  std::vector<std::vector<float>> colourMeta, monoMeta;
  std::vector<const float*> colourMetaPointers, monoMetaPointers;
};

// The six tuning values of the init export, defaults first.
struct Tuning {
  float enhanceStrength = 0.0f;
  float residualNoiseScale = 0.5f;
  float maxLowCorrelationPercent = -1.0f;
  float offsetPercentile = 0.95f;
  float offsetTolerance = 0.004f;
  float minMatchScore = 0.9f;
};

// The result of one process call through the export: NV21 planes of the host's size (padded as
// the capture's frames are) and what process reported.
struct ProcessOutput {
  cv::Mat y, uv;
  int result = -1;
  cv::Rect rect;
  int mode = -1;  // the fusion mode logged (runCapture only); -1 when none was
};

// Init on the capture through the export, with the given tuning.
void initEngine(VantorilProcess& process, const DualCapture& capture, const Tuning& tuning);
// Process through the export into fresh planes of the colour frames' size (or outSize), their
// pixels set to fillY and fillUV first.
ProcessOutput processEngine(VantorilProcess& process, const DualCapture& capture,
                            cv::Size outSize = cv::Size(), cv::Scalar fillY = cv::Scalar(0),
                            cv::Scalar fillUV = cv::Scalar(128, 128));

// Init, one process call (as processEngine), deinit; the library's log lines are dropped.
ProcessOutput runCapture(const DualCapture& capture, const Tuning& tuning,
                         cv::Size outSize = cv::Size());

// A rows x cols plane of the given type whose rows are followed by padding bytes of kPaddingByte.
cv::Mat paddedPlane(int rows, int cols, int type, int padding, cv::Scalar fill);
// Whether the padding after every row of a paddedPlane still holds kPaddingByte.
bool paddingIntact(const cv::Mat& plane, int padding);

}  // namespace kvrn::test

#endif  // VQ_TESTS_SUPPORT_DUAL_CAPTURE_H
