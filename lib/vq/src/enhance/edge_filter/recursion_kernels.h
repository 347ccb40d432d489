// The edge-aware filter's recursion steps on Q7 lane rows: x += (w * (neighbour - x) + 128) >> 8
// with an arithmetic shift, w a weight byte, all in 16-bit wrap-around arithmetic. Every element
// is eight lanes (one vector of 8 values and 8 weight bytes); the recursion runs along elements,
// never across lanes. Raw rows and counts; nothing is allocated.
#ifndef VQ_ENHANCE_EDGE_FILTER_RECURSION_KERNELS_H
#define VQ_ENHANCE_EDGE_FILTER_RECURSION_KERNELS_H

#include <cstdint>

namespace kvrn {

// (w * d + 128) >> 8: exact halves go up, everything else is floored.
inline int16_t recursionStep(uint8_t w, int16_t d) {
  return static_cast<int16_t>((w * d + 128) >> 8);
}

// Every weight is used squared `squarings` times, w -> (w * w + 128) >> 8 each time (as
// squareWeights), formed where it is loaded: the weight rows are only read, and iteration n of
// the filter squares the first iteration's weights n - 1 times on the way.
//
// For two lane rows of `elements` elements at once (independent chains in flight): left to right
// x[j] += step(w[j - 1], x[j - 1] - x[j]) for j = 1..elements-1, then right to left
// x[j] += step(w[j], x[j + 1] - x[j]) for j = elements-2..0. w holds elements - 1 weights.
void recurseLaneRowPair(int16_t* x0, const uint8_t* w0, int16_t* x1, const uint8_t* w1,
                        int elements, int squarings = 0);
// x[i] += step(w[i], neighbour[i] - x[i]) for n values. nextX and nextW, when given, are the n
// values and weights a pass takes next; they are fetched into cache on the way.
void recurseTowards(int16_t* x, const int16_t* neighbour, const uint8_t* w, int n,
                    int squarings = 0, const int16_t* nextX = nullptr,
                    const uint8_t* nextW = nullptr);

}  // namespace kvrn

#endif  // VQ_ENHANCE_EDGE_FILTER_RECURSION_KERNELS_H
