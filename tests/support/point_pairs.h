// Point pairs in the registration's packed layout: x, y lists with the identity index list.
#ifndef VQ_TESTS_SUPPORT_POINT_PAIRS_H
#define VQ_TESTS_SUPPORT_POINT_PAIRS_H

#include <cstdint>
#include <vector>

#include "registration/point_pair_set.h"

namespace kvrn::test {

struct PointPairs {
  std::vector<float> src, dst;
  std::vector<uint16_t> indices;

  // Source point (x, y) matched to (u, v).
  void add(float x, float y, float u, float v) {
    src.insert(src.end(), {x, y});
    dst.insert(dst.end(), {u, v});
    indices.push_back(static_cast<uint16_t>(indices.size()));
  }

  PointPairSet set() const {
    PointPairSet s;
    s.srcPoints = src.data();
    s.dstPoints = dst.data();
    s.pairCount = static_cast<uint32_t>(indices.size());
    s.indices = indices.data();
    s.indexCount = static_cast<uint32_t>(indices.size());
    return s;
  }
};

}  // namespace kvrn::test

#endif  // VQ_TESTS_SUPPORT_POINT_PAIRS_H
