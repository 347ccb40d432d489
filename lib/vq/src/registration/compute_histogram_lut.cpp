/*
 * Fills the equalisation table of one image by running a row histogram task alone in a graph of
 * its own.
 */
#include "registration/compute_histogram_lut.h"

#include "common/histogram_tasks.h"
#include "common/task_graph.h"

namespace kvrn {

void computeHistogramLut(const cv::Mat& image, cv::Mat& lut) {
  if (image.type() != CV_8UC1 || image.empty()) {
    return;
  }
  RowHistogramTask histogram(nullptr, image, lut);
  TaskGraph graph;
  graph.addTask(histogram);
  runTaskGraph(graph);
}

}  // namespace kvrn
