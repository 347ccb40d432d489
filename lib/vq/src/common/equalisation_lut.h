// Histogram equalisation table from eight partial histograms.
#ifndef VQ_COMMON_EQUALISATION_LUT_H
#define VQ_COMMON_EQUALISATION_LUT_H

#include <opencv2/core.hpp>

namespace kvrn {

// histogram: 8 x 256 CV_32S partial counts (row s counts the image rows r with r & 7 == s); they
// are summed into row 0. table (1 x 256 CV_8UC1, created if needed) receives each grey level's
// cumulative share of the width x height pixels scaled to 0..255: entry 0 truncated, the others
// rounded to nearest. An image without pixels gets the identity table.
void buildEqualisationLut(cv::Mat& histogram, int width, int height, cv::Mat& table);

}  // namespace kvrn

#endif  // VQ_COMMON_EQUALISATION_LUT_H
