// The DSP support interface, configured per session with attribute pairs.
#ifndef VQ_ENHANCE_DSP_BRASQ_H
#define VQ_ENHANCE_DSP_BRASQ_H

#include <cstdint>

namespace kvrn {

struct BrasqAttribute {
  int32_t id;
  int32_t value;
};

// Method 2 with the count and the pairs; the invocation's result.
int brasqInit(const BrasqAttribute* attributes, uint32_t count);
// Method 1; the invocation's result.
int brasqDeinit();

}  // namespace kvrn

#endif  // VQ_ENHANCE_DSP_BRASQ_H
