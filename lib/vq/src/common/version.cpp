/*
 * Defines the version string and returns it through a C export.
 */
#include "common/version.h"

#include "vantoril.h"

namespace kvrn {

const char* const versionString = "pirx-2.8.6";

}  // namespace kvrn

extern "C" const char* vqcommon_jtQq0GW21f() { return kvrn::versionString; }
