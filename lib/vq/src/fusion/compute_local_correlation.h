// How well two registered 8-bit planes agree locally: a normalised cross-correlation over a square
// window, taken at a reduced level where the window covers a set fraction of the plane. Window
// statistics are exact box means of the pixels and of their 16-bit products, in 32-bit floats.
#ifndef VQ_FUSION_COMPUTE_LOCAL_CORRELATION_H
#define VQ_FUSION_COMPUTE_LOCAL_CORRELATION_H

#include <vector>

#include <opencv2/core.hpp>

namespace kvrn {

// The reduction level and window that a window of n full-resolution pixels maps to: the plane is
// halved level times (n halved while it exceeds 9) and the window is 5, 7 or 9 level pixels.
struct CorrelationWindow {
  int level;
  int window;
};
CorrelationWindow correlationWindow(int n);

// out: CV_32FC1 at the level size (ceil of the plane's size over 2^level), the correlation of A
// and B (CV_8UC1, one size) over each window, or 0.001 where either local variance is at most
// threshold^2. Planes too small for the window at that level (fewer than window / 2 + 1 rows or
// window - 1 columns), empty planes, or planes of different size or type give an all-0.001 map of
// the level size (empty for empty planes): nothing there is known to agree.
void computeLocalCorrelation(const cv::Mat& a, const cv::Mat& b, cv::Mat& out, int n,
                             float threshold);

// |computeLocalCorrelation| with n = lroundf(max(rows, cols) / divisor): 1 where the planes agree
// up to a linear change of brightness (also an inverted one), towards 0 where they do not.
void computeCorrelationCost(const cv::Mat& a, const cv::Mat& b, cv::Mat& out, double divisor,
                            float threshold);

// costs[k] = computeCorrelationCost(a, bs[k], divisor, threshold) for every k, on the worker pool
// (so not from inside a row task): at the levels taken from 2 x 2 or 4 x 4 means, rows stream
// through the level means and the correlation rows, A's means and window means taken once for
// all; otherwise each comparison is one worker's.
void computeCorrelationCosts(const cv::Mat& a, const std::vector<cv::Mat>& bs,
                             std::vector<cv::Mat>& costs, double divisor, float threshold);

// Level means of an 8-bit plane (level 0: the plane as floats) and of the products of two 8-bit
// planes of one size, CV_32FC1. Rows and columns past the plane reflect without repeating the
// edge; level 3 and above shrink the 4 x 4 means further by area.
void shrinkToFloat(const cv::Mat& plane, int level, cv::Mat& out);
void shrinkProductToFloat(const cv::Mat& a, const cv::Mat& b, int level, cv::Mat& out);

// sum = rows row - w/2 .. row + w/2 of a CV_32FC1 plane added in order, row indices reflected
// without repeating the edge row. Needs rows > w / 2; sum holds plane.cols floats.
void sumWindowRows(const cv::Mat& plane, int row, int w, float* sum);

// out[x] = mean of the w x w window from a row of w-row sums (w = 5, 7 or 9; any other w is
// taken as 9).
void boxMeanRowF32(const float* sums, int width, int w, float* out);

}  // namespace kvrn

#endif  // VQ_FUSION_COMPUTE_LOCAL_CORRELATION_H
