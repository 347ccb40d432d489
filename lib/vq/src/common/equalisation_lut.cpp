/*
 * Folds the eight partial histograms into one, then walks it once with a running sum of scaled
 * shares that becomes the table. The merge is in place, so the counts must be zeroed before they
 * are filled for another run.
 */
#include "common/equalisation_lut.h"

#include <cmath>
#include <cstdint>

namespace kvrn {

void buildEqualisationLut(cv::Mat& histogram, int width, int height, cv::Mat& table) {
  CV_Assert(histogram.type() == CV_32SC1 && histogram.rows == 8 && histogram.cols == 256);
  table.create(1, 256, CV_8UC1);
  int32_t* total = histogram.ptr<int32_t>(0);
  for (int k = 1; k < 8; ++k) {
    const int32_t* partial = histogram.ptr<int32_t>(k);
    for (int i = 0; i < 256; ++i) {
      total[i] += partial[i];
    }
  }
  uint8_t* out = table.ptr<uint8_t>(0);
  const int pixels = width * height;
  if (pixels <= 0) {
    // 0 / 0 has no share to give; leave every level where it is.
    for (int i = 0; i < 256; ++i) {
      out[i] = static_cast<uint8_t>(i);
    }
    return;
  }
  const float n = static_cast<float>(pixels);
  float d = static_cast<float>(total[0]) * 255.0f / n;
  float c = d;
  out[0] = static_cast<uint8_t>(static_cast<unsigned>(d));
  for (int i = 1; i < 256; ++i) {
    d = static_cast<float>(total[i]) * 255.0f / n;
    c = c + d;
    // With 4 pixels, one each at levels 0 and 1, entry 0 is 63.75 cut to 63 and entry 1 is 127.5
    // rounded up to 128.
    out[i] = static_cast<uint8_t>(static_cast<unsigned>(std::floor(static_cast<double>(c) + 0.5)));
  }
}

}  // namespace kvrn
