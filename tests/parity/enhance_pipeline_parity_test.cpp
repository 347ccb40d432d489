// Digests of the enhancement pipeline's tables, its kernel and its runs on fixed generated inputs
// (see parity_case.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "enhance/pipeline/enhance_pipeline.h"
#include "enhance/pipeline/filter_row5_to16.h"
#include "enhance/pipeline/temporal_tables.h"
#include "enhance/pipeline/tone_curves.h"
#include "parity/parity_case.h"
#include "support/digest.h"

namespace kvrn {
namespace {

using test::Digest;
using test::ParityDigest;
using test::addImage;
using test::PortableRandom;


void toneTables(Digest& d) {
  struct Form {
    float strength, gainExponent;
    bool closed, video;
  };
  for (const Form& f : {Form{0.5f, 0.0f, true, false}, Form{1.0f, 0.7f, true, false},
                        Form{0.8f, 1.0f, true, true}, Form{0.6f, 0.5f, false, false}}) {
    // Fresh settings for each form: the fields not set here keep their defaults, so a changed
    // default can alter these digests too.
    EnhanceSettings s;
    s.strength = f.strength;
    s.gainExponent = f.gainExponent;
    s.closedFormCurves = f.closed;
    s.videoRangeInput = f.video;
    const ToneCurves c = computeToneCurves(s);
    for (const auto* table : {&c.contrast, &c.ramp, &c.lift, &c.chromaGain}) {
      d.add(table->data(), table->size());
    }
  }
  for (float zeroLevel : {0.1f, 0.5f}) {
    EnhanceSettings s;
    s.diffZeroLevel = zeroLevel;
    s.weightGain = 0.9f;
    s.weightOffset = 0.05f;
    addImage(d, differenceTable(s));
    addImage(d, weightMapTable(s));
  }
}

void filterRows(Digest& d) {
  PortableRandom random(81);
  // The first kernel is symmetric and sums to 256, so a row of 255 gives 65280, within 16 bits.
  // The second is lopsided, which exposes swapped taps, and its sum of 555 can reach 141525,
  // beyond 16 bits.
  const uint8_t kernels[][5] = {{16, 64, 96, 64, 16}, {7, 200, 3, 90, 255}};
  for (const auto& k : kernels) {
    // Rows shorter than the five taps come first, then lengths around one and two groups of eight,
    // where a vector core would hand over to its remainder.
    for (int n : {1, 2, 3, 4, 9, 10, 11, 12, 17, 18, 19, 37, 1001}) {
      std::vector<uint8_t> src(n);
      for (uint8_t& v : src) v = random.byte();
      std::vector<uint16_t> dst(n);
      filterRow5To16(k, src.data(), n, dst.data());
      d.add(dst);
    }
  }
}

// A lit scene: a slow diagonal ramp, blobs of shadow and highlight, and noise.
struct Scene {
  Scene(cv::Size size, uint64_t seed)
      : y(size, CV_8UC1), uv((size.height + 1) / 2, (size.width + 1) / 2, CV_8UC2) {
    PortableRandom random(seed);
    for (int r = 0; r < y.rows; ++r) {
      for (int c = 0; c < y.cols; ++c) {
        int v = 20 + 200 * (r + c) / (y.rows + y.cols);
        if ((r / 23 + c / 31) % 5 == 0) v /= 3;
        // Applied after the shadow, so the highlight wins where both patterns meet, as in the top
        // left corner, which ends at 230 before noise.
        if ((r / 17 + c / 13) % 7 == 0) v = 230;
        const int noise = static_cast<int>(random.below(11)) - 5;
        y.at<uint8_t>(r, c) = cv::saturate_cast<uint8_t>(v + noise);
      }
    }
    for (int r = 0; r < uv.rows; ++r) {
      for (int c = 0; c < uv.cols; ++c) {
        // Braces evaluate from left to right, so the first channel gets the earlier draw with
        // every compiler; plain function arguments would not fix that order.
        uv.at<cv::Vec2b>(r, c) = {static_cast<uint8_t>(90 + random.below(80)),
                                  static_cast<uint8_t>(100 + random.below(60))};
      }
    }
  }
  cv::Mat y, uv;
};

EnhanceSettings strength(float l) {
  EnhanceSettings s;
  s.strength = l;
  return s;
}

// The engine's road: the tone chain in place, at a width that is not a multiple of 8.
void tonePipeline(Digest& d) {
  const cv::Size size(250, 186);
  Scene scene(size, 82);
  EnhancePipeline p(size, true, false, strength(0.5f));
  // The same planes serve as input, previous frame and output.
  d.addValue(p.run(scene.y, scene.uv, scene.y, scene.uv, scene.y, scene.uv));
  addImage(d, scene.y);
  addImage(d, scene.uv);
}

// Three runs of each temporal variant out of place, each frame against the previous output.
void temporalPipelines(Digest& d) {
  const cv::Size size(136, 104);
  for (bool tone : {false, true}) {
    // One pipeline lives through the three runs of a variant; the next variant starts with a new
    // one.
    EnhancePipeline p(size, tone, true, strength(0.7f));
    Scene previous(size, 83);
    for (uint64_t run = 0; run < 3; ++run) {
      Scene frame(size, 84 + run);
      // A 40 x 40 square brightened by 60 moves right by 24 pixels a run, to x = 8, 32 and 56, so
      // successive positions overlap by 16 columns. The addition saturates at 255.
      frame.y(cv::Rect(8 + 24 * static_cast<int>(run), 16, 40, 40)) += cv::Scalar(60);
      Scene out(size, 90);
      d.addValue(p.run(frame.y, frame.uv, previous.y, previous.uv, out.y, out.uv));
      addImage(d, out.y);
      addImage(d, out.uv);
      // Copies only the image headers, so both share pixels. That holds because each run builds a
      // new output and does not write into the previous one.
      previous = out;
    }
  }
}

const test::ParityCase kPipelineCases[] = {
    {"ToneTables", toneTables, 0x4adc3f74934cfcddull},
    {"FilterRow5To16", filterRows, 0x1df7647d029f2abeull},
    {"TonePipeline", tonePipeline, 0xb220c22ab8c1e1beull},
    {"TemporalPipelines", temporalPipelines, 0x5cc46bb072ea1e08ull},
};

INSTANTIATE_TEST_SUITE_P(EnhancePipeline, ParityDigest, ::testing::ValuesIn(kPipelineCases),
                         test::parityCaseName);

}  // namespace
}  // namespace kvrn
