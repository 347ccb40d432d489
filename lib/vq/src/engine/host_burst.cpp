/*
 * Checks the host's pointer arrays and turns them into Mat headers with matching rectangles,
 * sharpness values and flags. hostBurstReadable has to succeed before wrapHostBurst runs, which
 * dereferences the arrays unchecked. The lists grow together in one loop, so an index means the
 * same frame in each. The headers do not own their pixels, so the host's planes must outlive the
 * burst.
 */
#include "engine/host_burst.h"

#include <algorithm>

#include "common/gradient_energy.h"
#include "common/truncate_to_int.h"

namespace kvrn {
namespace {

template <typename T>
bool allSet(const T* const* pointers, unsigned int first, unsigned int count) {
  if (pointers == nullptr) return false;
  for (unsigned int i = first; i < count; ++i) {
    if (pointers[i] == nullptr) return false;
  }
  return true;
}

// Far beyond any frame, yet small enough that x + width and y + height stay within int, as the
// rectangle arithmetic of the merge needs.
constexpr int kRectLimit = 1 << 30;

int rectValue(float v) { return std::clamp(truncateToInt(v), -kRectLimit, kRectLimit); }

// The metadata has the layout that the single-shot export writes: x, y, width, height, the
// accepted flag at index 4 and the sharpness at index 5.
cv::Rect metaRect(const float* meta) {
  return cv::Rect(rectValue(meta[0]), rectValue(meta[1]), rectValue(meta[2]), rectValue(meta[3]));
}

}  // namespace

bool hostBurstReadable(unsigned int frameCount, const unsigned char* const* colourY,
                       const unsigned char* const* colourUV, const float* const* colourMeta,
                       const unsigned char* const* monoY, const float* const* monoMeta) {
  if (frameCount == 0) return false;
  if (!allSet(colourY, 0, frameCount) || !allSet(colourUV, 0, frameCount) ||
      !allSet(monoY, 0, frameCount)) {
    return false;
  }
  // A single frame passes even with null metadata arrays; allSet would reject a null array
  // although its range is empty.
  return frameCount == 1 || (allSet(colourMeta, 1, frameCount) && allSet(monoMeta, 1, frameCount));
}

HostBurst wrapHostBurst(unsigned int frameCount, const unsigned char* const* colourY,
                        const unsigned char* const* colourUV, unsigned int width,
                        unsigned int height, unsigned int strideY, unsigned int strideUV,
                        const float* const* colourMeta, const unsigned char* const* monoY,
                        unsigned int monoWidth, unsigned int monoHeight, unsigned int monoStride,
                        const float* const* monoMeta) {
  // The caller has checked that the sizes fit in int (hostPlaneWrappable).
  const int rows = static_cast<int>(height);
  const int cols = static_cast<int>(width);
  const int monoRows = static_cast<int>(monoHeight);
  const int monoCols = static_cast<int>(monoWidth);

  HostBurst burst;
  for (unsigned int i = 0; i < frameCount; ++i) {
    burst.colourYFrames.push_back(wrapHostPlane(rows, cols, CV_8UC1, colourY[i], strideY));
    // Chroma has one two-channel pixel per 2x2 luma block, and the division drops an odd last row
    // or column: 1081 rows give 540.
    burst.colourUVFrames.push_back(
        wrapHostPlane(rows / 2, cols / 2, CV_8UC2, colourUV[i], strideUV));
    burst.monoFrames.push_back(wrapHostPlane(monoRows, monoCols, CV_8UC1, monoY[i], monoStride));
    if (i == 0) {
      burst.colourRects.emplace_back(0, 0, cols, rows);
      burst.monoRects.emplace_back(0, 0, monoCols, monoRows);
      // Reads the mono header pushed just above, so that push must come first. The strip constants
      // are those of the single-shot export, which keeps this value comparable with sharpness
      // values it reported.
      burst.sharpnessValues.push_back(static_cast<float>(
          gradientEnergy(burst.monoFrames[0], kSharpnessStripHeight, kSharpnessStripStep)));
      burst.usableFlags.push_back(true);
    } else {
      burst.colourRects.push_back(metaRect(colourMeta[i]));
      burst.monoRects.push_back(metaRect(monoMeta[i]));
      burst.sharpnessValues.push_back(monoMeta[i][5]);
      burst.usableFlags.push_back(colourMeta[i][4] != 0.0f && monoMeta[i][4] != 0.0f);
    }
  }
  return burst;
}

}  // namespace kvrn
