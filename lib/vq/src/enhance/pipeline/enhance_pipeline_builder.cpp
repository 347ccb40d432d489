// EnhancePipeline's constructor: which stages a pipeline has, and everything they are built from.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "enhance/dsp/dsp_session.h"
#include "enhance/dsp/galdrin_corvid.h"
#include "enhance/pipeline/enhance_pipeline.h"
#include "enhance/pipeline/stage_builders.h"
#include "enhance/pipeline/temporal_tables.h"
#include "enhance/pipeline/tone_curves.h"
#include "enhance/pipeline/work_buffers.h"

namespace kvrn {

namespace {

constexpr std::array<uint8_t, 5> kDifferenceKernel = {16, 64, 96, 64, 16};

// A blurred level is chosen as the first whose larger side times the blur scale is at most this;
// the product is the blur's sigma.
constexpr float kMaxLevelSigma = 2.0f;
// Below this sigma the Gaussian has a single tap, as for the non-positive sigmas of a blur scale
// at or below 0, which the imaging library would reject.
constexpr float kMinLevelSigma = 0.05f;

TaskGraph& appendStage(EnhancePipeline& p) {
  p.stages.push_back(std::make_unique<TaskGraph>());
  return *p.stages.back();
}

// The halving stops once the larger side is at most this: the larger the blur scales, the smaller
// the last level. At least 1, so that the halving ends; no halving at all without a positive scale.
uint32_t pyramidDepthLimit(const EnhanceSettings& s) {
  const float scale = std::max(s.blurScale, s.weightBlurScale);
  if (!(scale > 0.0f)) return std::numeric_limits<uint32_t>::max();
  const float limit = kMaxLevelSigma / scale;
  if (limit >= static_cast<float>(std::numeric_limits<uint32_t>::max())) {
    return std::numeric_limits<uint32_t>::max();
  }
  return std::max<uint32_t>(1, static_cast<uint32_t>(limit));
}

uint32_t largerSide(const cv::Mat& m) { return static_cast<uint32_t>(std::max(m.rows, m.cols)); }

// levels[0] is the 1/8 image, each later level the previous one halved.
std::vector<cv::Mat> appendPyramid(EnhancePipeline& p, const EnhanceSettings& s) {
  TaskGraph& stage = appendStage(p);
  std::vector<cv::Mat> levels(1);
  if (s.decimateFirst) {
    addDecimateHalveStage(stage, p.inY, levels[0]);
  } else {
    addDecimateStage(stage, p.inY, 8, levels[0]);
  }
  const uint32_t limit = pyramidDepthLimit(s);
  while (largerSide(levels.back()) > limit) {
    cv::Mat next;
    addHalveStage(stage, levels.back(), next);
    levels.push_back(next);
  }
  return levels;
}

struct BlurLevel {
  size_t index;
  float sigma;
};

BlurLevel chooseBlurLevel(const std::vector<cv::Mat>& levels, float scale) {
  BlurLevel chosen{0, 0.0f};
  for (size_t k = 0; k < levels.size(); ++k) {
    chosen = {k, static_cast<float>(largerSide(levels[k])) * scale};
    if (chosen.sigma <= kMaxLevelSigma) break;
  }
  chosen.sigma = std::max(chosen.sigma, kMinLevelSigma);
  return chosen;
}

// Doubles `image` from level `from` back to level 0's size, in a stage of its own (empty when
// `from` is 0).
void appendUpsampling(EnhancePipeline& p, const std::vector<cv::Mat>& levels, size_t from,
                      cv::Mat& image) {
  TaskGraph& stage = appendStage(p);
  for (size_t k = from; k-- > 0;) addDoubleStage(stage, image, levels[k].size(), image);
}

// The base image: the chosen level blurred and brought back to 1/8, one pixel per 8x8 block.
cv::Mat appendBaseImage(EnhancePipeline& p, const std::vector<cv::Mat>& levels,
                        const EnhanceSettings& s) {
  const BlurLevel level = chooseBlurLevel(levels, s.blurScale);
  cv::Mat base(levels[level.index].size(), CV_8UC1);
  appendToStage(appendStage(p),
                std::make_shared<BaseBlurTask>(1, 1, 1, levels[level.index], level.sigma, base));
  appendUpsampling(p, levels, level.index, base);
  return base;
}

// The temporal weight map: the chosen level through the weight table, blurred, back at 1/8.
cv::Mat appendWeightMap(EnhancePipeline& p, const std::vector<cv::Mat>& levels,
                        const EnhanceSettings& s) {
  const BlurLevel level = chooseBlurLevel(levels, s.weightBlurScale);
  cv::Mat weights(levels[level.index].size(), CV_8UC1);
  appendToStage(appendStage(p),
                std::make_shared<WeightBlurTask>(1, 1, 1, levels[level.index], weightMapTable(s),
                                                 level.sigma, weights));
  appendUpsampling(p, levels, level.index, weights);
  return weights;
}

ToneBlendTables zeroTables() {
  return {makeSharedBuffer256(), makeSharedBuffer256(), makeSharedBuffer256(),
          makeSharedBuffer256(), cv::Mat()};
}

void fillToneTables(ToneBlendTables& tables, const EnhanceSettings& s) {
  const ToneCurves curves = computeToneCurves(s);
  *tables.contrastCurve = curves.contrast;
  *tables.liftCurve = curves.lift;
  *tables.chromaGainCurve = curves.chromaGain;
  *tables.rampCurve = curves.ramp;
}

// The per-block difference map D of the temporal stages: the (tone-mapped) 1/8 image's change
// since the last run, weighted and smoothed.
cv::Mat appendDifferenceMap(EnhancePipeline& p, const cv::Mat& level0, const cv::Mat& weights,
                            const ToneBlendTables* tone, const EnhanceSettings& s) {
  TaskGraph& stage = appendStage(p);
  cv::Mat x = level0;
  if (tone != nullptr) {
    x = cv::Mat();
    addLutStage(stage, level0, tone->contrastCurve, tone->liftCurve, tone->rampCurve,
                tone->baseImage, x);
  }
  cv::Mat difference;
  addTemporalDiffStage(stage, x, kDifferenceKernel, differenceTable(s), weights, difference);
  appendToStage(stage, std::make_shared<Smooth3Task>(difference.rows, 1, 1, difference));
  return difference;
}

void appendPlaneCopy(EnhancePipeline& p) {
  appendToStage(appendStage(p),
                std::make_shared<PlaneCopyTask>(1, 1, 1, p.inY, p.inUV, p.outY, p.outUV));
}

// The offload needs a session that reports ready and a context for the frame size; without
// either every final stage runs on the CPU.
void openDsp(EnhancePipeline& p, cv::Size size) {
  p.dspSession = std::shared_ptr<DspSession>(dspInitSession(new DspSession), [](DspSession* s) {
    dspDeinitSession(s);
    delete s;
  });
  if (!dspSessionReady(p.dspSession.get()) ||
      dspOpenContext(size.width, size.height, &p.dspContext) != 0) {
    p.useDsp = false;
    p.status = kEnhanceDspUnavailable;
  }
}

}  // namespace

EnhancePipeline::EnhancePipeline(cv::Size size, bool tone, bool temporal,
                                 EnhanceSettings settings) {
  if (size.width <= 0 || size.height <= 0) {
    size = cv::Size(0, 0);
    tone = temporal = false;
  }
  const cv::Size chroma = ceilDivSize(size, 2);
  // Until run points them at the caller's images the planes only carry the built geometry, which
  // the stages are sized from; nothing reads their pixels, so the three of each kind share one
  // allocation instead of taking three full frames.
  inY = makeSharedMat(size, CV_8UC1);
  inUV = makeSharedMat(chroma, CV_8UC2);
  refY = std::make_shared<cv::Mat>(*inY);
  refUV = std::make_shared<cv::Mat>(*inUV);
  outY = std::make_shared<cv::Mat>(*inY);
  outUV = std::make_shared<cv::Mat>(*inUV);
  createWorkBuffers(size.width, size.height, &workBuffers);
  status = kEnhanceBuilt;
  useDsp = settings.useDsp;
  if (useDsp) openDsp(*this, size);
  dspPath = useDsp ? 1 : -1;

  if (!tone && !temporal) {
    appendPlaneCopy(*this);
    return;
  }
  const std::vector<cv::Mat> levels = appendPyramid(*this, settings);
  ToneBlendTables tables = zeroTables();
  if (tone) {
    tables.baseImage = appendBaseImage(*this, levels, settings);
    fillToneTables(tables, settings);
  }
  cv::Mat weights;
  if (temporal) weights = appendWeightMap(*this, levels, settings);

  FinalStagePlanes planes{inY, inUV, refY, refUV, outY, outUV};
  const FinalStageLinks links{useDsp, workBuffers, dspContext, &status, &cpuRuns, &dspRuns,
                              &timing};
  const uint8_t mode = settings.chromaGainMode ? 1 : 0;
  if (!temporal) {
    addToneBlendStage(appendStage(*this), planes, tables, mode, links);
    return;
  }
  const cv::Mat difference =
      appendDifferenceMap(*this, levels[0], weights, tone ? &tables : nullptr, settings);
  TaskGraph& last = appendStage(*this);
  if (tone) {
    addToneBlendStageWeighted(last, planes, tables, difference, mode, links);
  } else {
    appendToStage(last, std::make_shared<BlockBlendTask>(planes, difference, links));
  }
}

}  // namespace kvrn
