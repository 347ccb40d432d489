// The post filter that removes residual noise from a fused NV21 result while keeping its edges:
// a recursive domain transform in Q7 fixed point, streamed as row tasks over eight interleaved
// tiles of each plane (enhance/edge_filter/lane_layout.h).
#ifndef VQ_ENHANCE_EDGE_FILTER_EDGE_AWARE_FILTER_H
#define VQ_ENHANCE_EDGE_FILTER_EDGE_AWARE_FILTER_H

#include <cstdint>

#include <opencv2/core.hpp>

namespace kvrn {

// table[i] = 256 * 2^(-i/256) in single precision, rounded to nearest even and saturated to
// 0..255: 255 for i = 0, 128 for i = 255.
void expWeightTable(uint8_t table[256]);

// One object serves the calls of one process call; its scratch planes only grow, so the second
// call reuses the first one's memory. Not for use by two threads at once.
class EdgeAwareFilter {
 public:
  EdgeAwareFilter();

  // Filters the luma values (8-bit, one channel) and, unless empty, the chroma values (8-bit, V U
  // pairs) steered by the edge image (8-bit, the luma's size), which must not be an output of the
  // same call. Outputs are created at their inputs' sizes and may be the inputs themselves. The
  // optional guide (8-bit, quarter luma resolution, at least ceil(rows/4) x ceil(cols/4)) scales
  // the edge distance by guide/256 per pixel. Sigmas up to 1.0 act as 1.0 and iteration counts
  // below 1 as 1. Without chroma the chroma output is left untouched.
  //
  // A stage whose plane is too small for the eight tiles (a quarter of the luma width under 2K,
  // half its height or half a chroma side under K; K is 6 or 7), whose edge image is not the
  // luma's size, whose chroma is larger than half the edge image rounded up, or whose guide does
  // not cover it, copies its values to its output unfiltered. Odd widths and heights are filtered
  // like even ones. Planes of other types are refused through the imaging library's error route.
  void apply(cv::InputArray edge, cv::InputArray lumaValues, cv::InputArray chromaValues,
             cv::OutputArray lumaOutput, cv::OutputArray chromaOutput, double lumaSpatialSigma,
             double lumaRangeSigma, double chromaSpatialSigma, double chromaRangeSigma,
             cv::InputArray guide, int iterations);

  // The two stages of apply, without its floors: output must already have the values' size and
  // type (it may be values itself); guide may be empty.
  void filterLuma(const cv::Mat& edge, const cv::Mat& values, const cv::Mat& guide,
                  cv::Mat& output, double spatialSigma, double rangeSigma, int iterations);
  void filterChroma(const cv::Mat& edge, const cv::Mat& values, const cv::Mat& guide,
                    cv::Mat& output, double spatialSigma, double rangeSigma, int iterations);

 private:
  cv::Mat lanePlane_;          // values in lane layout, Q7
  cv::Mat horizontalWeights_;  // edge differences to the right-hand neighbour, then weights
  cv::Mat verticalWeights_;    // the same towards the next lane row
  cv::Mat guideLanes_;         // a ring of guide rows in lane layout, Q7
  uint8_t expValues_[32];
  int8_t expSlopes_[32];
};

}  // namespace kvrn

#endif  // VQ_ENHANCE_EDGE_FILTER_EDGE_AWARE_FILTER_H
