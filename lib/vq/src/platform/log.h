// Android-style logging. On Android the calls go to the system log; elsewhere each call writes one
// line to stderr, or to a sink that tests install to capture the lines.
#ifndef VQ_PLATFORM_LOG_H
#define VQ_PLATFORM_LOG_H

#include <string>

namespace kvrn {

// The Android priority values the library logs at.
constexpr int kLogError = 6;
constexpr int kLogFatal = 7;

// Same arguments and result as __android_log_print.
int logPrint(int priority, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Receives every line instead of stderr while installed; null restores stderr.
using LogSink = void (*)(void* context, int priority, const std::string& tag,
                         const std::string& text);
void setLogSink(LogSink sink, void* context);

}  // namespace kvrn

#endif  // VQ_PLATFORM_LOG_H
