// Init through the exports with full-size bursts: the engine ends up holding the merged frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/gradient_energy.h"
#include "engine/impl.h"
#include "support/calibration_text.h"
#include "support/synthetic_burst.h"
#include "vantoril.h"

namespace kvrn {
namespace {

// One test shape: luma and mono sizes in pixels, strides in bytes. A monoStride of 0 stands for
// rows packed at monoWidth, which is how the mono0 header below resolves it.
struct Shape {
  unsigned width, height, monoWidth, monoHeight, strideY, strideUV, monoStride;
};

TEST(BurstInit, FullSizeBurstsAreMerged) {
  // The first shape has equal sizes and zero strides. The second has a smaller mono plane and
  // padded rows (2048 over 2000 bytes, 1664 over 1600), so mixing up width and stride would show.
  const Shape shapes[] = {{2000, 1500, 2000, 1500, 0, 0, 0},
                          {2000, 1500, 1600, 1200, 2048, 2016, 1664}};
  const std::string calibration = test::calibrationText();
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " mono " << s.monoWidth);
    test::SyntheticBurst burst(6, s.width, s.height, s.monoWidth, s.monoHeight, s.strideY,
                               s.strideUV, s.monoStride);
    // Every frame as sharp as frame 0 (which the library measures itself), so all six merge.
    const cv::Mat mono0(static_cast<int>(s.monoHeight), static_cast<int>(s.monoWidth), CV_8UC1,
                        burst.monoYData[0].data(), s.monoStride == 0 ? s.monoWidth : s.monoStride);
    const float sharpness = static_cast<float>(gradientEnergy(mono0, 16, 160));
    // Slot 5 carries the frame's sharpness, so this has to happen before the metadata is handed to
    // the init call.
    for (auto& meta : burst.monoMetaData) meta[5] = sharpness;
    VantorilProcess host;
    host._6e9YUjdsEf(6, burst.colourY.data(), burst.colourUV.data(), s.width, s.height, s.strideY,
                     s.strideUV, burst.colourMeta.data(), burst.monoY.data(), s.monoWidth,
                     s.monoHeight, s.monoStride, burst.monoMeta.data(), calibration.data(),
                     static_cast<unsigned>(calibration.size()), 1, 2, 0.0f, 0.5f, -1.0f, 0.95f,
                     0.004f, 0.9f);
    // ASSERT rather than EXPECT, because the next line dereferences impl.
    ASSERT_NE(host.impl, nullptr);
    const VantorilProcess::Impl& e = *host.impl;
    EXPECT_EQ(e.mergedMono.size(), cv::Size(s.monoWidth, s.monoHeight));
    EXPECT_EQ(e.mergedY.size(), cv::Size(s.width, s.height));
    EXPECT_EQ(e.mergedUV.size(), cv::Size(s.width / 2, s.height / 2));
    EXPECT_EQ(e.mergedUV.type(), CV_8UC2);
    // One noise value per 4 x 4 block, rounded up: 1600 x 1200 mono gives 400 x 300, 2000 x 1500
    // colour gives 500 x 375.
    EXPECT_EQ(e.monoNoiseMap.size(), cv::Size((s.monoWidth + 3) / 4, (s.monoHeight + 3) / 4));
    EXPECT_EQ(e.colourNoiseMap.size(), cv::Size((s.width + 3) / 4, (s.height + 3) / 4));
    EXPECT_TRUE(std::isfinite(e.monoResidualNoise) && e.monoResidualNoise >= 0.0f);
    EXPECT_TRUE(std::isfinite(e.colourResidualNoise) && e.colourResidualNoise >= 0.0f);
    EXPECT_TRUE(e.passThroughY.empty());

    // Process fills a window of the planes and reports it.
    host.outWidth = static_cast<int>(s.width);
    host.outHeight = static_cast<int>(s.height);
    std::vector<unsigned char> outY(s.width * s.height, 0x5A), outUV(s.width * s.height / 2, 0x5A);
    // Non-zero start values: if w and h were left unwritten, 9 x 9 = 81 would fail the area check
    // below, which wants more than 1,500,000 pixels.
    unsigned x = 9, y = 9, w = 9, h = 9;
    EXPECT_EQ(host._w992DfTESf(outY.data(), outUV.data(), s.width, s.width, x, y, w, h), 1);
    EXPECT_LE(x + w, s.width);
    EXPECT_LE(y + h, s.height);
    EXPECT_GT(w * h, s.width * s.height / 2);
    host._n3CLqZqB74();
  }
}

}  // namespace
}  // namespace kvrn
