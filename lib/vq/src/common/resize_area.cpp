#include "common/resize_area.h"

#include <opencv2/imgproc.hpp>

#include "common/box_downsample.h"
#include "common/planes_overlap.h"
#include "common/row_task.h"
#include "common/task_graph.h"
#include "common/truncate_to_int.h"

namespace kvrn {
namespace {

using BoxRowKernel = void (*)(const uint8_t*, ptrdiff_t, int, uint8_t*);

// Row r of a box step from source rows factor r onwards: rows stand alone, so no margin; the
// window of 8 keeps a few source bands in flight per worker.
class BoxStepTask : public RowTask {
 public:
  BoxStepTask(const cv::Mat& src, int factor, BoxRowKernel kernel, const cv::Mat& step)
      : RowTask(step.rows, 8, 0), src_(src), factor_(factor), kernel_(kernel), step_(step) {}
  void processRow(int row) override {
    kernel_(src_.ptr<uint8_t>(factor_ * row), static_cast<ptrdiff_t>(src_.step[0]), step_.cols,
            step_.ptr<uint8_t>(row));
  }

 private:
  cv::Mat src_;
  int factor_;
  BoxRowKernel kernel_;
  cv::Mat step_;
};

// The box step of the top-left whole blocks of src, on the pool. It goes straight into dst when
// the step is the result and dst shares no bytes with src; otherwise into an image of its own.
cv::Mat boxStep(const cv::Mat& src, int factor, BoxRowKernel kernel, cv::Size target,
                cv::OutputArray dst) {
  const cv::Size size(src.cols / factor, src.rows / factor);
  cv::Mat step;
  if (size == target && dst.kind() == cv::_InputArray::MAT) {
    dst.create(size, src.type());
    step = dst.getMat();
    if (planesOverlap(step, src)) step = cv::Mat();
  }
  if (step.empty()) step.create(size, src.type());
  BoxStepTask task(src, factor, kernel, step);
  TaskGraph graph;
  graph.addTask(task);
  runTaskGraph(graph);
  return step;
}

// Puts a step image of the target size into dst, unless it was made there.
void placeStep(const cv::Mat& step, cv::OutputArray dst) {
  if (dst.kind() != cv::_InputArray::MAT || step.data != dst.getMat().data) step.copyTo(dst);
}

}  // namespace

void resizeArea(cv::InputArray srcArray, cv::OutputArray dst, cv::Size dsize, double fx,
                double fy, int interpolation) {
  // A header of our own: dst may be the caller's src object and be reallocated below.
  const cv::Mat src = srcArray.getMat();
  if (src.empty()) {
    return;
  }
  if (dsize.area() == 0) {
    if (fx <= 0) {
      return;
    }
    if (fy == 0) {
      fy = fx;
    }
    dsize = cv::Size(truncateToInt(src.cols * fx), truncateToInt(src.rows * fy));
    if (dsize.width <= 0 || dsize.height <= 0) {
      return;
    }
  }

  const int width = dsize.width;
  const int height = dsize.height;
  if (src.type() == CV_8UC1 && width < src.cols && height < src.rows &&
      interpolation == cv::INTER_AREA) {
    cv::Mat step;
    if (src.cols / 4 >= width && src.rows / 4 >= height) {
      step = boxStep(src, 4, downsampleRow4x4, dsize, dst);
    } else if (src.cols / 2 < width || src.rows / 2 < height) {
      const cv::Size twoThirds((2 * src.cols) / 3, (2 * src.rows) / 3);
      if (twoThirds.width < width || twoThirds.height < height) {
        step = src;
      } else {
        cv::resize(src, step, twoThirds, 0, 0, cv::INTER_AREA);
      }
    } else {
      step = boxStep(src, 2, downsampleRow2x2, dsize, dst);
    }
    if (step.size() == dsize) {
      placeStep(step, dst);
    } else {
      cv::resize(step, dst, dsize, 0, 0, cv::INTER_AREA);
    }
    return;
  }

  // An exact halving of interleaved chroma: the pair box step gives cv::resize's bytes.
  if (src.type() == CV_8UC2 && interpolation == cv::INTER_AREA && src.cols == 2 * width &&
      src.rows == 2 * height) {
    placeStep(boxStep(src, 2, downsamplePairRow2x2, dsize, dst), dst);
    return;
  }
  if (dsize == src.size()) {
    const bool alreadyThere = dst.kind() == cv::_InputArray::MAT && !dst.empty() &&
                              dst.getMat().data == src.data && dst.type() == src.type();
    if (!alreadyThere) {
      src.copyTo(dst);
    }
    return;
  }
  cv::resize(src, dst, dsize, 0, 0, interpolation);
}

}  // namespace kvrn
