/*
 * Averages the luma and chroma planes of a burst, weighting frames pixel by pixel from their ghost
 * maps. mergeFrames checks the lists, creates the outputs and runs one MergeTask over the weight
 * rows. For a weight row the task first derives frame weights, sums and reciprocals into its ring
 * slot, then merges the plane rows underneath with them. The noise map row and the difference
 * samples are taken on the same pass. The last weight row is left to finish, which changes the row
 * counts processRow reads and so must come after the regular rows.
 */
#include "fusion/burst/merge_frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "common/row_task.h"
#include "common/task_graph.h"
#include "fusion/burst/merge_noise_map.h"
#include "fusion/burst/merge_row_kernels.h"

namespace kvrn {

namespace {

// Must stay a power of two, because the slot is taken with a mask. It is also the window handed to
// RowTask, so rows r and r + 8, which share a slot, are not in flight together.
constexpr int kRingRows = 8;

// Luma pixels per weight pixel in each direction: 2 when the luma plane is about twice the weight
// map (the disparity candidates of the fusion), otherwise 4.
int lumaScaleFor(int lumaRows, int weightRows) {
  // The ratio is rounded, so 1080 rows over 270 give 4, and 100 over 45 (2.2) give 2; a ratio near
  // 3 falls to 4. weightRows must not be 0, which both callers check first.
  return lroundf(static_cast<float>(lumaRows) / static_cast<float>(weightRows)) == 2 ? 2 : 4;
}

// Compares with the first image and looks at no more than count entries, so count must not exceed
// the list length. A count of 0 gives true.
bool allLike(const std::vector<cv::Mat>& images, size_t count, int type) {
  for (size_t i = 0; i < count; ++i) {
    if (images[i].type() != type || images[i].size() != images[0].size()) return false;
  }
  return true;
}

}  // namespace

// One weight row per row index: its frame weights, their sum and its reciprocal are worked out
// once and shared by the luma and chroma rows the weight row covers.
class MergeTask : public RowTask {
 public:
  MergeTask(const std::vector<cv::Mat>& luma, const std::vector<cv::Mat>& chroma,
            const std::vector<cv::Mat>& weights, const cv::Mat& outLuma, const cv::Mat& outChroma,
            MergeDifferenceCounts* counts, const cv::Mat& noiseMap);

  void processRow(int row) override;
  // The last weight row also covers every output row below it, and gives the noise map's last
  // row even where no plane row lies under it.
  void finish() override;

 private:
  void mergeWeightRow(int r, int lumaRows, int chromaRows);

  std::vector<cv::Mat> luma_;
  std::vector<cv::Mat> chroma_;
  std::vector<cv::Mat> weights_;
  // Q15 reciprocals indexed by weight sum; read-only once the constructor has filled them, so rows
  // in flight can share them.
  int16_t reciprocals_[32];
  // One ring per frame, with a row of weights per slot.
  std::vector<cv::Mat> weightRings_;
  cv::Mat outLuma_;
  cv::Mat outChroma_;
  // Accumulator row per slot, reused by the luma and chroma rows of a weight row one after
  // another.
  cv::Mat accRing_;
  cv::Mat reciprocalRing_;
  cv::Mat weightSumRing_;
  int lumaScale_ = 4;
  // Plane rows merged per weight row; finish overwrites both counts with what is left for the last
  // one.
  int lumaRowsPerWeightRow_ = 0;
  int chromaRowsPerWeightRow_ = 0;
  // Borrowed from the caller and may be null, which turns sampling off.
  MergeDifferenceCounts* counts_;
  cv::Mat noiseMap_;
  std::unique_ptr<NoiseMapRows> noiseRows_;
};

// The window of 8 keeps at most eight weight rows in flight, one per ring slot r & 7 (and count
// set r & 7); rows read only their own inputs, so no margin.
MergeTask::MergeTask(const std::vector<cv::Mat>& luma, const std::vector<cv::Mat>& chroma,
                     const std::vector<cv::Mat>& weights, const cv::Mat& outLuma,
                     const cv::Mat& outChroma, MergeDifferenceCounts* counts,
                     const cv::Mat& noiseMap)
    : RowTask(weights.empty() ? 0 : std::max(0, weights[0].rows - 1), kRingRows, 0),
      luma_(luma),
      chroma_(chroma),
      weights_(weights),
      outLuma_(outLuma),
      outChroma_(outChroma),
      counts_(counts),
      noiseMap_(noiseMap) {
  const int weightCols = weights_.empty() ? 0 : weights_[0].cols;
  const int weightRows = weights_.empty() ? 0 : weights_[0].rows;
  // mergeFrames refuses planes wider than their weight columns cover: 4 bytes per column at most.
  accRing_.create(kRingRows, std::max(4 * weightCols, 1), CV_16SC1);
  for (size_t f = 0; f < weights_.size(); ++f) {
    weightRings_.emplace_back(kRingRows, std::max(weightCols, 1), CV_8UC1);
  }
  reciprocalRing_.create(kRingRows, std::max(weightCols, 1), CV_16SC1);
  weightSumRing_.create(kRingRows, std::max(weightCols, 1), CV_8UC1);
  fillWeightSumReciprocals(reciprocals_);
  if (!noiseMap_.empty()) {
    noiseRows_ = std::make_unique<NoiseMapRows>(static_cast<int>(weights_.size()), weightCols,
                                                kRingRows);
  }

  // A missing plane gets 0 rows, which makes its loop in mergeWeightRow a no-op.
  lumaRowsPerWeightRow_ = luma_.empty() ? 0 : 4;
  chromaRowsPerWeightRow_ = chroma_.empty() ? 0 : 2;
  // Uses the same rule as the size check in mergeFrames; if the two disagreed, rows could index
  // weights past the end of the map.
  if (!luma_.empty() && weightRows > 0 && lumaScaleFor(luma_[0].rows, weightRows) == 2) {
    lumaScale_ = 2;
    lumaRowsPerWeightRow_ = 2;
  }
}

void MergeTask::processRow(int row) {
  mergeWeightRow(row, lumaRowsPerWeightRow_, chromaRowsPerWeightRow_);
}

void MergeTask::finish() {
  const int last = weights_.empty() ? -1 : weights_[0].rows - 1;
  if (last < 0) return;
  // What remains below the regular rows: 1083 luma rows over 271 weight rows leave 1083 - 270 * 4
  // = 3. The clamp to 0 covers planes that end before the last weight row starts.
  if (!luma_.empty()) lumaRowsPerWeightRow_ = std::max(0, outLuma_.rows - last * lumaScale_);
  if (!chroma_.empty()) chromaRowsPerWeightRow_ = std::max(0, outChroma_.rows - 2 * last);
  if (lumaRowsPerWeightRow_ != 0 || chromaRowsPerWeightRow_ != 0 || noiseRows_) {
    mergeWeightRow(last, lumaRowsPerWeightRow_, chromaRowsPerWeightRow_);
  }
}

// The weights and reciprocals written to the slot at the start serve everything after them, so the
// frameWeightsRow call has to stay first.
void MergeTask::mergeWeightRow(int r, int lumaRows, int chromaRows) {
  const int slot = r & (kRingRows - 1);
  const int weightCols = weights_[0].cols;
  const uint8_t* ghost[kMaxMergeFrames];
  uint8_t* frameWeights[kMaxMergeFrames];
  for (size_t f = 0; f < weights_.size(); ++f) {
    ghost[f] = weights_[f].ptr<uint8_t>(r);
    frameWeights[f] = weightRings_[f].ptr<uint8_t>(slot);
  }
  int16_t* reciprocal = reciprocalRing_.ptr<int16_t>(slot);
  frameWeightsRow(ghost, static_cast<int>(weights_.size()), weightCols, reciprocals_, frameWeights,
                  weightSumRing_.ptr<uint8_t>(slot), reciprocal);
  if (noiseRows_) noiseRows_->row(slot, frameWeights, reciprocal, noiseMap_.ptr<uint8_t>(r));

  int16_t* acc = accRing_.ptr<int16_t>(slot);
  for (int i = 0; i < lumaRows; ++i) {
    const int y = lumaScale_ * r + i;
    // A plane may be shorter than the weight map covers, so regular rows can run past its end too.
    if (y >= outLuma_.rows) break;
    const int width = outLuma_.cols;
    const uint8_t* rows[kMaxMergeFrames];
    for (size_t f = 0; f < luma_.size(); ++f) rows[f] = luma_[f].ptr<uint8_t>(y);
    mergeWeightedRow(rows, frameWeights, static_cast<int>(luma_.size()), width, reciprocal, acc,
                     outLuma_.ptr<uint8_t>(y), lumaScale_);
    // Samples plane rows 0, 4, 8 and so on, after the output row is merged, since the difference
    // is taken against it. At scale 4 that is one row per weight row, at scale 2 one per second
    // weight row. Passing the slot keeps rows in flight on separate count sets.
    if (counts_ && y % MergeDifferenceCounts::kSampleStep == 0) {
      for (size_t f = 0; f < luma_.size(); ++f) {
        counts_->addRow(f, slot, luma_[f].ptr<uint8_t>(y), outLuma_.ptr<uint8_t>(y), width);
      }
    }
  }
  for (int i = 0; i < chromaRows; ++i) {
    const int y = 2 * r + i;
    if (y >= outChroma_.rows) break;
    // Width in bytes: V and U are interleaved and merged as plain bytes.
    const int bytes = 2 * outChroma_.cols;
    const uint8_t* rows[kMaxMergeFrames];
    for (size_t f = 0; f < chroma_.size(); ++f) rows[f] = chroma_[f].ptr<uint8_t>(y);
    // Four bytes are two VU pixels, so a weight spans 4 here even when the luma scale is 2.
    mergeWeightedRow(rows, frameWeights, static_cast<int>(chroma_.size()), bytes, reciprocal, acc,
                     outChroma_.ptr<uint8_t>(y), 4);
  }
}

// The checks finish before an output is created, so a refused call cannot leave a partly merged
// image behind.
bool mergeFrames(const std::vector<cv::Mat>& luma, const std::vector<cv::Mat>& chroma,
                 const std::vector<cv::Mat>& weights, cv::OutputArray outLuma,
                 cv::OutputArray outChroma, const MergeByproducts& byproducts) {
  // The longer list sets the frame count, so an empty luma or chroma list is accepted while a
  // shorter non-empty one is refused below.
  const size_t given = std::max(luma.size(), chroma.size());
  const size_t n = std::min(given, static_cast<size_t>(kMaxMergeFrames));
  // A map the merge does not get to make comes from the maps alone.
  const auto mapAlone = [&]() {
    if (byproducts.noiseMap) computeMergeNoiseMap(weights, *byproducts.noiseMap);
  };
  if (n == 0) {
    mapAlone();
    return true;
  }

  // needed() guards against cv::noArray(), which has nothing to release.
  const auto refuse = [&]() {
    if (outLuma.needed()) outLuma.release();
    if (outChroma.needed()) outChroma.release();
    mapAlone();
    return false;
  };
  if ((!luma.empty() && luma.size() != given) || (!chroma.empty() && chroma.size() != given) ||
      weights.size() != given) {
    return refuse();
  }
  // Looks at the first n entries, so a frame beyond the tenth may differ in size or type without
  // causing a refusal. The length check above guarantees that weights[0] exists here.
  if (!allLike(weights, n, CV_8UC1) || (!luma.empty() && !allLike(luma, n, CV_8UC1)) ||
      (!chroma.empty() && !allLike(chroma, n, CV_8UC2)) ||
      (!chroma.empty() && !outChroma.needed()) || (!luma.empty() && !outLuma.needed())) {
    return refuse();
  }
  const int weightRows = weights[0].rows;
  const int weightCols = weights[0].cols;
  if (!luma.empty()) {
    const int scale = weightRows > 0 ? lumaScaleFor(luma[0].rows, weightRows) : 4;
    if (luma[0].rows > scale * weightRows || luma[0].cols > scale * weightCols) return refuse();
  }
  // Compared in bytes: a weight column covers 4, so 480 columns admit up to 960 VU pixels. This
  // bound also keeps the accumulator rows long enough.
  if (!chroma.empty() && (chroma[0].rows > 2 * weightRows || 2 * chroma[0].cols > 4 * weightCols)) {
    return refuse();
  }

  // Cut to n because the rows use pointer arrays of kMaxMergeFrames entries. The copies are
  // cv::Mat headers that share the pixels.
  const std::vector<cv::Mat> lumaUsed(luma.begin(), luma.begin() + (luma.empty() ? 0 : n));
  const std::vector<cv::Mat> chromaUsed(chroma.begin(), chroma.begin() + (chroma.empty() ? 0 : n));
  const std::vector<cv::Mat> weightsUsed(weights.begin(), weights.begin() + n);
  cv::Mat lumaOut;
  cv::Mat chromaOut;
  if (!lumaUsed.empty()) {
    outLuma.create(lumaUsed[0].size(), lumaUsed[0].type());
    lumaOut = outLuma.getMat();
  }
  if (!chromaUsed.empty()) {
    outChroma.create(chromaUsed[0].size(), chromaUsed[0].type());
    chromaOut = outChroma.getMat();
  }

  if (weightRows > 0) {
    MergeDifferenceCounts* counts = byproducts.counts;
    // With too few frames in counts, addRow would index past its histograms, so sampling is
    // dropped and the merge goes on.
    if (counts && counts->frames() < lumaUsed.size()) counts = nullptr;
    cv::Mat noiseMap;
    if (byproducts.noiseMap) {
      // Created before the task copies the header, so that the rows write straight into the
      // caller's buffer.
      byproducts.noiseMap->create(weightRows, weightCols, CV_8UC1);
      noiseMap = *byproducts.noiseMap;
    }
    auto task = std::make_shared<MergeTask>(lumaUsed, chromaUsed, weightsUsed, lumaOut, chromaOut,
                                            counts, noiseMap);
    if (task->rowCount > 0) {
      TaskGraph graph;
      graph.addTask(task);
      runTaskGraph(graph);
    } else {
      // A single weight row has no regular rows, so the scheduler would never call finish.
      task->finish();
    }
  } else {
    // Without weight rows the size checks admit no plane rows either, so there is nothing to
    // merge.
    mapAlone();
  }
  // With more than ten frames the outputs are still written, from the first ten, but the result is
  // false.
  return given <= static_cast<size_t>(kMaxMergeFrames);
}

}  // namespace kvrn
