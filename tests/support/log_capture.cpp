/*
 * Adds a sink to the system's log sinks on construction and removes it on destruction, so capture
 * lasts as long as the object. Logging calls append lines to the sink under its mutex; the queries
 * copy the lines under the same mutex and filter that copy after releasing it.
 */
#include "support/log_capture.h"

#include <spdlog/sinks/base_sink.h>

#include "util/failure_text.h"
#include "util/logging.h"

namespace wren::quarry::test_support {

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LogLine> snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 protected:
  // base_sink calls this with mutex_ already held, so it must not lock again. Name and payload are
  // views good only during the call, hence the string copies.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                      std::string(msg.payload.data(), msg.payload.size()),
                      util::attachedFailure() ? util::printableTrace(util::attachedFailure()) : ""});
  }
  void flush_() override {}

 private:
  std::vector<LogLine> lines_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { util::logSinks().add_sink(sink_); }

LogCapture::~LogCapture() { util::logSinks().remove_sink(sink_); }

std::vector<LogLine> LogCapture::lines() const { return sink_->snapshot(); }

std::vector<std::string> LogCapture::messages(const std::string& logger) const {
  std::vector<std::string> out;
  for (const LogLine& line : lines()) {
    if (logger.empty() || line.logger == logger) out.push_back(line.message);
  }
  return out;
}

std::vector<std::string> LogCapture::messages(const std::string& logger, spdlog::level::level_enum level) const {
  std::vector<std::string> out;
  for (const LogLine& line : lines()) {
    // The level must match exactly: asking for warn leaves out error lines.
    if ((logger.empty() || line.logger == logger) && line.level == level) out.push_back(line.message);
  }
  return out;
}

}  // namespace wren::quarry::test_support
