// The calibration text parser over arbitrary bytes and lengths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/calibration_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const kvrn::CalibrationData calibration(
      std::string(reinterpret_cast<const char*>(data), size));
  // Completeness is exactly every presence bit; anything else is a parser fault.
  if (calibration.isComplete() != calibration.presence.all()) std::abort();
  return 0;
}
