#include "fusion/register_mono_to_colour.h"

#include "registration/align_frame_to_reference.h"

namespace kvrn {

namespace {

// Stricter than the single shot's: the two sensors see the scene through different lenses, so
// only strong corners and close fits count.
constexpr int kCornerThreshold = 40;
constexpr double kRansacThreshold = 0.25;

}  // namespace

bool registerMonoToColour(const cv::Mat& mono, const cv::Mat& colour, cv::Mat& transform) {
  transform = cv::Mat();
  return registerAndRefine(mono, colour, kCornerThreshold, kRansacThreshold, transform);
}

}  // namespace kvrn
