#include "fusion/burst/compute_ghost_weights.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "common/box_kernels.h"
#include "common/lut_kernels.h"
#include "common/row_arith.h"
#include "common/row_task.h"
#include "platform/neon.h"

namespace kvrn {

namespace {

constexpr int kLineWindow = 8;
constexpr int kColumnRingRows = 8;

// Lifts the shadows before frames are compared, so that noise-level differences in dark areas
// are not lost: slope about 2.5 at black, about 0.6 in the dark mid-tones, 1 in the upper half.
// clang-format off
constexpr uint8_t kGhostCurveTable[256] = {
    0,   3,   5,   8,   10,  13,  15,  18,  20,  23,  25,  27,  30,  32,  34,  37,
    39,  41,  43,  45,  47,  49,  50,  52,  54,  55,  57,  58,  59,  61,  62,  63,
    64,  65,  66,  67,  68,  69,  70,  70,  71,  72,  73,  74,  75,  75,  76,  77,
    78,  79,  79,  80,  81,  82,  82,  83,  84,  84,  85,  86,  86,  87,  88,  88,
    89,  90,  90,  91,  91,  92,  93,  93,  94,  94,  95,  96,  96,  97,  97,  98,
    99,  99,  100, 100, 101, 101, 102, 103, 103, 104, 104, 105, 106, 106, 107, 107,
    108, 108, 109, 110, 110, 111, 112, 112, 113, 114, 114, 115, 116, 116, 117, 118,
    118, 119, 120, 120, 121, 122, 123, 124, 124, 125, 126, 127, 128, 128, 129, 130,
    131, 132, 133, 134, 135, 135, 136, 137, 138, 139, 140, 141, 142, 143, 143, 144,
    145, 146, 147, 148, 149, 150, 151, 152, 153, 153, 154, 155, 156, 157, 158, 159,
    160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 170, 171, 172, 173, 174,
    175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190,
    191, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206,
    207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222,
    223, 224, 225, 226, 227, 228, 229, 230, 231, 233, 234, 235, 236, 237, 238, 239,
    240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};
// clang-format on

// Rows of the blur's row-sum ring: a power of two above kh + 32, so that with the column pass's
// window of 8 and margin kh / 2 no row still needed is overwritten.
int boxRingRows(int kh) {
  int rows = 16;
  while (rows <= kh + 32) rows *= 2;
  return rows;
}

void linkAndAdd(TaskGraph& graph, const std::shared_ptr<RowTask>& task) {
  task->linkAfter(graph.tasks.empty() ? nullptr : graph.tasks.back().get());
  graph.addTask(task);
}

// A destination that shares its source's pixels gets a buffer of its own.
void createDestination(const cv::Mat& source, cv::Mat& destination) {
  if (!destination.empty() && destination.datastart == source.datastart) destination = cv::Mat();
  destination.create(source.size(), CV_8UC1);
}

class GhostLutTask : public RowTask {
 public:
  // One row per source row; rows are independent.
  GhostLutTask(const cv::Mat& source, const uint8_t* table, const cv::Mat& destination)
      : RowTask(source.rows, kLineWindow, 0), source_(source), destination_(destination) {
    compactLut256(table, values_, slopes_);
  }
  void processRow(int row) override {
    applyCompactLut(source_.ptr<uint8_t>(row), source_.cols, values_, slopes_,
                    destination_.ptr<uint8_t>(row));
  }

 private:
  cv::Mat source_;
  uint8_t values_[32];
  int8_t slopes_[32];
  cv::Mat destination_;
};

// p[x] += v[0] + ... + v[x], modulo 2^32.
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
void addRowPrefix(const uint8_t* v, int n, int32_t* p) {
  uint32_t prefix = 0;
  for (int x = 0; x < n; ++x) {
    prefix += v[x];
    p[x] = static_cast<int32_t>(static_cast<uint32_t>(p[x]) + prefix);
  }
}
#else
// The box sums take rows strictly in order, so this runs alone while other workers wait for it:
// on x86 the prefix advances four values at a time (a scan by two shifted adds), the same sums
// modulo 2^32.
void addRowPrefix(const uint8_t* v, int n, int32_t* p) {
  __m128i carry = _mm_setzero_si128();  // the prefix so far, in every lane
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    uint32_t four;
    std::memcpy(&four, v + x, sizeof four);
    __m128i scan = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(four)));
    scan = _mm_add_epi32(scan, _mm_slli_si128(scan, 4));
    scan = _mm_add_epi32(scan, _mm_slli_si128(scan, 8));
    scan = _mm_add_epi32(scan, carry);
    carry = _mm_shuffle_epi32(scan, 0xFF);
    __m128i* const out = reinterpret_cast<__m128i*>(p + x);
    _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), scan));
  }
  uint32_t prefix = static_cast<uint32_t>(_mm_cvtsi128_si32(carry));
  for (; x < n; ++x) {
    prefix += v[x];
    p[x] = static_cast<int32_t>(static_cast<uint32_t>(p[x]) + prefix);
  }
}
#endif

// Row a leaves in ring row a & ringMask the horizontal box sums of the column sums of rows 0..a.
class BoxSumRowTask : public RowTask {
 public:
  // Window 1: the single running-sum row forces rows strictly in order.
  BoxSumRowTask(const cv::Mat& source, int kw, int kh, const cv::Mat& ring)
      : RowTask(source.rows, 1, 0),
        source_(source),
        kw_(kw),
        kh_(kh),
        runningSum_(1, std::max(source.cols, 1), CV_32SC1, cv::Scalar(0)),
        ring_(ring),
        ringMask_(boxRingRows(kh) - 1) {}
  void processRow(int row) override {
    int32_t* p = runningSum_.ptr<int32_t>(0);
    addRowPrefix(source_.ptr<uint8_t>(row), source_.cols, p);
    boxFilterRow(p, source_.cols, kw_ / 2, ring_.ptr<int32_t>(row & ringMask_));
  }

 private:
  cv::Mat source_;
  int kw_;
  int kh_;
  cv::Mat runningSum_;
  cv::Mat ring_;
  int ringMask_;
};

// Row a: the kh rows around a of the row-sum ring, reflected at the top and bottom, as a mean.
class BoxMeanColumnTask : public RowTask {
 public:
  // Row a reads row-sum rows up to a + kh / 2.
  BoxMeanColumnTask(const cv::Mat& ring, int kw, int kh, const cv::Mat& destination)
      : RowTask(destination.rows, kLineWindow, kh / 2),
        ring_(ring),
        kw_(kw),
        kh_(kh),
        destination_(destination),
        windowSums_(kColumnRingRows, std::max(destination.cols, 1), CV_32SC1),
        ringMask_(boxRingRows(kh) - 1) {
    const BoxNormalisation norm = boxNormalisation(kw * kh);
    shift_ = norm.shift;
    gain_ = norm.gain;
  }
  void processRow(int a) override {
    const int n = rowCount;
    const int rv = kh_ / 2;
    const int cols = destination_.cols;
    int32_t* w = windowSums_.ptr<int32_t>(a & (kColumnRingRows - 1));
    if (a <= rv) {
      addRowsS32(sums(a + rv), sums(rv - a), cols, w);
      subRowsS32(w, sums(0), cols, w);
    } else if (a < n - rv) {
      subRowsS32(sums(a + rv), sums(a - rv - 1), cols, w);
    } else {
      subRowsS32(sums(n - 1), sums(a - rv - 1), cols, w);
      addRowsS32(w, sums(n - 2), cols, w);
      subRowsS32(w, sums(2 * n - rv - a - 3), cols, w);
    }
    shiftGainToU8(reinterpret_cast<const uint32_t*>(w), cols, gain_, shift_,
                  destination_.ptr<uint8_t>(a));
  }

 private:
  const int32_t* sums(int row) const { return ring_.ptr<int32_t>(row & ringMask_); }

  cv::Mat ring_;
  int kw_;
  int kh_;
  cv::Mat destination_;
  int shift_ = 0;
  int16_t gain_ = 0;
  cv::Mat windowSums_;
  int ringMask_;
};

class GhostDiffTask : public RowTask {
 public:
  // Rows of the reference; each reads only its own row of both images.
  GhostDiffTask(const cv::Mat& reference, const cv::Mat& frame, const uint8_t* table,
                const cv::Mat& destination)
      : RowTask(reference.rows, kLineWindow, 0),
        reference_(reference),
        frame_(frame),
        differences_(kLineWindow, std::max(reference.cols, 1), CV_8UC1),
        destination_(destination) {
    std::memcpy(table_, table, sizeof table_);
  }
  void processRow(int row) override {
    const int cols = reference_.cols;
    uint8_t* diff = differences_.ptr<uint8_t>(row & (kLineWindow - 1));
    absDiffRowsU8(reference_.ptr<uint8_t>(row), frame_.ptr<uint8_t>(row), cols, diff);
    uint8_t* out = destination_.ptr<uint8_t>(row);
    for (int x = 0; x < cols; ++x) out[x] = table_[diff[x]];
  }

 private:
  cv::Mat reference_;
  cv::Mat frame_;
  uint8_t table_[256];
  cv::Mat differences_;
  cv::Mat destination_;
};

class ThresholdTask : public RowTask {
 public:
  // One row per source row; rows are independent.
  ThresholdTask(const cv::Mat& source, uint8_t threshold, const cv::Mat& destination)
      : RowTask(source.rows, kLineWindow, 0),
        source_(source),
        threshold_(threshold),
        destination_(destination) {}
  void processRow(int row) override {
    thresholdMaskU8(source_.ptr<uint8_t>(row), source_.cols, threshold_,
                    destination_.ptr<uint8_t>(row));
  }

 private:
  cv::Mat source_;
  uint8_t threshold_;
  cv::Mat destination_;
};

int oddAtMost(int n) { return (n % 2 == 1) ? n : n - 1; }

// A k x k blur of image in place, the box shrunk to what the image holds; skipped when nothing
// is left to average.
void addBoxBlur(TaskGraph& graph, cv::Mat& image, int k, cv::Mat& ring) {
  if (k <= 1 || image.empty()) return;
  const int kw = std::min(k, oddAtMost(image.cols));
  const int kh = std::min(k, oddAtMost(image.rows));
  if (kw * kh < 2) return;
  addBoxSumRowTask(graph, image, kw, kh, ring);
  addBoxMeanColumnTask(graph, ring, kw, kh, image);
}

float imageMean(const cv::Mat& image) { return static_cast<float>(cv::mean(image)[0]); }

}  // namespace

GhostBoxSizes ghostBoxSizes(int longSide, float preBlurRatio, float differenceBlurDivisor,
                            float maskBlurRatio) {
  const float m = static_cast<float>(longSide);
  return {static_cast<int>(m * preBlurRatio) | 1, static_cast<int>(m / differenceBlurDivisor) | 1,
          static_cast<int>(m * maskBlurRatio) | 1};
}

BoxNormalisation boxNormalisation(int area) {
  int bits = 0;
  while ((area >> bits) != 0) ++bits;
  const int shift = std::max(0, bits - 7);
  const float gain = static_cast<float>(1 << shift) / static_cast<float>(area) * 32768.0f + 0.5f;
  // A single pixel would need 32768; 32767 still returns every byte value unchanged.
  return {shift, static_cast<int16_t>(std::min(32767, static_cast<int>(gain)))};
}

void makeGhostToneLut(uint8_t* out, bool toneCurve, float offset) {
  const int o = static_cast<int>(std::nearbyint(offset));
  for (int j = 0; j < 256; ++j) {
    const int index = std::min(255, std::max(0, j + o));
    out[j] = toneCurve ? kGhostCurveTable[index] : static_cast<uint8_t>(index);
  }
}

void makeGhostDifferenceTable(float centre, float width, float scale, uint8_t* out) {
  const auto sigma = [](float x) {
    return static_cast<float>(1.0 - 1.0 / (1.0 + static_cast<double>(std::exp(x))));
  };
  const float s0 = sigma(centre / width);
  uint8_t logistic[256];
  for (int j = 0; j < 256; ++j) {
    const float g = std::nearbyint(255.0f * sigma((centre - static_cast<float>(j)) / width) / s0);
    logistic[j] = static_cast<uint8_t>(255 - std::min(255.0f, std::max(0.0f, g)));
  }
  for (int j = 0; j < 256; ++j) {
    const int scaled = static_cast<int>(static_cast<float>(j) * scale);
    out[j] = logistic[std::min(255, std::max(0, scaled))];
  }
}

void addGhostLutTask(TaskGraph& graph, const cv::Mat& source, const uint8_t* table,
                     cv::Mat& destination) {
  createDestination(source, destination);
  linkAndAdd(graph, std::make_shared<GhostLutTask>(source, table, destination));
}

void addBoxSumRowTask(TaskGraph& graph, const cv::Mat& source, int kw, int kh, cv::Mat& ring) {
  ring.create(std::min(source.rows, boxRingRows(kh)), std::max(source.cols, 1), CV_32SC1);
  linkAndAdd(graph, std::make_shared<BoxSumRowTask>(source, kw, kh, ring));
}

void addBoxMeanColumnTask(TaskGraph& graph, const cv::Mat& ring, int kw, int kh,
                          cv::Mat& destination) {
  linkAndAdd(graph, std::make_shared<BoxMeanColumnTask>(ring, kw, kh, destination));
}

void addThresholdTask(TaskGraph& graph, const cv::Mat& source, uint8_t threshold,
                      cv::Mat& destination) {
  createDestination(source, destination);
  linkAndAdd(graph, std::make_shared<ThresholdTask>(source, threshold, destination));
}

void computeGhostWeights(const std::vector<cv::Mat>& frames, int r, std::vector<cv::Mat>& maps,
                         float centre, float width, float preBlurRatio, float differenceBlurDivisor,
                         uint8_t threshold, float maskBlurRatio, bool matchBrightness,
                         bool toneCurve, float adjacentScale) {
  maps.clear();
  const int count = static_cast<int>(frames.size());
  if (r < 0 || r >= count) return;
  const cv::Mat& reference = frames[r];
  const cv::Size size = reference.size();
  maps.resize(frames.size());
  if (reference.empty() || reference.type() != CV_8UC1) {
    for (auto& map : maps) map = cv::Mat(size, CV_8UC1, cv::Scalar(0));
    return;
  }
  const GhostBoxSizes boxes = ghostBoxSizes(std::max(size.width, size.height), preBlurRatio,
                                            differenceBlurDivisor, maskBlurRatio);

  const float referenceMean = imageMean(reference);
  uint8_t table[256];
  cv::Mat toneReference;
  cv::Mat ring;
  {
    TaskGraph graph;
    makeGhostToneLut(table, toneCurve, 0.0f);
    addGhostLutTask(graph, reference, table, toneReference);
    addBoxBlur(graph, toneReference, boxes.preBlur, ring);
    runTaskGraph(graph);
  }

  for (int i = 0; i < count; ++i) {
    if (i == r) {
      maps[i] = cv::Mat(size, CV_8UC1, cv::Scalar(0));
      continue;
    }
    if (frames[i].size() != size || frames[i].type() != CV_8UC1) {
      maps[i] = cv::Mat(size, CV_8UC1, cv::Scalar(255));
      continue;
    }
    const float scale = std::abs(i - r) == 1 ? adjacentScale : 1.0f;
    const float offset = matchBrightness ? referenceMean - imageMean(frames[i]) : 0.0f;
    uint8_t difference[256];
    makeGhostToneLut(table, toneCurve, offset);
    makeGhostDifferenceTable(centre, width, scale, difference);

    TaskGraph graph;
    cv::Mat toneFrame;
    cv::Mat differenceMap(size, CV_8UC1);
    cv::Mat preRing;
    cv::Mat differenceRing;
    cv::Mat maskRing;
    addGhostLutTask(graph, frames[i], table, toneFrame);
    addBoxBlur(graph, toneFrame, boxes.preBlur, preRing);
    linkAndAdd(graph, std::make_shared<GhostDiffTask>(toneReference, toneFrame, difference,
                                                      differenceMap));
    addBoxBlur(graph, differenceMap, boxes.differenceBlur, differenceRing);
    addThresholdTask(graph, differenceMap, threshold, maps[i]);
    addBoxBlur(graph, maps[i], boxes.maskBlur, maskRing);
    runTaskGraph(graph);
  }
}

}  // namespace kvrn
