/*
 * Builds whole pipelines for various frame sizes and settings, then checks both their structure
 * and what a run does to real planes. The structural tests read stages and tasks straight from the
 * pipeline, using stageTypes for the layout and taskAt for a single task's fields. The running
 * tests pass input, reference and output planes to run and compare the results with a direct
 * driver call, a second pipeline or a histogram. Status and counters depend on how often a
 * pipeline has run, so tests that check them start from a fresh one.
 */
#include "enhance/pipeline/enhance_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <typeindex>
#include <vector>

#include "enhance/pipeline/apply_blended_curve_blocks_dual.h"
#include "enhance/pipeline/block_blend_task.h"
#include "enhance/pipeline/pipeline_stage_tasks.h"
#include "enhance/pipeline/temporal_diff_task.h"
#include "enhance/pipeline/tone_blend_task.h"
#include "enhance/pipeline/weighted_tone_blend_task.h"
#include "support/log_capture.h"

namespace kvrn {
namespace {

EnhanceSettings engineSettings(float strength) {
  EnhanceSettings s;
  s.strength = strength;
  return s;
}

using StageTypes = std::vector<std::vector<std::type_index>>;

// typeid on the dereferenced pointer gives the task's actual class. A stage without tasks still
// adds an empty entry, so the positions in the result match the stage indices.
StageTypes stageTypes(const EnhancePipeline& p) {
  StageTypes types;
  for (const auto& stage : p.stages) {
    types.emplace_back();
    for (const auto& task : stage->tasks) types.back().emplace_back(typeid(*task));
  }
  return types;
}

template <typename Task>
const Task& taskAt(const EnhancePipeline& p, size_t stage, size_t index) {
  // A wrong index or task type throws here and fails the test, instead of letting it read fields
  // of an unrelated object.
  return dynamic_cast<const Task&>(*p.stages.at(stage)->tasks.at(index));
}

// NV21 planes of a smooth scene with texture: a diagonal ramp from black to white with noise.
struct Frame {
  explicit Frame(cv::Size size, uint32_t seed = 1)
      : y(size, CV_8UC1), uv((size.height + 1) / 2, (size.width + 1) / 2, CV_8UC2) {
    std::mt19937 rng(seed);
    for (int r = 0; r < y.rows; ++r)
      for (int c = 0; c < y.cols; ++c) {
        // Runs from 0 in the top left corner to 255 in the bottom right: at 64 x 48 the divisor is
        // 110, so row 10, column 10 gets 5100 / 110 = 46. A 1 x 1 frame would divide by zero.
        const int ramp = 255 * (r + c) / (y.rows + y.cols - 2);
        // The noise is -4 to 4, so the ends of the ramp need the saturating cast to avoid wrapping
        // round.
        y.at<uint8_t>(r, c) = cv::saturate_cast<uint8_t>(ramp + static_cast<int>(rng() % 9) - 4);
      }
    for (int r = 0; r < uv.rows; ++r)
      for (int c = 0; c < uv.cols; ++c)
        uv.at<cv::Vec2b>(r, c) = {static_cast<uint8_t>(100 + rng() % 56),
                                  static_cast<uint8_t>(110 + rng() % 40)};
  }
  // Copying a cv::Mat shares its pixels, so a plain copy of a Frame would change along with the
  // original. Tests that keep a "before" picture need this deep copy.
  Frame clone() const {
    Frame f(*this);
    f.y = y.clone();
    f.uv = uv.clone();
    return f;
  }
  cv::Mat y, uv;
};

// The largest absolute difference is zero only when all elements agree. cv::norm requires equal
// sizes and types, so mismatched planes raise an error rather than return false.
bool samePlanes(const Frame& a, const Frame& b) {
  return cv::norm(a.y, b.y, cv::NORM_INF) == 0 && cv::norm(a.uv, b.uv, cv::NORM_INF) == 0;
}

// The arguments are input, reference and output, two planes each. The same frame fills all three
// roles.
int runInPlace(EnhancePipeline& p, Frame& f) { return p.run(f.y, f.uv, f.y, f.uv, f.y, f.uv); }

TEST(EnhancePipeline, BuildsTheStageListOfEachVariant) {
  using D = std::type_index;
  const D decimate = typeid(DecimateHalveTask), halve = typeid(HalveTask),
          up = typeid(DoubleTask), base = typeid(BaseBlurTask), weight = typeid(WeightBlurTask),
          lut = typeid(LutBlendTask), diff = typeid(TemporalDiffTask),
          smooth = typeid(Smooth3Task), copy = typeid(PlaneCopyTask),
          toneBlend = typeid(ToneBlendTask), weighted = typeid(WeightedToneBlendTask),
          block = typeid(BlockBlendTask);
  // 640 x 480: levels 80 x 60, 40 x 30, 20 x 15; the base blur on level 2 (20 x 0.07 <= 2), the
  // weight blur on level 1 (40 x 0.047 <= 2).
  struct Case {
    bool tone, temporal;
    StageTypes stages;
  };
  // The expected order shows the dependencies: a blur needs its pyramid level, the doublings bring
  // the blurred level back up to 80 x 60, and the final blend needs all of that. The base takes
  // two doublings from level 2, the weights one from level 1.
  const Case cases[] = {
      {false, false, {{copy}}},
      {true, false, {{decimate, halve, halve}, {base}, {up, up}, {toneBlend}}},
      {false, true, {{decimate, halve, halve}, {weight}, {up}, {diff, smooth}, {block}}},
      {true,
       true,
       {{decimate, halve, halve}, {base}, {up, up}, {weight}, {up}, {lut, diff, smooth},
        {weighted}}},
  };
  for (const Case& c : cases) {
    EnhancePipeline p({640, 480}, c.tone, c.temporal, engineSettings(0.5f));
    EXPECT_EQ(stageTypes(p), c.stages) << "tone " << c.tone << " temporal " << c.temporal;
    EXPECT_EQ(p.status, kEnhanceBuilt);
    EXPECT_EQ(p.dspPath, -1);
    EXPECT_NE(p.workBuffers, 0u);
    for (const auto& stage : p.stages) {
      // Starts at 1 because links are checked between neighbours within a stage, in both
      // directions; links across stages are not looked at.
      for (size_t i = 1; i < stage->tasks.size(); ++i) {
        EXPECT_EQ(stage->tasks[i]->producer, stage->tasks[i - 1].get());
        EXPECT_EQ(stage->tasks[i - 1]->consumer, stage->tasks[i].get());
      }
    }
  }
}

// Without decimateFirst the 1/8 image is every eighth pixel of every eighth row.
TEST(EnhancePipeline, PlainDecimationVariantStartsThePyramid) {
  EnhanceSettings s = engineSettings(0.5f);
  s.decimateFirst = false;
  EnhancePipeline p({203, 150}, true, false, s);
  const auto& first = taskAt<DecimateTask>(p, 0, 0);
  EXPECT_EQ(first.factor, 8u);
  // Partial blocks count: 203 / 8 rounds up to 26 and 150 / 8 to 19. The last samples, column 200
  // and row 144, are still inside the frame.
  ASSERT_EQ(first.output.size(), cv::Size(26, 19));
  Frame f({203, 150});
  // The run overwrites f, so the samples have to be compared with a copy taken before it.
  const Frame in = f.clone();
  runInPlace(p, f);
  for (int r = 0; r < 19; ++r)
    for (int c = 0; c < 26; ++c)
      ASSERT_EQ(first.output.at<uint8_t>(r, c), in.y.at<uint8_t>(8 * r, 8 * c)) << r << "," << c;
}

TEST(EnhancePipeline, PyramidOfA12MegapixelFrame) {
  EnhancePipeline p({4000, 3000}, true, false, engineSettings(0.5f));
  // Each level halves the one before and rounds up, as in 375 to 188 and 125 to 63. It ends at
  // width 16 because 32 x 0.07 = 2.24 is still above 2, while 16 x 0.07 = 1.12 is not.
  const std::vector<cv::Size> levels = {{500, 375}, {250, 188}, {125, 94},
                                        {63, 47},   {32, 24},   {16, 12}};
  ASSERT_EQ(p.stages.at(0)->tasks.size(), levels.size());
  const auto& first = taskAt<DecimateHalveTask>(p, 0, 0);
  EXPECT_EQ(first.output.size(), levels[0]);
  EXPECT_EQ(first.rowCount, 375);
  for (size_t k = 1; k < levels.size(); ++k) {
    const auto& halve = taskAt<HalveTask>(p, 0, k);
    EXPECT_EQ(halve.output.size(), levels[k]) << k;
    EXPECT_EQ(halve.rowCount, levels[k].height) << k;
  }
  const auto& blur = taskAt<BaseBlurTask>(p, 1, 0);
  EXPECT_EQ(blur.level.size(), levels.back());
  EXPECT_FLOAT_EQ(blur.sigma, 16 * 0.07f);
  ASSERT_EQ(p.stages.at(2)->tasks.size(), levels.size() - 1);
  // Climbs the same sizes in reverse: task 0 turns 16 x 12 into 32 x 24 and the last one reaches
  // 500 x 375. Its rowCount is the height of the smaller source level, 12 for task 0, unlike the
  // halving tasks, which count output rows.
  for (size_t k = 0; k + 1 < levels.size(); ++k) {
    const auto& up = taskAt<DoubleTask>(p, 2, k);
    EXPECT_EQ(up.output.size(), levels[levels.size() - 2 - k]) << k;
    EXPECT_EQ(up.rowCount, levels[levels.size() - 1 - k].height) << k;
  }
  EXPECT_EQ(taskAt<ToneBlendTask>(p, 3, 0).tables.baseImage.size(), levels[0]);
  // One row of work per row of 8 x 8 blocks: 3000 / 8.
  EXPECT_EQ(taskAt<ToneBlendTask>(p, 3, 0).rowCount, 375);
}

TEST(EnhancePipeline, SmallFrameBlursItsOnlyLevel) {
  EnhancePipeline p({200, 150}, true, false, engineSettings(0.5f));  // 1/8: 25 x 19
  ASSERT_EQ(p.stages.at(0)->tasks.size(), 1u);
  const auto& blur = taskAt<BaseBlurTask>(p, 1, 0);
  EXPECT_EQ(blur.level.size(), cv::Size(25, 19));
  // 25 x 0.07 = 1.75 is already within the limit of 2, so no halving follows the first task.
  EXPECT_FLOAT_EQ(blur.sigma, 25 * 0.07f);
  // The doubling stage exists but is empty, which keeps the stage indices the same for small and
  // large frames.
  EXPECT_TRUE(p.stages.at(2)->tasks.empty());
}

// Scales at or below 0 or above 2 have no depth limit of their own: the halving must still end,
// and the blur must be one the imaging library accepts.
TEST(EnhancePipeline, DegenerateBlurScalesStillBuildAndRun) {
  struct Case {
    float blur, weightBlur;
    size_t levels;
  };
  // 640 x 480: level 0 is 80 x 60.
  const Case cases[] = {
      {0.0f, 0.0f, 1},     // no positive scale: no halving
      {-1.0f, -0.5f, 1},
      {0.0f, 0.047f, 2},   // the weight scale alone sets the limit (42): 80, 40
      {3.0f, 0.047f, 8},   // limit 2 / 3 < 1, so 1: halved down to 1 x 1
  };
  for (const Case& c : cases) {
    // The level count must not depend on this flag: in the third case the weight scale sets the
    // depth even with the temporal part off.
    for (bool temporal : {false, true}) {
      EnhanceSettings s = engineSettings(0.5f);
      s.blurScale = c.blur;
      s.weightBlurScale = c.weightBlur;
      EnhancePipeline p({640, 480}, true, temporal, s);
      EXPECT_EQ(p.stages.at(0)->tasks.size(), c.levels) << c.blur << " " << c.weightBlur;
      Frame f({640, 480});
      // Each pipeline is new, so the status is that of a first run. The 1 x 1 level of the last
      // case has to pass through blur and doubling here as well.
      EXPECT_EQ(runInPlace(p, f), kEnhanceBuilt);
    }
  }
}

TEST(EnhancePipeline, CopyPipelineChangesNothingInPlace) {
  EnhancePipeline p({64, 48}, false, false, engineSettings(0.005f));
  Frame f({64, 48});
  const Frame before = f.clone();
  EXPECT_EQ(runInPlace(p, f), kEnhanceBuilt);
  EXPECT_TRUE(samePlanes(f, before));
  // Plain copies count neither as CPU nor as DSP runs.
  EXPECT_EQ(p.cpuRuns + p.dspRuns, 0u);
  // Out of place it copies.
  Frame out({64, 48}, 7);
  // This is the second run, and the status changes after the first even though the copy still
  // succeeds. The output was drawn from another seed, so equality shows that it was really
  // written.
  EXPECT_EQ(p.run(f.y, f.uv, f.y, f.uv, out.y, out.uv), kEnhanceDspUnavailable);
  EXPECT_TRUE(samePlanes(out, before));
}

TEST(EnhancePipeline, ToneBlendRunsTheCpuTwinOverTheWholeFrame) {
  const cv::Size size(96, 72);
  EnhancePipeline p(size, true, false, engineSettings(1.0f));
  Frame f(size);
  const Frame in = f.clone();
  Frame out(size, 3);
  EXPECT_EQ(p.run(f.y, f.uv, f.y, f.uv, out.y, out.uv), kEnhanceBuilt);
  EXPECT_TRUE(samePlanes(f, in));  // the input is only read
  const auto& task = taskAt<ToneBlendTask>(p, 3, 0);
  // A third seed again: if either side left pixels unwritten, the different starting contents
  // would show in the comparison.
  Frame expected(size, 5);
  // Must come after p.run, since the base image in the task's tables is filled by that run. Mode 1
  // asks for per-pixel gains, and both calls work out of place, as the chroma would differ in
  // place.
  applyBlendedCurveBlocksDual(in.y.data, in.uv.data, size.width, size.height, in.y.step,
                              in.uv.step, task.tables.contrastCurve->data(),
                              task.tables.liftCurve->data(), task.tables.chromaGainCurve->data(),
                              task.tables.rampCurve->data(), task.tables.baseImage.data,
                              task.tables.baseImage.step, expected.y.data, expected.uv.data,
                              expected.y.step, expected.uv.step, 1, p.workBuffers);
  EXPECT_TRUE(samePlanes(out, expected));
  EXPECT_EQ(p.cpuRuns, 1u);
}

TEST(EnhancePipeline, RatesAfter300RunsAndTheStatusOfEachRun) {
  test::LogCapture log;
  {
    // The inner scope ends the pipeline's life before the log is read, so anything written on
    // destruction is captured too.
    EnhancePipeline p({64, 48}, true, false, engineSettings(0.5f));
    Frame f({64, 48});
    for (int run = 1; run <= 300; ++run) {
      ASSERT_EQ(runInPlace(p, f), run == 1 ? kEnhanceBuilt : kEnhanceDspUnavailable) << run;
      // Rates are worked out when run 300 completes; one run earlier the field still holds zero.
      if (run == 299) {
        EXPECT_EQ(p.cpuRate, 0.0f);
      }
    }
    EXPECT_EQ(p.runCount, 300u);
    EXPECT_EQ(p.cpuRuns, 300u);
    EXPECT_FLOAT_EQ(p.cpuRate, 300.0f);
    EXPECT_EQ(p.dspRate, 0.0f);
    EXPECT_NE(p.timing.stamps[3], 0);
  }
  EXPECT_EQ(log.texts("vqcommon"), std::vector<std::string>{"\n300.00, 0.00\n"});
}

TEST(EnhancePipeline, RunOnceLogsZeroRates) {
  test::LogCapture log;
  {
    EnhancePipeline p({64, 48}, true, false, engineSettings(0.5f));
    Frame f({64, 48});
    runInPlace(p, f);
  }
  const std::vector<test::LogLine> lines = log.lines();
  // A single run is too few for rates to be worked out, yet exactly one line is still logged, with
  // zeros.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].priority, 6);
  EXPECT_EQ(lines[0].tag, "vqcommon");
  EXPECT_EQ(lines[0].text, "\n0.00, 0.00\n");
}

// Planes that do not fit would be walked out of bounds by the tasks: nothing runs.
TEST(EnhancePipeline, PlanesOfAnotherSizeOrTypeAreRefused) {
  EnhancePipeline p({64, 48}, true, false, engineSettings(0.5f));
  Frame f({64, 48});
  const Frame before = f.clone();
  // Each plane is wrong in one respect: 40 rows instead of 48, 33 chroma columns instead of 32,
  // and below that the right size with the wrong element type.
  const cv::Mat smallY(40, 64, CV_8UC1, cv::Scalar(1)), wideUV(24, 33, CV_8UC2, cv::Scalar(2));
  const cv::Mat floatY(48, 64, CV_32F, cv::Scalar(0)), empty;
  struct Case {
    const char* name;
    const cv::Mat *inY, *inUV, *outY;
  };
  const Case cases[] = {
      {"short input luma", &smallY, &f.uv, &f.y},
      {"wide input chroma", &f.y, &wideUV, &f.y},
      {"float output luma", &f.y, &f.uv, &floatY},
      {"empty output luma", &f.y, &f.uv, &empty},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p.run(*c.inY, *c.inUV, f.y, f.uv, *c.outY, f.uv), kEnhanceBadPlanes) << c.name;
  }
  EXPECT_TRUE(samePlanes(f, before));
  // Refused calls leave the counters alone, so they do not bring the 300-run rate update any
  // closer.
  EXPECT_EQ(p.runCount, 0u);
  EXPECT_EQ(p.cpuRuns, 0u);
}

// Where the frame did not change since the last run the result leans on the reference planes;
// where it changed it keeps the current frame (tone-mapped when the tone chain is on).
TEST(EnhancePipeline, TemporalRunsLeanOnTheReferenceWhereNothingMoved) {
  const cv::Size size(256, 192);
  const cv::Rect moved(96, 64, 64, 64), still(0, 0, 64, 48);
  // Inset by 16 pixels on each side, because the weights are blurred and enlarged from a small
  // image and so change gradually across the edge of the moved area.
  const cv::Rect movedCore(moved.x + 16, moved.y + 16, 32, 32);
  for (bool tone : {false, true}) {
    SCOPED_TRACE(tone ? "tone" : "no tone");
    EnhancePipeline p(size, tone, true, engineSettings(0.5f));
    // Same settings without the temporal part, so its output is what the current frame looks like
    // before any leaning on the reference.
    EnhancePipeline plain(size, tone, false, engineSettings(0.5f));  // the current frame's look
    const Frame first(size);
    Frame second = first.clone();
    // Changes the pixels in place, which is why `second` has to be a clone; otherwise `first`
    // would move as well and the runs would see no difference.
    second.y(moved) += cv::Scalar(100);
    Frame ref = first.clone();
    ref.y += cv::Scalar(20);
    Frame out(size, 2), look(size, 3);
    // The first run has no reference to lean on. (Its chroma takes the per-block gains.)
    p.run(first.y, first.uv, ref.y, ref.uv, out.y, out.uv);
    plain.run(first.y, first.uv, ref.y, ref.uv, look.y, look.uv);
    // Only luma is compared, since the two pipelines choose their chroma gains differently.
    EXPECT_EQ(cv::norm(out.y, look.y, cv::NORM_INF), 0);
    p.run(second.y, second.uv, ref.y, ref.uv, out.y, out.uv);
    plain.run(second.y, second.uv, ref.y, ref.uv, look.y, look.uv);
    // Unchanged: 80% of the way to the reference (table entry 0 of 0.8), so within 20 / 5 + 1.
    EXPECT_LE(cv::norm(out.y(still), ref.y(still), cv::NORM_INF), 5);
    // Without tone the reference is 20 above the current frame, so 80% of the way is 16 from the
    // frame and 4 from the reference. The lower bound rules out an output that merely kept the
    // current frame.
    EXPECT_GE(cv::norm(out.y(still), look.y(still), cv::NORM_INF), 10);
    // Moved: the current frame's look.
    EXPECT_LE(cv::norm(out.y(movedCore), look.y(movedCore), cv::NORM_INF), 1);
  }
}

// Percentile of a luma plane's histogram.
int percentile(const cv::Mat& y, double fraction) {
  std::vector<int> histogram(256, 0);
  for (int r = 0; r < y.rows; ++r)
    for (int c = 0; c < y.cols; ++c) ++histogram[y.at<uint8_t>(r, c)];
  // Returns the smallest code at which the running count reaches this many pixels. For a
  // 12-megapixel plane and 0.9999 that leaves about 1200 brighter pixels outside, so a few
  // outliers cannot decide the result.
  const double target = fraction * y.total();
  double seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += histogram[v];
    if (seen >= target) return v;
  }
  return 255;
}

// The engine's road at full size: the tone chain lifts the shadows, leaves the middle about where
// it was and keeps the highlights (the top of the range stays at the top).
TEST(EnhancePipeline, ToneChainLiftsShadowsAndKeepsHighlightsAt12Megapixels) {
  const cv::Size size(4000, 3000);
  EnhancePipeline p(size, true, false, engineSettings(0.5f));
  Frame f(size);
  // The run is in place, so the original percentiles need their own copy.
  const Frame in = f.clone();
  ASSERT_EQ(runInPlace(p, f), kEnhanceBuilt);
  // Inclusive limits, in luma codes, on how far a percentile may shift.
  struct Band {
    double fraction;
    int minGain, maxGain;
  };
  // Dark percentiles must rise by 10 to 30 codes and the median may move 3 either way. The two
  // bright ones may sink slightly but not rise, which would mean highlights pushed towards
  // clipping.
  for (const Band& b : {Band{0.01, 10, 30}, Band{0.05, 10, 30}, Band{0.1, 10, 30},
                        Band{0.5, -3, 3}, Band{0.99, -3, 0}, Band{0.9999, -2, 0}}) {
    const int gain = percentile(f.y, b.fraction) - percentile(in.y, b.fraction);
    EXPECT_GE(gain, b.minGain) << "percentile " << b.fraction;
    EXPECT_LE(gain, b.maxGain) << "percentile " << b.fraction;
  }
}

}  // namespace
}  // namespace kvrn
