/*
 * Turns the XML logging configuration into working log sinks. At start-up configureLogging writes
 * the default file if there is none, then passes the file's text through parseLogConfig, which
 * checks it into a plain LogConfig, and buildLogRouting, which makes the sinks and replaces their
 * names by pointers. A mistake in the text surfaces as a ParseError, which configureLogging
 * answers by running the same two steps on the built-in text. Nothing reaches routeLogging until a
 * whole routing has been built.
 */
#include "util/log_config.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include <spdlog/sinks/stdout_sinks.h>
#include <pugixml.hpp>

#include "util/errors.h"
#include "util/quoted_text.h"
#include "util/rolling_file_sink.h"
#include "util/text.h"

namespace wren::quarry::util {
namespace fs = std::filesystem;

// Serves both as the file a new working folder gets and as the fallback when the user's file
// fails. The fallback goes through the same parser with no catch around it, so an element or
// attribute here that parseLogConfig refuses would stop start-up.
const std::string& defaultLogConfigText() {
  static const std::string text =
      R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- Logging of Quill Harbor, read from the working folder at every start.
     Edit it and restart to change what is logged and where; delete it to get
     this default back. Levels: trace, debug, info, warn, error, off. -->
<configuration>
  <console name="console"
           pattern="%cyan(%d{ISO8601}) %highlight(%-5level) [%blue(%t)] %yellow(%c{20}): %msg%n%throwable"/>
  <rollingFile name="file"
               fileNamePattern="logs/quill-harbor-app.%d{yyyy-MM-dd}.%i.log"
               maxFileSize="1MB" maxHistoryDays="30" totalSizeCap="1GB"
               pattern="%d{ISO8601} %-5level [%t] %C{20}: %msg%n%throwable"/>
  <root level="info">
    <sink ref="console"/>
    <sink ref="file"/>
  </root>
  <logger name="wren.quarry" level="INFO" additive="false">
    <sink ref="console"/>
    <sink ref="file"/>
  </logger>
</configuration>
)";
  return text;
}

namespace {

// Being noreturn, it lets levelOf and patternOf end in a call to it without returning a value.
[[noreturn]] void fail(const pugi::xml_node& node, const std::string& what) {
  throw ParseError(std::string(kLogConfigFileName) + ": <" + node.name() + ">: " + what);
}

// Ignoring an unknown attribute would hide typing errors: a misspelt "additive" would silently
// leave that setting at its default of true.
void allowOnly(const pugi::xml_node& node, std::initializer_list<std::string_view> names) {
  for (const pugi::xml_attribute& a : node.attributes()) {
    if (std::find(names.begin(), names.end(), a.name()) == names.end()) {
      fail(node, "unknown attribute " + util::quoted(a.name()));
    }
  }
}

// An absent attribute and an empty one are the same error, so callers get a non-empty string.
std::string required(const pugi::xml_node& node, const char* attribute) {
  const pugi::xml_attribute a = node.attribute(attribute);
  if (!a || std::string_view(a.value()).empty()) fail(node, std::string("needs the attribute ") + attribute);
  return a.value();
}

// Compared in lower case, so INFO and Info both give info; the error therefore quotes the
// lower-cased text.
spdlog::level::level_enum levelOf(const pugi::xml_node& node) {
  const std::string text = asciiLowerCase(required(node, "level"));
  if (text == "trace") return spdlog::level::trace;
  if (text == "debug") return spdlog::level::debug;
  if (text == "info") return spdlog::level::info;
  if (text == "warn") return spdlog::level::warn;
  if (text == "error") return spdlog::level::err;
  if (text == "off") return spdlog::level::off;
  fail(node, "unknown level " + util::quoted(text));
}

// Reads the leading digits and takes the rest as the unit, in any letter case and with spaces
// dropped. "1 MB" gives value 1, unit "mb" and scale 1048576, so the result is 1048576.
uint64_t sizeOf(const pugi::xml_node& node, const char* attribute) {
  const std::string text = required(node, attribute);
  size_t digits = 0;
  uint64_t value = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
    // Tested before the multiplication: value is at most 2^40 when the next digit is added, so it
    // stays near 1.1 * 10^13 at the most and cannot overflow, however long the text is.
    if (value > (uint64_t{1} << 40)) fail(node, std::string(attribute) + " " + util::quoted(text) + " is too large");
    value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
    ++digits;
  }
  std::string unit = asciiLowerCase(text.substr(digits));
  unit.erase(std::remove(unit.begin(), unit.end(), ' '), unit.end());
  // Stays 0 for an unknown unit. The test below refuses that together with text that has no
  // leading digit, and so also keeps the later division from dividing by 0.
  uint64_t scale = 0;
  if (unit.empty() || unit == "b") scale = 1;
  if (unit == "kb") scale = uint64_t{1} << 10;
  if (unit == "mb") scale = uint64_t{1} << 20;
  if (unit == "gb") scale = uint64_t{1} << 30;
  if (digits == 0 || scale == 0) {
    fail(node, std::string(attribute) + " " + util::quoted(text) + " is not a size such as 1MB");
  }
  // A size beyond 64 bits would wrap to a small one (0 deletes every log file).
  if (value > std::numeric_limits<uint64_t>::max() / scale) {
    fail(node, std::string(attribute) + " " + util::quoted(text) + " is too large");
  }
  return value * scale;
}

// Takes digits alone, so a sign, a space or a unit is refused. The bound is tested before each
// digit is added, which keeps value at 1000009 or less, well inside an int.
int daysOf(const pugi::xml_node& node, const char* attribute) {
  const std::string text = required(node, attribute);
  int value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c)) || value > 100'000) {
      fail(node, std::string(attribute) + " " + util::quoted(text) + " is not a number of days");
    }
    value = value * 10 + (c - '0');
  }
  if (value < 1) fail(node, std::string(attribute) + " must be at least 1");
  return value;
}

// The error from LinePattern does not say which element held the pattern, so it is caught and
// thrown again with that added.
std::shared_ptr<const LinePattern> patternOf(const pugi::xml_node& node) {
  try {
    return std::make_shared<LinePattern>(required(node, "pattern"));
  } catch (const ParseError& e) {
    fail(node, e.what());
  }
}

// Needs config.sinks to be complete, since each reference is checked against it; a name that
// passes here is sure to be found when the routing is built. Order and repeats are kept as
// written.
std::vector<std::string> sinkRefs(const pugi::xml_node& node, const LogConfig& config) {
  std::vector<std::string> refs;
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    if (std::string_view(child.name()) != "sink") {
      fail(node, "unknown element <" + std::string(child.name()).substr(0, kQuotedPrefixBytes) + ">");
    }
    allowOnly(child, {"ref"});
    const std::string ref = required(child, "ref");
    const bool known =
        std::any_of(config.sinks.begin(), config.sinks.end(), [&](const LogSinkSettings& s) { return s.name == ref; });
    if (!known) fail(node, "no sink is named " + util::quoted(ref));
    refs.push_back(ref);
  }
  return refs;
}

}  // namespace

// Any error throws, so a caller never gets a half-read LogConfig. The result holds its own
// strings, so neither the XML document nor `xml` has to outlive the call.
LogConfig parseLogConfig(std::string_view xml) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    throw ParseError(std::string(kLogConfigFileName) + " is not well-formed XML: " + parsed.description() +
                     " at byte " + std::to_string(parsed.offset));
  }
  const pugi::xml_node top = doc.document_element();
  if (std::string_view(top.name()) != "configuration") {
    throw ParseError(std::string(kLogConfigFileName) + ": the top element must be <configuration>");
  }
  LogConfig config;
  bool sawRoot = false;
  // Sinks first, so that references may come before or after them.
  for (const pugi::xml_node& node : top.children()) {
    const std::string_view name = node.name();
    if (node.type() != pugi::node_element || (name != "console" && name != "rollingFile")) continue;
    LogSinkSettings sink;
    sink.name = required(node, "name");
    // Names must be unique across both kinds of sink, because a reference carries just a name and
    // would otherwise bring in both.
    for (const LogSinkSettings& other : config.sinks) {
      if (other.name == sink.name) fail(node, "a second sink is named " + util::quoted(sink.name));
    }
    sink.pattern = patternOf(node);
    if (name == "console") {
      allowOnly(node, {"name", "pattern"});
    } else {
      allowOnly(node, {"name", "pattern", "fileNamePattern", "maxFileSize", "maxHistoryDays", "totalSizeCap"});
      sink.kind = LogSinkSettings::Kind::kRollingFile;
      sink.fileNamePattern = required(node, "fileNamePattern");
      sink.maxFileSize = sizeOf(node, "maxFileSize");
      sink.maxHistoryDays = daysOf(node, "maxHistoryDays");
      sink.totalSizeCap = sizeOf(node, "totalSizeCap");
      // sizeOf accepts 0, since it also reads totalSizeCap, so the stricter rule for this
      // attribute is applied here.
      if (sink.maxFileSize == 0) fail(node, "maxFileSize must be above 0");
    }
    config.sinks.push_back(std::move(sink));
  }
  for (const pugi::xml_node& node : top.children()) {
    if (node.type() != pugi::node_element) continue;
    const std::string_view name = node.name();
    if (name == "console" || name == "rollingFile") continue;
    if (name == "root") {
      if (sawRoot) fail(node, "appears twice");
      sawRoot = true;
      allowOnly(node, {"level"});
      config.rootLevel = levelOf(node);
      config.rootSinkRefs = sinkRefs(node, config);
    } else if (name == "logger") {
      allowOnly(node, {"name", "level", "additive"});
      LoggerSettings logger;
      logger.name = required(node, "name");
      logger.level = levelOf(node);
      // The one optional attribute of a logger: absent, it reads as true. When present it must be
      // one of the two words, so a typing error is not taken for false.
      const std::string additive = asciiLowerCase(node.attribute("additive").as_string("true"));
      if (additive != "true" && additive != "false") fail(node, "additive must be true or false");
      logger.additive = additive == "true";
      logger.sinkRefs = sinkRefs(node, config);
      config.loggers.push_back(std::move(logger));
    } else {
      fail(top, "unknown element <" + std::string(name).substr(0, kQuotedPrefixBytes) + ">");
    }
  }
  // Sinks and loggers may be absent, but without this check a missing root would quietly run on
  // the default level with no sinks.
  if (!sawRoot) throw ParseError(std::string(kLogConfigFileName) + ": <root> is missing");
  return config;
}

// Each configured sink is made once and shared by all references to it, so the root and a logger
// that both name "file" write through one RollingFileSink instead of two rolling the same files. A
// sink that nothing refers to is made too.
LogRouting buildLogRouting(const LogConfig& config, const fs::path& workingFolder, const Clock& clock) {
  std::vector<std::pair<std::string, spdlog::sink_ptr>> made;
  for (const LogSinkSettings& s : config.sinks) {
    spdlog::sink_ptr sink;
    if (s.kind == LogSinkSettings::Kind::kConsole) {
      // The plain sink is enough, as colours come from escape codes in the pattern. The _mt kind
      // locks itself, which matters because several loggers may share it.
      sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    } else {
      sink = std::make_shared<RollingFileSink>(
          RollingFileOptions{workingFolder, s.fileNamePattern, s.maxFileSize, s.maxHistoryDays, s.totalSizeCap}, clock);
    }
    sink->set_formatter(std::make_unique<LinePatternFormatter>(s.pattern));
    made.emplace_back(s.name, sink);
  }
  auto sinksOf = [&](const std::vector<std::string>& refs) {
    std::vector<spdlog::sink_ptr> sinks;
    for (const std::string& ref : refs) {
      for (const auto& [name, sink] : made) {
        if (name == ref) sinks.push_back(sink);
      }
    }
    return sinks;
  };
  LogRouting routing;
  routing.rootLevel = config.rootLevel;
  routing.rootSinks = sinksOf(config.rootSinkRefs);
  for (const LoggerSettings& l : config.loggers) {
    routing.rules.push_back({l.name, l.level, sinksOf(l.sinkRefs), l.additive});
  }
  return routing;
}

void configureLogging(const fs::path& workingFolder, std::ostream& out, std::ostream& err, const Clock& clock) {
  const fs::path path = workingFolder / kLogConfigFileName;
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    out << "Creating " << kLogConfigFileName << std::endl;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << defaultLogConfigText();
    file.close();
    // Tested after close, because a failure to write the last buffered bytes shows up only then.
    if (!file) throw std::runtime_error("cannot write the logging configuration " + path.string());
  }
  // Stays empty unless parsing and sink making both succeed. On failure the sinks made so far are
  // released with the exception, before the fallback makes its own.
  std::optional<LogRouting> routing;
  try {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // Fails when the file could not be opened; an empty file passes here and is refused by the
    // parser.
    if (!file) throw ParseError("cannot read " + path.string());
    routing = buildLogRouting(parseLogConfig(text.str()), workingFolder, clock);
  } catch (const std::exception& e) {  // a file the user broke must not stop the program
    err << e.what() << "; logging with the built-in configuration instead" << std::endl;
  }
  if (!routing) routing = buildLogRouting(parseLogConfig(defaultLogConfigText()), workingFolder, clock);
  routeLogging(std::move(*routing));
}

}  // namespace wren::quarry::util
