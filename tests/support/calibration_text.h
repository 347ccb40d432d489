// A calibration text with every key of the record present and valid.
#ifndef VQ_TESTS_SUPPORT_CALIBRATION_TEXT_H
#define VQ_TESTS_SUPPORT_CALIBRATION_TEXT_H

#include <string>
#include <vector>

namespace kvrn::test {

// One "key = value" line per key, in the record's order. Main focal length 3.5, aux 4.2.
std::vector<std::string> calibrationLines();

// The lines joined with '\n', leaving out the line at index skip (none when out of range).
std::string calibrationText(int skip = -1);

}  // namespace kvrn::test

#endif  // VQ_TESTS_SUPPORT_CALIBRATION_TEXT_H
