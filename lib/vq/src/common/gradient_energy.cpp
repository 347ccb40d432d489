#include "common/gradient_energy.h"

#include <vector>

#include "common/row_task.h"
#include "common/task_graph.h"

namespace kvrn {

namespace {

// Row i measures strip i into its own slot: strips read only the image, so no producer and no
// margin. The caller adds the slots in strip order, which keeps the sum that of one pass.
class StripEnergyTask : public RowTask {
 public:
  StripEnergyTask(const cv::Mat& image, int strips, int stripHeight, int step)
      : RowTask(strips, 8, 0),
        image_(image),
        stripHeight_(stripHeight),
        step_(step),
        energies_(static_cast<size_t>(strips)) {}

  // Each strip yields stripHeight - 1 rows of horizontal and vertical differences.
  void processRow(int strip) override {
    const int y = strip * step_;
    const cv::Size size(image_.cols - 1, stripHeight_ - 1);
    const cv::Mat base = image_(cv::Rect(cv::Point(0, y), size));
    const cv::Mat right = image_(cv::Rect(cv::Point(1, y), size));
    const cv::Mat below = image_(cv::Rect(cv::Point(0, y + 1), size));
    cv::Mat dx, dy;
    cv::absdiff(base, right, dx);
    cv::absdiff(below, base, dy);
    const double nx = cv::norm(dx, cv::NORM_L2);
    const double ny = cv::norm(dy, cv::NORM_L2);
    energies_[static_cast<size_t>(strip)] = nx * nx + ny * ny;
  }

  double sum() const {
    double total = 0.0;
    for (double e : energies_) total += e;
    return total;
  }

 private:
  cv::Mat image_;
  int stripHeight_;
  int step_;
  std::vector<double> energies_;
};

}  // namespace

double gradientEnergy(const cv::Mat& image, int stripHeight, int step) {
  const int rows = image.rows;
  const int cols = image.cols;
  if (cols < 2 || stripHeight < 2 || step < 1 || rows <= stripHeight) return 0.0;

  // Strips start every step rows while a whole strip and the row below it fit.
  const int strips = (rows - stripHeight - 1) / step + 1;
  StripEnergyTask task(image, strips, stripHeight, step);
  TaskGraph graph;
  graph.addTask(task);
  runTaskGraph(graph);
  // Extrapolates the sampled rows to the whole image before dividing by its area.
  return task.sum() * static_cast<double>(static_cast<float>(step)) / (stripHeight - 1) / cols /
         rows;
}

}  // namespace kvrn
