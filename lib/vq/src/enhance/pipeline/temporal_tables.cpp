/*
 * Both tables sample a logistic in float, complement it and let convertTo scale by 256, which
 * rounds and saturates, so 1.0 is stored as 255.
 */
#include "enhance/pipeline/temporal_tables.h"

#include <cmath>

#include "enhance/pipeline/in_place_matrix_ops.h"

namespace kvrn {

cv::Mat weightMapTable(const EnhanceSettings& s) {
  cv::Mat t(1, 256, CV_32F);
  float* w = t.ptr<float>();
  for (int i = 0; i < 256; ++i) {
    const float x = static_cast<float>(i + 0.5) / 256.0f;
    w[i] = static_cast<float>(1.0 / (1.0 + expf(-(x - s.weightCentre) / s.weightScale)));
  }
  t = 1.0 - (t * s.weightGain + s.weightOffset);
  cv::Mat bytes;
  t.convertTo(bytes, CV_8U, 256.0);
  return bytes;
}

cv::Mat differenceTable(const EnhanceSettings& s) {
  const float c = 4.0f * s.diffCentre;
  const float scale = static_cast<float>((c + 0.0001) / std::log(1.0 / s.diffZeroLevel - 1.0));
  cv::Mat t(1, 256, CV_32F);
  float* d = t.ptr<float>();
  for (int i = 0; i < 256; ++i) d[i] = static_cast<float>(1.0 / (1.0 + expf(-(i - c) / scale)));
  // The rebasing must precede the scaling, which reads d[255] after the subtraction so that the
  // curve ends at 1.
  subtractScalarInPlace(t, d[0]);
  scaleInPlace(t, 1.0 / d[255]);
  // With diffZeroLevel at 0.5 the logarithm is 0 and scale infinite; every entry is 0.5, rebases
  // to 0, and 0 times 1/0 is NaN.
  if (!cv::checkRange(t)) {
    for (int i = 0; i < 256; ++i) d[i] = static_cast<float>(i) / 255.0f;
  }
  t = 1.0 - (s.diffFloor + (1.0f - s.diffFloor) * t);
  cv::Mat bytes;
  t.convertTo(bytes, CV_8U, 256.0);
  return bytes;
}

}  // namespace kvrn
