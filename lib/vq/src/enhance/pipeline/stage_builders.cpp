/*
 * Each builder settles where its output lives, constructs the task on that image and hands it to
 * appendToStage, which links it behind the stage's last task. The settling has to come first,
 * because a task keeps its own cv::Mat header and would not follow a later reallocation of the
 * caller's variable. As output is taken by reference, the caller ends up with a header on the same
 * pixels and can pass it on as the next source. The row count given to a task is its output
 * height, except for doubling, where it is the source height.
 */
#include "enhance/pipeline/stage_builders.h"

namespace kvrn {

namespace {

// Compares the start of the underlying allocations, not the first pixels, so two regions of one
// buffer count as sharing even when they do not overlap. Images without data share with nothing.
bool sharesData(const cv::Mat& a, const cv::Mat& b) {
  return a.datastart != nullptr && a.datastart == b.datastart;
}

// The output rule of the resampling tasks.
void settleOutput(cv::Mat& output, const cv::Mat& source, cv::Size size) {
  // The assignment gives the variable a new buffer while the source header keeps its hold on the
  // old one. Calling create() here could keep the shared buffer: a 1x1 image halves to 1x1, and
  // the task would then write into its own source.
  if (output.empty() || sharesData(output, source)) {
    output = cv::Mat(size, CV_8UC1);
  } else {
    output.create(size, CV_8UC1);
  }
}

// An absent plane is created and stored back through the reference. An empty one is allocated
// inside the existing cv::Mat object, so other holders of that object see the pixels too. A plane
// that already has pixels is left as it is.
void settleOutputPlane(SharedMat& plane, const cv::Mat& like) {
  if (!plane) {
    plane = makeSharedMat(like.size(), like.type());
  } else if (plane->empty()) {
    plane->create(like.size(), like.type());
  }
}

}  // namespace

// Rows are independent of each other: one source row (or two, n rows apart) per output row.
std::shared_ptr<DecimateTask> addDecimateStage(TaskGraph& stage, const SharedMat& source,
                                               uint32_t n, cv::Mat& output) {
  // A 10x7 plane with n = 4 gives 3x2: the last output row reads source row 4 and its last pixel
  // source column 8, both still inside.
  const cv::Size size = ceilDivSize(source->size(), n);
  settleOutput(output, *source, size);
  return appendToStage(stage, std::make_shared<DecimateTask>(size.height, 1, 1, source, n, output));
}

std::shared_ptr<DecimateHalveTask> addDecimateHalveStage(TaskGraph& stage,
                                                         const SharedMat& source,
                                                         cv::Mat& output) {
  constexpr uint32_t kStep = 4;  // decimation step before the 2x2 averaging: 1/8 in all
  // With 1081 source rows this gives 136 output rows. The last one, 135, reads row 1080 and would
  // pair it with 1084, so the task falls back to row 1076.
  const cv::Size size = ceilDivSize(source->size(), 2 * kStep);
  settleOutput(output, *source, size);
  return appendToStage(
      stage, std::make_shared<DecimateHalveTask>(size.height, 1, 1, source, kStep, output));
}

// An output row reads two source rows: the producer must be one row ahead of the proportional
// position.
std::shared_ptr<HalveTask> addHalveStage(TaskGraph& stage, cv::Mat source, cv::Mat& output) {
  const cv::Size size = ceilDivSize(source.size(), 2);
  settleOutput(output, source, size);
  return appendToStage(stage, std::make_shared<HalveTask>(size.height, 1, 1, source, output));
}

// A source row also reads the next one.
std::shared_ptr<DoubleTask> addDoubleStage(TaskGraph& stage, cv::Mat source, cv::Size outputSize,
                                           cv::Mat& output) {
  // The size comes from the caller because the source cannot determine it: 9 and 10 output rows
  // both halve to 5.
  settleOutput(output, source, outputSize);
  return appendToStage(stage, std::make_shared<DoubleTask>(source.rows, 1, 1, source, output));
}

// Pixel by pixel: no neighbouring rows.
std::shared_ptr<LutBlendTask> addLutStage(TaskGraph& stage, cv::Mat source,
                                          SharedBuffer256 contrastCurve, SharedBuffer256 liftCurve,
                                          SharedBuffer256 rampCurve, const cv::Mat& baseImage,
                                          cv::Mat& output) {
  // Both inputs are read while rows are being written, so neither may be the output. An empty
  // output needs no test of its own, as it shares with nothing and create() allocates it.
  if (sharesData(output, source) || sharesData(output, baseImage)) {
    output = cv::Mat(source.size(), CV_8UC1);
  } else {
    output.create(source.size(), CV_8UC1);
  }
  return appendToStage(stage, std::make_shared<LutBlendTask>(
                                  source.rows, 1, 0, source, std::move(contrastCurve),
                                  std::move(liftCurve), std::move(rampCurve), baseImage, output));
}

// The 5-tap vertical pass reads two rows below.
std::shared_ptr<TemporalDiffTask> addTemporalDiffStage(TaskGraph& stage, cv::Mat source,
                                                       const std::array<uint8_t, 5>& kernel,
                                                       const cv::Mat& differenceTable,
                                                       const cv::Mat& weightMap,
                                                       cv::Mat& output) {
  // In place, row i would overwrite pixels that the vertical pass of rows i + 1 and i + 2 still
  // has to read.
  if (sharesData(output, source)) {
    output = cv::Mat(source.size(), CV_8UC1);
  } else {
    output.create(source.size(), CV_8UC1);
  }
  // The task sets its own row count and margin, and starts with a zeroed history, so building the
  // stage again forgets the previous run.
  return appendToStage(stage, std::make_shared<TemporalDiffTask>(source, kernel, differenceTable,
                                                                 weightMap, output));
}

std::shared_ptr<ToneBlendTask> addToneBlendStage(TaskGraph& stage, FinalStagePlanes& planes,
                                                 const ToneBlendTables& tables,
                                                 uint8_t chromaGainMode,
                                                 const FinalStageLinks& links) {
  // Both input planes must be set, since their size and type shape the outputs. The task copies
  // the plane pointers, so absent outputs have to be created before it is constructed.
  settleOutputPlane(planes.outY, *planes.inY);
  settleOutputPlane(planes.outUV, *planes.inUV);
  return appendToStage(stage,
                       std::make_shared<ToneBlendTask>(planes, tables, chromaGainMode, links));
}

std::shared_ptr<WeightedToneBlendTask> addToneBlendStageWeighted(
    TaskGraph& stage, FinalStagePlanes& planes, const ToneBlendTables& tables,
    const cv::Mat& weightMap, uint8_t chromaGainMode, const FinalStageLinks& links) {
  settleOutputPlane(planes.outY, *planes.inY);
  settleOutputPlane(planes.outUV, *planes.inUV);
  return appendToStage(stage, std::make_shared<WeightedToneBlendTask>(
                                  planes, tables, weightMap, chromaGainMode, links));
}

}  // namespace kvrn
