#include "fusion/fuse_disparity_aware.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/resize_area.h"
#include "common/row_arith.h"
#include "common/row_resample.h"
#include "common/row_task.h"
#include "common/task_graph.h"
#include "fusion/compute_local_correlation.h"
#include "fusion/make_colour_pass_through.h"
#include "fusion/predict_correction_row.h"
#include "fusion/burst/merge_frames.h"
#include "platform/log.h"

namespace kvrn {

namespace {

// Samples brighter than this, or whose two lumas differ by this much, would pull the model
// towards clipping or misregistration: 200 / 256 and 50 / 256.
constexpr float kModelMaxLevel = 0.78125f;
constexpr float kModelMaxDifference = 0.1953125f;

// Columns cut off one side: `working` on the working planes, `full` on the full-resolution plane
// and twice the chroma's.
struct Cut {
  int working;
  int full;
};

// The cut for a margin of m working columns, rho full-resolution columns per working column. The
// full-resolution cut is kept even, so that the window keeps an even offset and width and its
// chroma loses exactly half as many pairs: an odd one takes one more working column first, which
// keeps both planes cut at the same place (at scale 1 the odd margins), and is rounded up only if
// that stays odd.
Cut marginCut(int m, double rho) {
  Cut cut{m, static_cast<int>(m * rho)};
  if (cut.full % 2 != 0) {
    cut = {m + 1, static_cast<int>((m + 1) * rho)};
    cut.full += cut.full % 2;
  }
  return cut;
}

cv::Mat cutColumns(const cv::Mat& plane, int left, int right) {
  cv::Mat view = plane;
  view.adjustROI(0, 0, -left, -right);
  return view;
}

// Views with view(x) = plane(x - d) per disparity d; the margins keep them inside the parent.
std::vector<cv::Mat> shiftedViews(const cv::Mat& plane, const std::vector<float>& shifts) {
  std::vector<cv::Mat> views;
  for (float shift : shifts) {
    const int d = static_cast<int>(shift);
    cv::Mat view = plane;
    view.adjustROI(0, 0, d, -d);
    views.push_back(view);
  }
  return views;
}

// One row per group of four output rows. Groups read only the correction and the mono plane and
// write their own four rows, so they need no margin; the window of 8 gives every group in flight
// its own slot g & 7 of the scratch rings.
class Correction4xTask : public RowTask {
 public:
  Correction4xTask(const cv::Mat& mono, const cv::Mat& correction, const cv::Mat& out);
  void processRow(int g) override;

 private:
  static constexpr int kSlots = 8;
  cv::Mat mono_;
  cv::Mat correction_;
  cv::Mat out_;
  int extra_;  // 1 when the output reaches past 4 x correction.cols: the last value repeats
  int n_;      // correction values per row, with the repeated one
  cv::Mat top_, bottom_;  // the two correction rows of a group when they need padding to n_
  cv::Mat vertical_;      // the group's four vertically interpolated rows, 4 x n_ each
  cv::Mat row_;           // one widened output row, at least the mono width
};

Correction4xTask::Correction4xTask(const cv::Mat& mono, const cv::Mat& correction,
                                   const cv::Mat& out)
    : RowTask((mono.rows + 3) / 4, kSlots, 0),
      mono_(mono),
      correction_(correction),
      out_(out),
      extra_(mono.cols > 4 * correction.cols ? 1 : 0),
      n_(correction.cols + extra_),
      top_(kSlots, n_, CV_16SC1),
      bottom_(kSlots, n_, CV_16SC1),
      vertical_(kSlots, 4 * n_, CV_32SC1),
      row_(kSlots, std::max(4 * n_, mono.cols), CV_16SC1) {}

void Correction4xTask::processRow(int g) {
  const int rows = correction_.rows;
  const int cols = correction_.cols;
  const int n = n_;
  const int slot = g & (kSlots - 1);
  // A correction row as n values: the row itself, or with the repeated one in the slot's scratch.
  auto padded = [&](int r, cv::Mat& scratch) -> const int16_t* {
    const int16_t* src = correction_.ptr<int16_t>(std::clamp(r, 0, rows - 1));
    if (!extra_) return src;
    int16_t* dst = scratch.ptr<int16_t>(slot);
    std::copy_n(src, cols, dst);
    dst[n - 1] = src[cols - 1];
    return dst;
  };
  const int16_t* top = padded(std::min(g, 2 * rows - g - 2), top_);
  const int16_t* bottom = padded(std::min(g + 1, 2 * rows - g - 3), bottom_);
  int32_t* o[4];
  for (int j = 0; j < 4; ++j) o[j] = vertical_.ptr<int32_t>(slot) + static_cast<size_t>(j) * n;
  interpolateRows4x(top, bottom, n, o[0], o[1], o[2], o[3]);
  int16_t* row = row_.ptr<int16_t>(slot);
  for (int j = 0; j < 4 && 4 * g + j < out_.rows; ++j) {
    interpolateRow4x(o[j], n, row);
    std::fill(row + 4 * n, row + row_.cols, row[4 * n - 1]);
    addRowU8S16Sat(mono_.ptr(4 * g + j), row, mono_.cols, out_.ptr(4 * g + j));
  }
}

// Z: candidate 0's share of the weight sum, in 1/256; ghosts: per candidate 0 where it is the
// pixel's best and towards 255 where others match better, at the merge's weight-map size.
void candidateWeights(const std::vector<cv::Mat>& costs, cv::Size ghostSize, cv::Mat& zeroShare,
                      std::vector<cv::Mat>& ghosts) {
  const int g = static_cast<int>(static_cast<float>(std::max(costs[0].rows, costs[0].cols)) *
                                 0.05f) | 1;
  std::vector<cv::Mat> weights(costs.size());
  cv::Mat best = cv::Mat::zeros(costs[0].size(), CV_32FC1);
  for (size_t k = 0; k < costs.size(); ++k) {
    cv::GaussianBlur(costs[k], weights[k], cv::Size(g, g), 0, 0, cv::BORDER_REFLECT_101);
    weights[k] = cv::max(weights[k], 1e-20);
    best = cv::max(best, weights[k]);
  }
  cv::Mat inverse;
  cv::divide(1.0, best, inverse);
  cv::Mat sum = cv::Mat::zeros(best.size(), CV_32FC1);
  for (cv::Mat& w : weights) {
    cv::pow(w.mul(inverse), 20.0, w);
    sum += w;
  }
  cv::divide(weights[0], sum, zeroShare, 256.0, CV_8U);

  cv::Mat strongest = cv::Mat::zeros(best.size(), CV_32FC1);
  for (const cv::Mat& w : weights) strongest = cv::max(strongest, w);
  cv::divide(1.0, strongest, inverse);
  ghosts.assign(weights.size(), cv::Mat());
  for (size_t k = 0; k < weights.size(); ++k) {
    cv::Mat ghost;
    cv::Mat(weights[k].mul(inverse)).convertTo(ghost, CV_8U, 255.0);
    ghost = 255 - ghost;
    resizeArea(ghost, ghosts[k], ghostSize, 0, 0, cv::INTER_LINEAR);
  }
}

cv::Mat modelFeature(const cv::Mat& plane, cv::Size size) {
  cv::Mat small;
  resizeArea(plane, small, size, 0, 0, cv::INTER_NEAREST);
  cv::Mat feature;
  small.convertTo(feature, CV_32F, 1.0 / 255.0);
  return feature;
}

// The byte-domain coefficients of luma ~ a, V, U and their products, fitted by ridge regression
// on a 1/16 subsample of the usable pixels. The ridge keeps the fit defined from one sample on
// (with few, it leans towards the mean level); false, with k untouched, when none qualifies.
bool fitColourModel(const cv::Mat& mono, const cv::Mat& luma, const cv::Mat& chroma,
                    std::array<double, 10>& k) {
  const cv::Size size(static_cast<int>(mono.cols * 0.0625), static_cast<int>(mono.rows * 0.0625));
  if (size.area() == 0) return false;
  cv::Mat vu[2];
  cv::split(chroma, vu);
  const cv::Mat a = modelFeature(mono, size);
  const cv::Mat v = modelFeature(vu[0], size);
  const cv::Mat u = modelFeature(vu[1], size);
  const cv::Mat y = modelFeature(luma, size);
  const std::vector<cv::Mat> channels = {a,        v,        u,        a.mul(a), a.mul(v),
                                         a.mul(u), v.mul(v), v.mul(u), u.mul(u), y};
  cv::Mat merged;
  cv::merge(channels, merged);
  const cv::Mat all = merged.reshape(1, static_cast<int>(merged.total()));

  cv::Mat samples;
  for (int i = 0; i < all.rows; ++i) {
    const float* s = all.ptr<float>(i);
    if (s[9] <= kModelMaxLevel && s[0] <= kModelMaxLevel &&
        std::abs(s[9] - s[0]) < kModelMaxDifference) {
      samples.push_back(all.row(i));
    }
  }
  if (samples.empty()) return false;

  cv::Mat q;
  cv::Mat mu;
  cv::calcCovarMatrix(samples, q, mu, cv::COVAR_NORMAL | cv::COVAR_ROWS | cv::COVAR_SCALE,
                      CV_64F);
  for (int i = 0; i < 9; ++i) q.at<double>(i, i) += 0.001;
  const cv::Mat beta = q(cv::Rect(0, 9, 9, 1)) * q(cv::Rect(0, 0, 9, 9)).inv(cv::DECOMP_LU);
  const double intercept = mu.at<double>(0, 9) - beta.dot(mu(cv::Rect(0, 0, 9, 1)));
  for (int i = 0; i < 3; ++i) k[i] = beta.at<double>(0, i);
  for (int i = 3; i < 9; ++i) k[i] = beta.at<double>(0, i) / 255.0;
  k[9] = 255.0 * intercept;
  return true;
}

// Pixels are independent and each row is the working plane's own, so no margin; the model is
// evaluated per pixel in doubles, the most costly step of the mode, hence on the pool.
class CorrectionTask : public RowTask {
 public:
  CorrectionTask(const cv::Mat& mono, const cv::Mat& chroma, const std::array<double, 10>& k,
                 const cv::Mat& correction)
      : RowTask(mono.rows, 8, 0), mono_(mono), chroma_(chroma), k_(k), correction_(correction) {}
  void processRow(int y) override {
    predictCorrectionRow(mono_.ptr(y), chroma_.ptr(y), mono_.cols, k_, correction_.ptr<int16_t>(y));
  }

 private:
  cv::Mat mono_;
  cv::Mat chroma_;
  std::array<double, 10> k_;
  cv::Mat correction_;
};

// The model's prediction less the monochrome plane (CV_16SC1, mono's size).
cv::Mat predictCorrection(const cv::Mat& mono, const cv::Mat& chroma,
                          const std::array<double, 10>& k) {
  cv::Mat correction(mono.size(), CV_16SC1);
  CorrectionTask task(mono, chroma, k, correction);
  TaskGraph graph;
  graph.addTask(task);
  runTaskGraph(graph);
  return correction;
}

void addCorrection(const cv::Mat& mono, const cv::Mat& correction, int scale, cv::Mat& outY) {
  if (scale == 4) {
    addCorrection4x(mono, correction, outY);
    return;
  }
  cv::Mat full;
  cv::resize(correction, full, mono.size(), 0, 0, cv::INTER_LINEAR);
  cv::add(mono, full, outY, cv::noArray(), CV_8U);
}

// Each row blends its own chroma row by its own weight row, so no margin; the window of 8 gives
// every row in flight its own slot of the pair-weight ring.
class ChromaBlendTask : public RowTask {
 public:
  ChromaBlendTask(const cv::Mat& warped, const cv::Mat& weights, const cv::Mat& outUV)
      : RowTask(outUV.rows, kBlendRingRows, 0),
        warped_(warped),
        weights_(weights),
        out_(outUV),
        pairs_(kBlendRingRows, 2 * outUV.cols, CV_8UC1) {}
  void processRow(int y) override {
    const uint8_t* w = weights_.ptr(y);
    uint8_t* pairs = pairs_.ptr(y & (kBlendRingRows - 1));
    repeatBytes2(w, out_.cols, pairs);
    lerpRowPerPixel(warped_.ptr(y), out_.ptr(y), 2 * out_.cols, pairs, out_.ptr(y));
  }

 private:
  static constexpr int kBlendRingRows = 8;
  cv::Mat warped_;
  cv::Mat weights_;
  cv::Mat out_;
  cv::Mat pairs_;
};

// outUV = the merged chroma at full size, blended towards the unshifted warped chroma by
// candidate 0's share.
void blendChroma(const cv::Mat& warped, const cv::Mat& merged, const cv::Mat& zeroShare,
                 cv::Mat& outUV) {
  cv::resize(merged, outUV, outUV.size(), 0, 0, cv::INTER_LINEAR);
  cv::Mat sigmoid;
  makeSigmoidLut(sigmoid, 128.0, 25.6);
  cv::Mat share;
  cv::LUT(zeroShare, sigmoid, share);
  cv::Mat weights;
  resizeArea(share, weights, outUV.size(), 0, 0, cv::INTER_LINEAR);
  ChromaBlendTask task(warped, weights, outUV);
  TaskGraph graph;
  graph.addTask(task);
  runTaskGraph(graph);
}

}  // namespace

void addCorrection4x(const cv::Mat& mono, const cv::Mat& correction, cv::Mat& outY) {
  if (correction.empty()) {
    mono.copyTo(outY);
    return;
  }
  outY.create(mono.size(), CV_8UC1);
  Correction4xTask task(mono, correction, outY);
  TaskGraph graph;
  graph.addTask(task);
  runTaskGraph(graph);
}

void makeSigmoidLut(cv::Mat& table, double centre, double scale) {
  table.create(1, 256, CV_8UC1);
  const float c = static_cast<float>(centre);
  const float s = static_cast<float>(scale);
  for (int i = 0; i < 256; ++i) {
    const float sum = std::exp(-(static_cast<float>(i) - c) / s) + 1.0f;
    const float value = 256.0f * static_cast<float>(std::abs(1.0 / sum));
    table.at<uint8_t>(0, i) = cv::saturate_cast<uint8_t>(std::rint(value));
  }
}

bool fuseDisparityAware(const cv::Mat& mr, const cv::Mat& uvr, const cv::Mat& mw,
                        const cv::Mat& yw, const cv::Mat& uvw, int scale,
                        const std::vector<float>& candidates, cv::Mat& outY, cv::Mat& outUV) {
  logPrint(kLogError, "lx", "Mode 2\n");
  if (mr.empty() || mw.empty() || yw.size() != mw.size() || uvw.size() != mw.size()) {
    // No working planes to match on: the monochrome frame with the warped colour chroma.
    const bool inHostPlanes = makeColourPassThrough(mr, outY, outUV);
    mr.copyTo(outY);
    uvr.copyTo(outUV);
    return inHostPlanes;
  }
  std::vector<float> shifts(candidates.begin(),
                            candidates.begin() + std::min<size_t>(candidates.size(),
                                                                  kMaxMergeFrames));
  if (shifts.empty()) shifts = {0.0f};
  const auto [lowest, highest] = std::minmax_element(shifts.begin(), shifts.end());
  const double rho = static_cast<double>(mr.cols) / mw.cols;
  Cut left = marginCut(std::max(static_cast<int>(*highest), 0), rho);
  Cut right = marginCut(std::max(static_cast<int>(-*lowest), 0), rho);
  if (left.working + right.working >= mw.cols || left.full + right.full >= mr.cols) {
    // Planes too narrow for the shifts: only the unshifted colour takes part.
    shifts = {0.0f};
    left = right = {0, 0};
  }
  const cv::Mat monoWork = cutColumns(mw, left.working, right.working);
  const cv::Mat lumaWork = cutColumns(yw, left.working, right.working);
  const cv::Mat chromaWork = cutColumns(uvw, left.working, right.working);
  const cv::Mat mono = cutColumns(mr, left.full, right.full);
  const cv::Mat warpedChroma = cutColumns(uvr, left.full / 2, right.full / 2);

  const std::vector<cv::Mat> shiftedLuma = shiftedViews(lumaWork, shifts);
  const std::vector<cv::Mat> shiftedChroma = shiftedViews(chromaWork, shifts);
  std::vector<cv::Mat> costs;
  computeCorrelationCosts(monoWork, shiftedLuma, costs, 50.0, 5.0f);
  const bool inHostPlanes = makeColourPassThrough(mono, outY, outUV);

  cv::Mat zeroShare;
  std::vector<cv::Mat> ghosts;
  const cv::Size ghostSize((chromaWork.cols + 1) / 2, (chromaWork.rows + 1) / 2);
  candidateWeights(costs, ghostSize, zeroShare, ghosts);
  cv::Mat mergedLuma, mergedChroma;
  if (!mergeFrames(shiftedLuma, shiftedChroma, ghosts, mergedLuma, mergedChroma)) {
    shiftedLuma[0].copyTo(mergedLuma);
    shiftedChroma[0].copyTo(mergedChroma);
  }

  std::array<double, 10> k{};
  cv::Mat correction;
  if (fitColourModel(monoWork, mergedLuma, mergedChroma, k)) {
    correction = predictCorrection(monoWork, mergedChroma, k);
  } else {
    correction = cv::Mat::zeros(monoWork.size(), CV_16SC1);
  }
  outY.create(mono.size(), CV_8UC1);
  addCorrection(mono, correction, scale, outY);
  blendChroma(warpedChroma, mergedChroma, zeroShare, outUV);
  return inHostPlanes;
}

}  // namespace kvrn
