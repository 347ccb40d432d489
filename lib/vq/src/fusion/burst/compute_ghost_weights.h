// Ghost maps: per frame of a burst, at quarter resolution, where it differs from the reference
// frame enough to be a moving object rather than noise (0 = agrees, 255 = moved). The merge turns
// them into frame weights.
#ifndef VQ_FUSION_BURST_COMPUTE_GHOST_WEIGHTS_H
#define VQ_FUSION_BURST_COMPUTE_GHOST_WEIGHTS_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "common/task_graph.h"

namespace kvrn {

// Box sizes of the three blurs for a quarter-resolution frame whose longer side is longSide
// (odd; 1 means that blur is skipped).
struct GhostBoxSizes {
  int preBlur;
  int differenceBlur;
  int maskBlur;
};
GhostBoxSizes ghostBoxSizes(int longSide, float preBlurRatio, float differenceBlurDivisor,
                            float maskBlurRatio);

// Q15 normalisation of a box of area pixels (area >= 1): sum >> shift stays below 32768 and
// (shifted sum * gain + 0x4000) >> 15 is the mean.
struct BoxNormalisation {
  int shift;
  int16_t gain;
};
BoxNormalisation boxNormalisation(int area);

// out[j] = base[clamp(j + round(offset))], base the fixed shadow-lifting curve or the identity.
void makeGhostToneLut(uint8_t* out, bool toneCurve, float offset);

// The difference table of one frame: the logistic curve L (0 at small differences, 255 at large
// ones, L(centre) about 127) read at the difference times scale.
void makeGhostDifferenceTable(float centre, float width, float scale, uint8_t* out);

// frames: quarter-resolution CV_8UC1 frames of one size; r: the reference. maps receives one
// CV_8UC1 map per frame (map r all zero). The three blurs shrink to the largest odd box the frame
// holds. A frame of another size or type than the reference gets an all-255 map (it never takes
// part); an r outside the list leaves maps empty.
void computeGhostWeights(const std::vector<cv::Mat>& frames, int r, std::vector<cv::Mat>& maps,
                         float centre, float width, float preBlurRatio, float differenceBlurDivisor,
                         uint8_t threshold, float maskBlurRatio, bool matchBrightness,
                         bool toneCurve, float adjacentScale);

// Builders of single steps of the ghost chain. Each appends one heap task that the graph owns,
// linked after the graph's last task, and (re)creates the destination at the source's size (a
// buffer of its own if it shared the source's). The steps hand out bands of rows, so a graph
// chains only these. addBoxBlurTask: the k x k mean, reflected at every border without repeating
// the edge, with k shrunk to the largest odd box the image holds; with nothing left to average
// (k <= 1, or a 1 x 1 box) the destination is a copy.
void addGhostLutTask(TaskGraph& graph, const cv::Mat& source, const uint8_t* table,
                     cv::Mat& destination);
void addBoxBlurTask(TaskGraph& graph, const cv::Mat& source, int k, cv::Mat& destination);
void addThresholdTask(TaskGraph& graph, const cv::Mat& source, uint8_t threshold,
                      cv::Mat& destination);

}  // namespace kvrn

#endif  // VQ_FUSION_BURST_COMPUTE_GHOST_WEIGHTS_H
