// Loggers of the whole system: one per class, named after the class, INFO by
// default, all writing to one process-wide list of sinks (standard error at
// first; the web application's start-up replaces it with its configured
// sinks, and tests add a capturing sink). Safe from any thread.
#pragma once

#include <memory>
#include <string>

#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

namespace wren::quarry::util {

// The logger named `name`, made on first use.
std::shared_ptr<spdlog::logger> getLogger(const std::string& name);

// The sinks every logger of the system writes to.
spdlog::sinks::dist_sink_mt& logSinks();

// A line formatter for `pattern` (spdlog's flags) in which "%t" writes the
// thread's readable name (util::currentThreadName, "pool-1-thread-2") in
// place of the operating system's thread id. Every sink of the system uses it.
std::unique_ptr<spdlog::formatter> makeLogFormatter(const std::string& pattern);

}  // namespace wren::quarry::util
