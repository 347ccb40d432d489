// One digest test over every row of the parity tables; each file of tests/parity/ adds its rows.
// The expected values are the ARM build's; the x86 build must give the same bytes. A new row
// starts with expected 0: the failure message prints the digest to check in (taken from the ARM
// run, see README).
#ifndef VQ_TESTS_PARITY_PARITY_CASE_H
#define VQ_TESTS_PARITY_PARITY_CASE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include <opencv2/core.hpp>

#include "support/digest.h"

namespace kvrn::test {

struct ParityCase {
  const char* name;
  void (*produce)(Digest&);
  uint64_t expected;
};

// Names the row in test listings instead of dumping its bytes (which hold addresses).
inline void PrintTo(const ParityCase& c, std::ostream* os) { *os << c.name; }

inline std::string parityCaseName(const ::testing::TestParamInfo<ParityCase>& info) {
  return info.param.name;
}

class ParityDigest : public ::testing::TestWithParam<ParityCase> {};

// An image's size, then its pixel bytes row by row (row padding left out).
inline void addImage(Digest& d, const cv::Mat& m) {
  d.addValue(m.rows);
  d.addValue(m.cols);
  for (int y = 0; y < m.rows; ++y) d.add(m.ptr<uint8_t>(y), m.cols * m.elemSize());
}

}  // namespace kvrn::test

#endif  // VQ_TESTS_PARITY_PARITY_CASE_H
