/*
 * Formats printf-style messages for the Android log or, elsewhere, for an installed sink or
 * stderr. One mutex guards the sink and its context and stays held during the sink call, so a sink
 * must not call logPrint or setLogSink itself.
 */
#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#if defined(__ANDROID__)
#include <android/log.h>
#endif

namespace kvrn {
namespace {

std::mutex sinkMutex;
LogSink sinkFunction = nullptr;
void* sinkContext = nullptr;

std::string formatText(const char* format, va_list args) {
  va_list copy;
  // The measuring pass consumes its argument list, so it runs on a copy and leaves args for the
  // second pass.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return std::string();
  std::vector<char> text(static_cast<size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  return std::string(text.data(), static_cast<size_t>(length));
}

char priorityLetter(int priority) {
  switch (priority) {
    case kLogFatal: return 'F';
    case kLogError: return 'E';
    default: return 'I';
  }
}

}  // namespace

int logPrint(int priority, const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
#if defined(__ANDROID__)
  const int written = __android_log_vprint(priority, tag, format, args);
  va_end(args);
  return written;
#else
  const std::string text = formatText(format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(sinkMutex);
  if (sinkFunction != nullptr) {
    sinkFunction(sinkContext, priority, tag, text);
  } else {
    // One line per call: the library's own texts carry their newlines at either end.
    std::string line = text;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    std::fprintf(stderr, "%c/%s: %s\n", priorityLetter(priority), tag, line.c_str());
  }
  // Counts the whole formatted text, including trailing newlines that the stderr line drops.
  return static_cast<int>(text.size());
#endif
}

// Taking the lock swaps both values together and waits for a running sink call to finish.
void setLogSink(LogSink sink, void* context) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  sinkFunction = sink;
  sinkContext = context;
}

}  // namespace kvrn
