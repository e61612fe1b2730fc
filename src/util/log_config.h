// The logging configuration file "log-config.xml" in the working folder: its
// built-in default, its reading, and the routing it gives. The program calls
// configureLogging once at start-up, before any other thread logs.
//
// The format (every element and attribute shown is read; others are refused):
//   <configuration>
//     <console name="console" pattern="..."/>
//     <rollingFile name="file" fileNamePattern="logs/app.%d{yyyy-MM-dd}.%i.log"
//                  maxFileSize="1MB" maxHistoryDays="30" totalSizeCap="1GB"
//                  pattern="..."/>
//     <root level="info"> <sink ref="console"/> <sink ref="file"/> </root>
//     <logger name="wren.quarry" level="INFO" additive="false"> <sink ref=.../> </logger>
//   </configuration>
// Levels are trace, debug, info, warn, error or off, in any letter case;
// sizes are a whole number with an optional KB, MB or GB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>

#include "util/log_pattern.h"
#include "util/logging.h"
#include "util/time.h"

namespace wren::quarry::util {

struct LogSinkSettings {
  enum class Kind { kConsole, kRollingFile };
  Kind kind = Kind::kConsole;
  std::string name;
  std::shared_ptr<const LinePattern> pattern;
  // Rolling files only.
  std::string fileNamePattern;
  uint64_t maxFileSize = 0;
  int maxHistoryDays = 0;
  uint64_t totalSizeCap = 0;
};

struct LoggerSettings {
  std::string name;
  spdlog::level::level_enum level = spdlog::level::info;
  bool additive = true;
  std::vector<std::string> sinkRefs;
};

struct LogConfig {
  std::vector<LogSinkSettings> sinks;
  spdlog::level::level_enum rootLevel = spdlog::level::info;
  std::vector<std::string> rootSinkRefs;
  std::vector<LoggerSettings> loggers;
};

inline constexpr std::string_view kLogConfigFileName = "log-config.xml";

// The text written to a missing "log-config.xml", byte for byte.
const std::string& defaultLogConfigText();

// Throws ParseError saying what is wrong (and where) in the text.
LogConfig parseLogConfig(std::string_view xml);

// Makes the configured sinks (files relative to `workingFolder`). Throws
// ParseError for a file name pattern it cannot roll by, and a runtime error
// when a log file cannot be opened. `clock` must outlive the routing.
LogRouting buildLogRouting(const LogConfig& config, const std::filesystem::path& workingFolder, const Clock& clock);

// Start-up: writes the default file when it is missing (saying "Creating
// log-config.xml" on `out`), reads it, and routes every logger by it. A file
// that cannot be read or used is reported on `err` and the built-in default
// is used instead. Throws when the file cannot be written or the default's
// log file cannot be opened.
void configureLogging(const std::filesystem::path& workingFolder, std::ostream& out, std::ostream& err,
                      const Clock& clock = SystemClock::instance());

}  // namespace wren::quarry::util
