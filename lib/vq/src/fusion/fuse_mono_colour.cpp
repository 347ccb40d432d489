#include "fusion/fuse_mono_colour.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/gradient_energy.h"
#include "common/make_rect_even.h"
#include "common/offset_in_parent.h"
#include "common/resize_area.h"
#include "fusion/check_warp_geometry.h"
#include "fusion/fuse_disparity_aware.h"
#include "fusion/make_colour_pass_through.h"
#include "fusion/match_field_of_view.h"
#include "fusion/measure_low_correlation.h"
#include "fusion/measure_parallax.h"
#include "fusion/register_mono_to_colour.h"
#include "fusion/transfer_detail_low_res.h"
#include "platform/log.h"
#include "registration/compute_valid_rect.h"
#include "registration/warp_nv21.h"

namespace kvrn {

namespace {

constexpr const char* kModeTag = "lx";
constexpr float kMinSharpnessRatio = 0.9f;  // mono sharpness / colour sharpness
constexpr int kMaxWorkingSide = 1600;

double sharpness(const cv::Mat& plane) {
  return gradientEnergy(plane, kSharpnessStripHeight, kSharpnessStripStep);
}

FusionResult colourOnly(const cv::Mat& y, const cv::Mat& uv, cv::Mat& outY, cv::Mat& outUV) {
  logPrint(kLogError, kModeTag, "Mode 0\n");
  const bool inHostPlanes = makeColourPassThrough(y, outY, outUV);
  y.copyTo(outY);
  uv.copyTo(outUV);
  return {0, inHostPlanes, offsetInParent(y)};
}

// The planes a fused mode writes into: the host's when they hold the fused area at its place in
// the merged mono frame (and so every window the modes cut from it), else planes of the mono
// frame's size, from which the window is moved into the host's afterwards.
struct FusedTarget {
  FusedTarget(const cv::Mat& area, const cv::Mat& hostY, const cv::Mat& hostUV)
      : direct(windowFits(area, hostY, hostUV)), y(hostY), uv(hostUV) {
    if (!direct) {
      cv::Size whole;
      cv::Point at;
      area.locateROI(whole, at);
      y = cv::Mat(whole, CV_8UC1);
      uv = cv::Mat(whole / 2, CV_8UC2);
    }
  }
  bool direct;
  cv::Mat y, uv;
};

// Brings the window a fused mode narrowed the target's planes to into the host's planes (where
// it was written already, or moved in); without room for it, the colour-only result.
FusionResult placeFused(int mode, bool written, const FusedTarget& target,
                        const cv::Mat& windowY, const cv::Mat& windowUV, const cv::Mat& y,
                        const cv::Mat& uv, cv::Mat& outY, cv::Mat& outUV) {
  if (written) {
    const cv::Point origin = offsetInParent(windowY) - offsetInParent(target.y);
    if (target.direct) {
      outY = windowY;
      outUV = windowUV;
      return {mode, true, origin};
    }
    if (moveIntoHostPlanes(windowY, windowUV, origin, outY, outUV)) return {mode, true, origin};
  }
  return colourOnly(y, uv, outY, outUV);
}

// The colour luma and the mono frame may be fused only where they agree almost everywhere and
// their sharpness is alike.
bool lowResDetailAllowed(const cv::Mat& mono, const cv::Mat& colour, float percentage,
                         const EngineSettings& settings) {
  if (!(percentage < settings.maxLowCorrelationPercent)) return false;
  double ratio = sharpness(colour) / sharpness(mono);
  if (ratio < 1.0) ratio = 1.0 / ratio;
  return ratio <= static_cast<double>(settings.maxSharpnessRatio);
}

}  // namespace

namespace detail {

bool sharpEnough(double mono, double colour) {
  return colour > 0.0 && mono / colour >= static_cast<double>(kMinSharpnessRatio);
}

int workingScale(cv::Size crop) {
  int longSide = std::max(crop.width, crop.height);
  int scale = 1;
  for (int i = 0; i < 2 && longSide > kMaxWorkingSide; ++i) {
    scale *= 2;
    longSide >>= 1;
  }
  return scale;
}

cv::Rect fusedArea(cv::Size crop, const cv::Mat& transform) {
  const cv::Rect whole(cv::Point(0, 0), crop);
  cv::Rect area = makeRectEven(computeValidRect(whole, transform, true) & whole);
  area.height -= area.height % 4;
  return area;
}

}  // namespace detail

FusionResult fuseMonoColour(const cv::Mat& m, const cv::Mat& y, const cv::Mat& uv, cv::Mat& outY,
                            cv::Mat& outUV, float focalRatio, const EngineSettings& settings) {
  const double monoSharpness = sharpness(m);
  const double colourSharpness = sharpness(y);
  FieldOfView view = matchFieldOfView(m, y, uv, focalRatio);
  if (view.mono.empty()) return colourOnly(y, uv, outY, outUV);
  cv::Mat transform;
  const bool registered = registerMonoToColour(view.mono, view.colourY, transform);
  uint8_t shiftFlag = 0;
  if (!registered ||
      !checkWarpGeometry(transform, view.mono.size(), settings.maxShiftPercent, shiftFlag) ||
      !detail::sharpEnough(monoSharpness, colourSharpness)) {
    return colourOnly(y, uv, outY, outUV);
  }

  const cv::Rect area = detail::fusedArea(view.mono.size(), transform);
  const int scale = detail::workingScale(view.mono.size());
  const cv::Size working(static_cast<int>(std::floor(static_cast<float>(area.width) / scale)),
                         static_cast<int>(std::floor(static_cast<float>(area.height) / scale)));
  if (std::min(working.width, working.height) < kMinWorkingSide) {
    return colourOnly(y, uv, outY, outUV);
  }

  cv::Mat warpTransform, warpedY, warpedUV;
  transform.convertTo(warpTransform, CV_32F);
  warpNv21(view.colourY, view.colourUV, warpedY, warpedUV, warpTransform, cv::Size(0, 0));
  // The resized colour planes have no reader after the warp; holding them through the modes
  // would keep a second colour frame alive.
  view.colourY.release();
  view.colourUV.release();
  const cv::Mat monoArea = view.mono(area);
  const cv::Mat colourArea = warpedY(area);
  const cv::Mat chromaArea =
      warpedUV(cv::Rect(area.x / 2, area.y / 2, area.width / 2, area.height / 2));
  cv::Mat monoWorking, colourWorking, chromaWorking;
  resizeArea(monoArea, monoWorking, working, 0, 0, cv::INTER_AREA);
  resizeArea(colourArea, colourWorking, working, 0, 0, cv::INTER_AREA);
  resizeArea(chromaArea, chromaWorking, working, 0, 0, cv::INTER_AREA);

  std::vector<float> candidates;
  const uint8_t parallax =
      measureParallax(colourWorking, monoWorking, shiftFlag, settings, candidates);
  // With parallax only the low-resolution detail transfer may fuse, where the views agree.
  float percentage = 0.0f;
  cv::Mat weights;
  const bool lowResDetail = parallax != 0 &&
                            measureLowCorrelation(monoArea, colourArea, percentage, weights) &&
                            lowResDetailAllowed(monoArea, colourArea, percentage, settings);
  if (parallax != 0 && !lowResDetail) return colourOnly(y, uv, outY, outUV);

  const FusedTarget target(monoArea, outY, outUV);
  cv::Mat windowY = target.y, windowUV = target.uv;
  const bool written =
      lowResDetail
          ? fuseLowResDetail(monoArea, colourArea, chromaArea, weights, windowY, windowUV)
          : fuseDisparityAware(monoArea, chromaArea, monoWorking, colourWorking, chromaWorking,
                               scale, candidates, windowY, windowUV);
  return placeFused(lowResDetail ? 1 : 2, written, target, windowY, windowUV, y, uv, outY,
                    outUV);
}

}  // namespace kvrn
