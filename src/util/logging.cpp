#include "util/logging.h"

#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "util/thread_name.h"

namespace wren::quarry::util {
namespace {

// Sinks format on the logging thread, so the thread-local name is the caller's.
class ThreadNameFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg&, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string& name = currentThreadName();
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<ThreadNameFlag>(); }
};

std::shared_ptr<spdlog::sinks::dist_sink_mt> makeSinks() {
  auto sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
  // Standard error, so that a tool printing its results on standard output
  // (a benchmark's JSON, say) keeps it clean.
  auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  console->set_formatter(makeLogFormatter("%Y-%m-%d %H:%M:%S,%e %^%-5l%$ [%t] %n: %v"));
  sinks->add_sink(console);
  return sinks;
}

std::shared_ptr<spdlog::sinks::dist_sink_mt>& sharedSinks() {
  static std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = makeSinks();
  return sinks;
}

}  // namespace

std::unique_ptr<spdlog::formatter> makeLogFormatter(const std::string& pattern) {
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  formatter->add_flag<ThreadNameFlag>('t').set_pattern(pattern);
  return formatter;
}

spdlog::sinks::dist_sink_mt& logSinks() { return *sharedSinks(); }

std::shared_ptr<spdlog::logger> getLogger(const std::string& name) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, sharedSinks());
  logger->set_level(spdlog::level::info);
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace wren::quarry::util
