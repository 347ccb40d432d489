/*
 * Narrows a burst to the frames worth merging, picks the reference among them, and intersects the
 * frames' valid areas.
 */
#include "fusion/burst/burst_selection.h"

#include <algorithm>

#include "common/make_rect_even.h"

namespace kvrn {

namespace {

// Frames within this share of the best sharpness are sharp enough to merge.
constexpr double kSharpnessKeepRatio = 0.9;

}  // namespace

BurstSelection selectSharpFrames(const std::vector<float>& sharpness,
                                 const std::vector<bool>& usable, int count, int maxFrames) {
  count = std::min({count, static_cast<int>(sharpness.size()), static_cast<int>(usable.size())});
  std::vector<int> kept;
  for (int i = 0; i < count; ++i) {
    if (i == 0 || usable[i]) kept.push_back(i);
  }
  // Starting at zero makes negative and NaN values fail the threshold below. Sharpness 10, 9.5 and
  // 8 gives a threshold of 9 and keeps the first two.
  float best = 0.0f;
  for (int i : kept) {
    if (sharpness[i] > best) best = sharpness[i];
  }
  BurstSelection selection{{}, 0};
  for (int i : kept) {
    if (static_cast<double>(sharpness[i]) >= kSharpnessKeepRatio * static_cast<double>(best)) {
      selection.frames.push_back(i);
    }
  }
  if (selection.frames.empty()) return {{0}, 0};

  if (static_cast<int>(selection.frames.size()) > maxFrames) {
    std::vector<int> bySharpness = selection.frames;
    // Stability puts the earlier of two equal frames first, so the cut drops the later one; the
    // second sort restores burst order.
    std::stable_sort(bySharpness.begin(), bySharpness.end(),
                     [&](int a, int b) { return sharpness[a] > sharpness[b]; });
    bySharpness.resize(static_cast<size_t>(std::max(maxFrames, 1)));
    std::sort(bySharpness.begin(), bySharpness.end());
    selection.frames = bySharpness;
  }
  const auto& frames = selection.frames;
  // Runs after the cut because reference is a position in the final list; the strict comparison
  // keeps the earliest on ties.
  for (size_t p = 1; p < frames.size(); ++p) {
    if (sharpness[frames[p]] > sharpness[frames[selection.reference]]) {
      selection.reference = static_cast<int>(p);
    }
  }
  return selection;
}

cv::Rect commonRect(const std::vector<cv::Size>& frameSizes, const std::vector<cv::Rect>& rects) {
  if (frameSizes.empty()) return {};
  cv::Rect common(cv::Point(0, 0), frameSizes[0]);
  // Frames without a matching rectangle do not narrow the result.
  for (size_t i = 0; i < frameSizes.size() && i < rects.size(); ++i) {
    common &= rects[i] & cv::Rect(cv::Point(0, 0), frameSizes[i]);
  }
  return makeRectEven(common);
}

}  // namespace kvrn
