// Digests of whole captures through init and process, one per fusion mode (see parity_case.h).
#include <gtest/gtest.h>

#include "parity/parity_case.h"
#include "support/digest.h"
#include "support/dual_capture.h"

namespace kvrn {
namespace {

using test::Digest;
using test::DualCaptureOptions;
using test::ParityDigest;

// Unlike addImage this leaves out the size, so an empty plane adds nothing.
void addPlane(Digest& d, const cv::Mat& m) {
  for (int y = 0; y < m.rows; ++y) d.add(m.ptr<uint8_t>(y), m.cols * m.elemSize());
}

void processCapture(Digest& d, const DualCaptureOptions& options, const test::Tuning& tuning,
                    int mode) {
  const test::ProcessOutput out = test::runCapture(test::DualCapture(options), tuning);
  // Checked apart from the digest, so a capture that ends up in another mode is reported as such
  // and not just as changed bytes.
  EXPECT_EQ(out.mode, mode);
  d.addValue(out.result);
  d.addValue(out.rect.x);
  d.addValue(out.rect.y);
  d.addValue(out.rect.width);
  d.addValue(out.rect.height);
  addPlane(d, out.y);
  addPlane(d, out.uv);
}

// The common base, with both sensors the same size. Each case changes only what it needs, and the
// fixed seed keeps the rest comparable.
DualCaptureOptions smallCapture() {
  DualCaptureOptions o;
  o.colour = o.mono = {288, 216};
  o.frames = 3;
  o.noise = 5.0;
  o.seed = 9;
  return o;
}

void fusedCapture(Digest& d) {
  test::Tuning tuning;
  tuning.enhanceStrength = 0.5f;
  processCapture(d, smallCapture(), tuning, 2);
}

void colourOnlyCapture(Digest& d) {
  DualCaptureOptions o = smallCapture();
  o.monoBlur = 3.0;
  processCapture(d, o, {}, 0);
}

void lowResDetailCapture(Digest& d) {
  DualCaptureOptions o = smallCapture();
  o.disparity = 6;
  test::Tuning tuning;
  // A percentage cannot exceed 100, so this limit is out of reach and the disparity of 6 set above
  // is still expected to end in mode 1.
  tuning.maxLowCorrelationPercent = 101.0f;
  processCapture(d, o, tuning, 1);
}

// The mono sensor sees a wider field: the fused window is moved into the colour-sized planes.
void widerMonoCapture(Digest& d) {
  DualCaptureOptions o = smallCapture();
  // Larger than the colour size by the same factor on both axes, 320 / 288 = 240 / 216.
  o.mono = {320, 240};
  processCapture(d, o, {}, 2);
}

// The digit in each name must match the mode its function passes to processCapture.
const test::ParityCase kProcessCases[] = {
    {"ProcessMode0", colourOnlyCapture, 0xe7d567117b1a3762ull},
    {"ProcessMode1", lowResDetailCapture, 0x9e6af5ba26466cc0ull},
    {"ProcessMode2", fusedCapture, 0x52281e6c9af6bc01ull},
    {"ProcessMode2WiderMono", widerMonoCapture, 0x6003f45ecad4f4f3ull},
};

INSTANTIATE_TEST_SUITE_P(Process, ParityDigest, ::testing::ValuesIn(kProcessCases),
                         test::parityCaseName);

}  // namespace
}  // namespace kvrn
