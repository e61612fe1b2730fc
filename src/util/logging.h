// Loggers of the whole system: one per class, named after the class, INFO by
// default, all writing to one process-wide list of sinks (standard error at
// first; the web application's start-up replaces it with its configured
// sinks, and tests add a capturing sink). Safe from any thread.
#pragma once

#include <memory>
#include <string>

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

namespace wren::quarry::util {

// The logger named `name`, made on first use.
std::shared_ptr<spdlog::logger> getLogger(const std::string& name);

// The sinks every logger of the system writes to.
spdlog::sinks::dist_sink_mt& logSinks();

}  // namespace wren::quarry::util
