/*
 * Routes the library's log sink into a vector while a LogCapture lives; receive gets the object
 * back through the context pointer, and the mutex orders its writes against readers.
 */
#include "support/log_capture.h"

#include "platform/log.h"

namespace kvrn::test {

LogCapture::LogCapture() { setLogSink(&LogCapture::receive, this); }

LogCapture::~LogCapture() { setLogSink(nullptr, nullptr); }

void LogCapture::receive(void* context, int priority, const std::string& tag,
                         const std::string& text) {
  auto* self = static_cast<LogCapture*>(context);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->lines_.push_back({priority, tag, text});
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::texts(const std::string& tag) const {
  std::vector<std::string> result;
  // lines() hands over a copy, so the filtering runs without the lock.
  for (const LogLine& line : lines()) {
    if (line.tag == tag) result.push_back(line.text);
  }
  return result;
}

}  // namespace kvrn::test
