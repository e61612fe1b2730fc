// Loggers of the whole system: one per class, named after the class's full
// dotted name ("wren.quarry.core.data.BinanceExtractor"). Each logger's level
// and sinks come from the routing in force (standard error at INFO until the
// program configures logging from its configuration file). Every logger also
// writes to `logSinks()`, where tests add a capturing sink.
//
// getLogger, logWithTrace and logSinks are safe from any thread; routeLogging
// re-routes loggers that already exist and is meant for start-up, before
// other threads log.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

namespace wren::quarry::util {

// The logger named `name`, made on first use. A class keeps its logger as a
// member made in its constructor; code outside an object asks once, through
// its file's own function-static `logger()`.
std::shared_ptr<spdlog::logger> getLogger(const std::string& name);

// Logs `message` with `failure` attached: line patterns write the failure's
// printable trace after the line.
void logWithTrace(spdlog::logger& logger, spdlog::level::level_enum level, std::string_view message,
                  std::exception_ptr failure);

// The failure attached to the record being written on this thread (null
// outside logWithTrace); read by formatters and capturing sinks.
const std::exception_ptr& attachedFailure();

// Extra sinks every logger writes to, whatever the routing.
spdlog::sinks::dist_sink_mt& logSinks();

// Where records go. A logger takes the level of the most specific rule whose
// name is its own or a dotted prefix of it (else the root's), and the sinks of
// that rule and of its enclosing rules up to the first that is not additive
// (the root's sinks last, when every matching rule passes records on).
struct LoggerRule {
  std::string name;
  spdlog::level::level_enum level = spdlog::level::info;
  std::vector<spdlog::sink_ptr> sinks;
  bool additive = true;
};
struct LogRouting {
  spdlog::level::level_enum rootLevel = spdlog::level::info;
  std::vector<spdlog::sink_ptr> rootSinks;
  std::vector<LoggerRule> rules;
};

void routeLogging(LogRouting routing);
// The routing before the program configures its own: every record at INFO on
// standard error.
LogRouting standardErrorRouting();

// Writes out what every logger's sinks hold.
void flushLogs();

}  // namespace wren::quarry::util
