// Collects the library's log lines for the lifetime of the object instead of printing them.
#ifndef VQ_TESTS_SUPPORT_LOG_CAPTURE_H
#define VQ_TESTS_SUPPORT_LOG_CAPTURE_H

#include <mutex>
#include <string>
#include <vector>

namespace kvrn::test {

struct LogLine {
  int priority;
  std::string tag;
  std::string text;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  // Texts logged under tag, in order.
  std::vector<std::string> texts(const std::string& tag) const;

 private:
  static void receive(void* context, int priority, const std::string& tag,
                      const std::string& text);
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

}  // namespace kvrn::test

#endif  // VQ_TESTS_SUPPORT_LOG_CAPTURE_H
