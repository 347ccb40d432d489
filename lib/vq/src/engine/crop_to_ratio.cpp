#include "engine/crop_to_ratio.h"

#include <cmath>

#include "common/truncate_to_int.h"

namespace kvrn {

cv::Rect cropToAspect(const cv::Rect& rect, float ratio) {
  if (!(ratio > 0.0f) || !std::isfinite(ratio) || rect.width < 0 || rect.height < 0) return rect;
  // In float, rounded by adding 0.5 and truncating; a tiny ratio saturates instead of overflowing.
  const int fitWidth = truncateToInt(0.5f + static_cast<float>(rect.height) * ratio);
  if (rect.width > fitWidth) {
    return cv::Rect(rect.x + (rect.width - fitWidth) / 2, rect.y, fitWidth, rect.height);
  }
  const int fitHeight = truncateToInt(static_cast<float>(rect.width) / ratio + 0.5f);
  if (rect.height > fitHeight) {
    return cv::Rect(rect.x, rect.y + (rect.height - fitHeight) / 2, rect.width, fitHeight);
  }
  return rect;
}

}  // namespace kvrn
