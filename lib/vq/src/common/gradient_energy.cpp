#include "common/gradient_energy.h"

namespace kvrn {

double gradientEnergy(const cv::Mat& image, int stripHeight, int step) {
  const int rows = image.rows;
  const int cols = image.cols;
  if (cols < 2 || stripHeight < 2 || step < 1 || rows <= stripHeight) return 0.0;

  double sum = 0.0;
  // Each strip yields stripHeight - 1 rows of horizontal and vertical differences.
  for (int y = 0; y + stripHeight < rows; y += step) {
    const cv::Size size(cols - 1, stripHeight - 1);
    const cv::Mat base = image(cv::Rect(cv::Point(0, y), size));
    const cv::Mat right = image(cv::Rect(cv::Point(1, y), size));
    const cv::Mat below = image(cv::Rect(cv::Point(0, y + 1), size));
    cv::Mat dx, dy;
    cv::absdiff(base, right, dx);
    cv::absdiff(below, base, dy);
    const double nx = cv::norm(dx, cv::NORM_L2);
    const double ny = cv::norm(dy, cv::NORM_L2);
    sum += nx * nx + ny * ny;
  }
  // Extrapolates the sampled rows to the whole image before dividing by its area.
  return sum * static_cast<double>(static_cast<float>(step)) / (stripHeight - 1) / cols / rows;
}

}  // namespace kvrn
