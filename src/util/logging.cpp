#include "util/logging.h"

#include <mutex>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace wren::quarry::util {
namespace {

std::shared_ptr<spdlog::sinks::dist_sink_mt> makeSinks() {
  auto sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
  // Standard error, so that a tool printing its results on standard output
  // (a benchmark's JSON, say) keeps it clean.
  auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  console->set_pattern("%Y-%m-%d %H:%M:%S,%e %^%-5l%$ [%t] %n: %v");
  sinks->add_sink(console);
  return sinks;
}

std::shared_ptr<spdlog::sinks::dist_sink_mt>& sharedSinks() {
  static std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = makeSinks();
  return sinks;
}

}  // namespace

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
