// Captures the log lines of the system's loggers while it lives, for tests
// that assert a line's text and level. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/common.h>

namespace wren::quarry::test_support {

struct LogLine {
  std::string logger;
  spdlog::level::level_enum level;
  std::string message;
  std::string trace;  // printable trace of the attached failure, empty when none
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  // The messages of one logger (all loggers when `logger` is empty).
  std::vector<std::string> messages(const std::string& logger = "") const;
  // The messages at one level of one logger.
  std::vector<std::string> messages(const std::string& logger, spdlog::level::level_enum level) const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace wren::quarry::test_support
