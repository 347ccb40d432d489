#include "fusion/burst/compute_ghost_weights.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "common/box_kernels.h"
#include "common/lut_kernels.h"
#include "common/reflect_index.h"
#include "common/row_arith.h"
#include "common/row_task.h"

namespace kvrn {

namespace {

constexpr int kWindow = 8;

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

// Rows per band: the ghost chain's steps hand out bands of rows rather than single rows, so that
// a blur slides its column sums down a band instead of summing kh rows for every row, and claims
// are few. Sixteen keeps the sums of a band's first row a small part of its work (the largest box
// of the default settings has 41 rows) and still gives a 750-row frame 47 bands to share out.
constexpr int kBandRows = 16;

int bandsOf(int rows) { return (rows + kBandRows - 1) / kBandRows; }

int oddAtMost(int n) { return (n % 2 == 1) ? n : n - 1; }

void linkAndAdd(TaskGraph& graph, const std::shared_ptr<RowTask>& task) {
  task->linkAfter(graph.tasks.empty() ? nullptr : graph.tasks.back().get());
  graph.addTask(task);
}

// A destination that shares its source's pixels gets a buffer of its own.
void createDestination(const cv::Mat& source, cv::Mat& destination) {
  if (!destination.empty() && destination.datastart == source.datastart) destination = cv::Mat();
  destination.create(source.size(), CV_8UC1);
}

// A byte-row operation of the ghost chain.
struct GhostRowOp {
  enum Kind { kToneTable, kDifference, kThreshold };
  Kind kind = kToneTable;
  uint8_t values[32] = {};  // tone table: the compact form
  int8_t slopes[32] = {};
  cv::Mat reference;        // difference: |reference - row| looked up in table
  uint8_t table[256] = {};
  bool flatFrom32 = false;  // table constant from entry 32 on: the 33-entry lookup serves
  uint8_t threshold = 0;    // threshold: 255 above it, else 0

  static GhostRowOp toneTable(const uint8_t* lut) {
    GhostRowOp op;
    op.kind = kToneTable;
    compactLut256(lut, op.values, op.slopes);
    return op;
  }
  static GhostRowOp difference(const cv::Mat& reference, const uint8_t* table) {
    GhostRowOp op;
    op.kind = kDifference;
    op.reference = reference;
    std::memcpy(op.table, table, sizeof op.table);
    op.flatFrom32 = std::all_of(table + 32, table + 256, [&](uint8_t v) { return v == table[32]; });
    return op;
  }
  static GhostRowOp thresholdAt(uint8_t threshold) {
    GhostRowOp op;
    op.kind = kThreshold;
    op.threshold = threshold;
    return op;
  }
};

// A kw x kh box blur, reflected at every border without repeating the edge, as Q15 means.
struct BoxBlur {
  int kw = 1;
  int kh = 1;
  BoxNormalisation norm{0, 0};
};

// One step of the ghost chain over a band of rows: each row of the input, or its blurred row,
// goes through the byte operations in order into the output image. A blur keeps the column sums
// of its kh input rows and moves them down the band one row at a time, then boxes them
// horizontally from their prefix sums; this is the exact reflected box sum, so the means are
// those of any other order of summing.
class GhostStageTask : public RowTask {
 public:
  // Window 8 bands; each band in flight owns slot b & 7 of the scratch rows. The producer is a
  // step of the same chain, so it counts bands too: with B rows a band, a blurred band b reads
  // input rows up to B b + B - 1 + kh / 2, which lie in the producer's bands up to
  // b + ceil((kh / 2) / B): that is the margin.
  GhostStageTask(const cv::Mat& input, const BoxBlur* blur, std::vector<GhostRowOp> ops,
                 const cv::Mat& output)
      : RowTask(bandsOf(input.rows), kWindow,
                blur ? (blur->kh / 2 + kBandRows - 1) / kBandRows : 0),
        rows_(input.rows),
        cols_(input.cols),
        input_(input),
        ops_(std::move(ops)),
        output_(output),
        bytes_(3 * kWindow, std::max(cols_, 1), CV_8UC1) {
    if (blur) {
      blur_ = *blur;
      blurred_ = true;
      words_.create(3 * kWindow, std::max(cols_, 1), CV_32SC1);
      windowRows_.resize(static_cast<size_t>(kWindow * blur->kh));
    }
  }

  void processRow(int band) override {
    const int slot = band & (kWindow - 1);
    const int first = band * kBandRows;
    const int end = std::min(rows_, first + kBandRows);
    for (int y = first; y < end; ++y) {
      uint8_t* const out = output_.ptr<uint8_t>(y);
      const uint8_t* row = input_.ptr<uint8_t>(y);
      if (blurred_) {
        uint8_t* mean = ops_.empty() ? out : bytes_.ptr<uint8_t>(3 * slot + 2);
        blurRow(slot, y, y == first, mean);
        row = mean;
      }
      for (size_t k = 0; k < ops_.size(); ++k) {
        uint8_t* result = k + 1 == ops_.size() ? out : bytes_.ptr<uint8_t>(3 * slot + (k & 1));
        apply(ops_[k], y, row, result);
        row = result;
      }
      if (row != out) std::memcpy(out, row, static_cast<size_t>(cols_));
    }
  }

 private:
  const uint8_t* inputRow(int y) const { return input_.ptr<uint8_t>(reflectIndex(y, rows_)); }

  void blurRow(int slot, int y, bool first, uint8_t* out) {
    const int rv = blur_.kh / 2;
    uint32_t* sums = words_.ptr<uint32_t>(3 * slot);
    int32_t* prefix = words_.ptr<int32_t>(3 * slot + 1);
    int32_t* boxed = words_.ptr<int32_t>(3 * slot + 2);
    if (first) {
      const uint8_t** window = &windowRows_[static_cast<size_t>(slot * blur_.kh)];
      for (int j = 0; j < blur_.kh; ++j) window[j] = inputRow(y - rv + j);
      sumRowsU8ToU32(window, blur_.kh, cols_, sums);
    } else {
      slideColumnSums(inputRow(y + rv), inputRow(y - rv - 1), cols_, sums);
    }
    prefixSumRowS32(reinterpret_cast<const int32_t*>(sums), cols_, prefix);
    boxFilterRow(prefix, cols_, blur_.kw / 2, boxed);
    shiftGainToU8(reinterpret_cast<const uint32_t*>(boxed), cols_, blur_.norm.gain,
                  blur_.norm.shift, out);
  }

  void apply(const GhostRowOp& op, int y, const uint8_t* in, uint8_t* out) const {
    switch (op.kind) {
      case GhostRowOp::kToneTable:
        applyCompactLut(in, cols_, op.values, op.slopes, out);
        break;
      case GhostRowOp::kDifference:
        absDiffRowsU8(op.reference.ptr<uint8_t>(y), in, cols_, out);
        if (op.flatFrom32) {
          lut33U8(out, cols_, op.table, out);
        } else {
          for (int x = 0; x < cols_; ++x) out[x] = op.table[out[x]];
        }
        break;
      case GhostRowOp::kThreshold:
        thresholdMaskU8(in, cols_, op.threshold, out);
        break;
    }
  }

  int rows_;
  int cols_;
  cv::Mat input_;
  bool blurred_ = false;
  BoxBlur blur_;
  std::vector<GhostRowOp> ops_;
  cv::Mat output_;
  cv::Mat bytes_;  // per slot: two operation results and a blurred row
  cv::Mat words_;  // per slot: the window's column sums, their prefix sums and the box sums
  std::vector<const uint8_t*> windowRows_;  // per slot: the kh input rows of a band's first row
};

// Builds a chain of steps over one image: operations gather into the current step until a blur,
// which needs the whole previous result and so starts the next step, or the end. The results
// between steps go into the given images (made at the source's size).
class GhostChain {
 public:
  GhostChain(TaskGraph& graph, const cv::Mat& source, std::vector<cv::Mat>& between)
      : graph_(graph), input_(source), between_(between) {}

  GhostChain& apply(GhostRowOp op) {
    ops_.push_back(std::move(op));
    return *this;
  }

  // A k x k blur, shrunk to what the image holds; skipped when nothing is left to average.
  GhostChain& blur(int k) {
    if (k <= 1) return *this;
    const int kw = std::min(k, oddAtMost(input_.cols));
    const int kh = std::min(k, oddAtMost(input_.rows));
    if (kw * kh < 2) return *this;
    if (blurred_ || !ops_.empty()) {
      if (between_.size() <= used_) between_.emplace_back();
      cv::Mat& result = between_[used_++];
      result.create(input_.size(), CV_8UC1);
      addStep(result);
      input_ = result;
    }
    blur_ = {kw, kh, boxNormalisation(kw * kh)};
    blurred_ = true;
    return *this;
  }

  void into(const cv::Mat& destination) { addStep(destination); }

 private:
  void addStep(const cv::Mat& output) {
    linkAndAdd(graph_, std::make_shared<GhostStageTask>(input_, blurred_ ? &blur_ : nullptr,
                                                        std::move(ops_), output));
    ops_.clear();
    blurred_ = false;
  }

  TaskGraph& graph_;
  cv::Mat input_;
  std::vector<cv::Mat>& between_;
  size_t used_ = 0;
  bool blurred_ = false;
  BoxBlur blur_;
  std::vector<GhostRowOp> ops_;
};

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
  std::vector<cv::Mat> between;
  GhostChain(graph, source, between).apply(GhostRowOp::toneTable(table)).into(destination);
}

void addBoxBlurTask(TaskGraph& graph, const cv::Mat& source, int k, cv::Mat& destination) {
  createDestination(source, destination);
  std::vector<cv::Mat> between;
  GhostChain(graph, source, between).blur(k).into(destination);
}

void addThresholdTask(TaskGraph& graph, const cv::Mat& source, uint8_t threshold,
                      cv::Mat& destination) {
  createDestination(source, destination);
  std::vector<cv::Mat> between;
  GhostChain(graph, source, between).apply(GhostRowOp::thresholdAt(threshold)).into(destination);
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
  // One graph for the whole burst: the reference's chain, then each frame's after it, so the
  // frames stream through the workers without a graph draining between them. Every step of a
  // frame's chain follows the reference's last step band by band, so the rows of the toned
  // reference that a difference reads are complete. The results between steps are each frame's
  // own; they are quarter-size images, gone before the merge allocates its full-size planes.
  TaskGraph graph;
  std::vector<std::vector<cv::Mat>> between(frames.size());
  uint8_t table[256];
  cv::Mat toneReference(size, CV_8UC1);
  makeGhostToneLut(table, toneCurve, 0.0f);
  GhostChain(graph, reference, between[r])
      .apply(GhostRowOp::toneTable(table))
      .blur(boxes.preBlur)
      .into(toneReference);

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

    // Tone table, pre-blur, difference to the reference through its table, difference blur,
    // threshold, mask blur: one step between each two blurs.
    maps[i].create(size, CV_8UC1);
    GhostChain(graph, frames[i], between[i])
        .apply(GhostRowOp::toneTable(table))
        .blur(boxes.preBlur)
        .apply(GhostRowOp::difference(toneReference, difference))
        .blur(boxes.differenceBlur)
        .apply(GhostRowOp::thresholdAt(threshold))
        .blur(boxes.maskBlur)
        .into(maps[i]);
  }
  runTaskGraph(graph);
}

}  // namespace kvrn
