/*
 * Brings a moving frame into the geometry of a reference frame. A transform is estimated from the
 * luma planes, checked, refined from its supporting points and checked again. An accepted
 * transform drives the warp of luma and chroma; a rejected one leads to a plain copy with the
 * whole frame as the valid rectangle.
 */
#include "registration/align_frame_to_reference.h"

#include <vector>

#include "common/planes_overlap.h"
#include "registration/check_transform.h"
#include "registration/compute_valid_rect.h"
#include "registration/estimate_alignment.h"
#include "registration/refine_transform.h"
#include "registration/warp_nv21.h"

namespace kvrn {

namespace {

constexpr int kMinGridStep = 10;
constexpr int kCornerThreshold = 30;
constexpr double kRansacThreshold = 0.5;
constexpr double kCornerLimitPercent = 10.0;
constexpr size_t kMinSupportingPoints = 20;

// A plain copy would read rows that it already overwrote when the planes overlap.
void copyPlane(const cv::Mat& src, cv::Mat dst) {
  // With the same start and row step the output already holds these pixels.
  if (src.data == dst.data && src.step[0] == dst.step[0]) {
    return;
  }
  if (planesOverlap(src, dst)) {
    src.clone().copyTo(dst);
  } else {
    src.copyTo(dst);
  }
}

}  // namespace

bool registerAndRefine(const cv::Mat& ref, const cv::Mat& mov, int cornerThreshold,
                       double ransacThreshold, cv::Mat& transform) {
  std::vector<cv::Mat> pyramidRef, pyramidMov;
  std::vector<cv::Point2f> supporting;
  cv::Mat t = estimateAlignment(ref, mov, pyramidRef, pyramidMov, supporting, kMinGridStep,
                                cornerThreshold, ransacThreshold);
  const cv::Size frame(ref.cols, ref.rows);
  // Tested before the refinement, which works from these points: 19 reject the registration, 20
  // let it go on.
  if (!checkTransform(t, frame, kCornerLimitPercent) || supporting.size() < kMinSupportingPoints) {
    return false;
  }
  refineTransform(ref, mov, t, supporting, t);
  // The refinement rewrites t, so the earlier check no longer vouches for it.
  if (!checkTransform(t, frame, kCornerLimitPercent)) {
    return false;
  }
  // Assigned only after both checks, so a failure leaves the caller's matrix as it was.
  transform = t;
  return true;
}

namespace detail {

bool registerToReference(const cv::Mat& ref, const cv::Mat& mov, cv::Mat& transform) {
  return registerAndRefine(ref, mov, kCornerThreshold, kRansacThreshold, transform);
}

}  // namespace detail

bool alignFrameToReference(cv::InputArray refArg, cv::InputArray movArg, cv::InputArray movUVArg,
                           cv::OutputArray outY, cv::OutputArray outUV, cv::Rect& rect) {
  // The input headers are taken before the outputs are created, so an input Mat that is also
  // passed as an output keeps its pixels alive if create reallocates it.
  const cv::Mat ref = refArg.getMat();
  const cv::Mat mov = movArg.getMat();
  const cv::Mat movUV = movUVArg.empty() ? cv::Mat() : movUVArg.getMat();
  const bool withChroma = !movUV.empty() && outUV.needed();
  outY.create(mov.size(), mov.type());
  if (withChroma) {
    outUV.create(movUV.size(), movUV.type());
  }
  const cv::Mat dstY = outY.getMat();
  const cv::Mat dstUV = withChroma ? outUV.getMat() : cv::Mat();
  const cv::Rect frame(0, 0, mov.cols, mov.rows);

  // The halves round down, so a 101x75 luma plane needs 50x37 chroma.
  const bool planesFit =
      ref.type() == CV_8UC1 && mov.type() == CV_8UC1 && ref.size() == mov.size() &&
      (!withChroma ||
       (movUV.type() == CV_8UC2 && movUV.size() == cv::Size(mov.cols / 2, mov.rows / 2)));
  cv::Mat t;
  // Planes that don't fit skip the registration altogether and take the copy path.
  if (!planesFit || !detail::registerToReference(ref, mov, t)) {
    copyPlane(mov, dstY);
    if (withChroma) {
      copyPlane(movUV, dstUV);
    }
    rect = frame;
    return false;
  }
  cv::Mat warpTransform;
  // The warp gets a 32-bit float copy, while the rectangle below comes from the double-precision
  // transform.
  t.convertTo(warpTransform, CV_32F, 1.0, 0.0);
  // The warp writes the last row of an odd height too and goes through a temporary when an
  // output plane overlaps an input plane, so the rectangle below holds for every size.
  warpNv21(mov, withChroma ? movUV : cv::Mat(), dstY, withChroma ? dstUV : cv::Mat(),
           warpTransform, cv::Size(0, 0));
  rect = computeValidRect(frame, t, true) & frame;
  return true;
}

}  // namespace kvrn
