#ifndef VQ_COMMON_VERSION_H
#define VQ_COMMON_VERSION_H

namespace kvrn {

// "pirx-2.8.6": returned by the version export and shown in the library's log lines.
extern const char* const versionString;

}  // namespace kvrn

#endif  // VQ_COMMON_VERSION_H
