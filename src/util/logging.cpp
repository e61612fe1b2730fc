/*
 * Keeps one process-wide registry of named loggers and decides which sinks and level each one
 * gets. getLogger finds or makes a logger and fits it to the stored routing; routeLogging replaces
 * that routing and refits the loggers already made, so it does not matter which call comes first.
 * One mutex guards the routing and the logger list. The failure given to logWithTrace travels
 * beside the record, in a thread-local slot that attachedFailure reads while the sinks write.
 */
#include "util/logging.h"

#include <algorithm>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "util/log_pattern.h"
#include "util/mutex.h"

namespace wren::quarry::util {
namespace {

// Until the program configures logging: every record on standard error, so
// that a tool printing its results on standard output (a benchmark's JSON,
// say) keeps it clean.
LogRouting makeStandardErrorRouting() {
  auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  console->set_formatter(std::make_unique<LinePatternFormatter>(
      std::make_shared<LinePattern>("%d{ISO8601} %-5level [%t] %c{20}: %msg%n%throwable")));
  LogRouting routing;
  routing.rootSinks.push_back(console);
  return routing;
}

struct Registry {
  Mutex mutex;
  LogRouting routing GUARDED_BY(mutex) = makeStandardErrorRouting();
  // Set once; the sink list synchronises itself.
  const std::shared_ptr<spdlog::sinks::dist_sink_mt> extras = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::vector<std::shared_ptr<spdlog::logger>> loggers GUARDED_BY(mutex);
};

Registry& registry() {
  static Registry* instance = new Registry();  // never destroyed: loggers outlive static destructors
  return *instance;
}

// The character after the prefix must be a dot: rule "wren.quarry" covers "wren.quarry.core" but
// not "wren.quarryman".
bool ruleCovers(const std::string& rule, const std::string& name) {
  return name == rule ||
         (name.size() > rule.size() && name.compare(0, rule.size(), rule) == 0 && name[rule.size()] == '.');
}

void applyRouting(const LogRouting& routing, const std::shared_ptr<spdlog::sinks::dist_sink_mt>& extras,
                  spdlog::logger& logger) {
  std::vector<const LoggerRule*> matching;
  for (const LoggerRule& rule : routing.rules) {
    if (ruleCovers(rule.name, logger.name())) matching.push_back(&rule);
  }
  // Longest name first puts the most specific rule, which gives the level, at the front and lets
  // the loop below walk outwards. With an additive rule "wren" and a non-additive "wren.quarry",
  // logger "wren.quarry.core" stops at the latter and gets neither the sinks of "wren" nor the
  // root's.
  std::stable_sort(matching.begin(), matching.end(),
                   [](const LoggerRule* a, const LoggerRule* b) { return a->name.size() > b->name.size(); });
  std::vector<spdlog::sink_ptr> sinks;
  bool toRoot = true;
  for (const LoggerRule* rule : matching) {
    sinks.insert(sinks.end(), rule->sinks.begin(), rule->sinks.end());
    if (!rule->additive) {
      toRoot = false;
      break;
    }
  }
  if (toRoot) sinks.insert(sinks.end(), routing.rootSinks.begin(), routing.rootSinks.end());
  sinks.push_back(extras);
  // Replaced in place without a lock that logging threads take, so no other thread may be logging
  // through this logger meanwhile.
  logger.sinks() = std::move(sinks);
  logger.set_level(matching.empty() ? routing.rootLevel : matching.front()->level);
}

thread_local std::exception_ptr currentFailure;

}  // namespace

spdlog::sinks::dist_sink_mt& logSinks() { return *registry().extras; }

std::shared_ptr<spdlog::logger> getLogger(const std::string& name) {
  Registry& r = registry();
  // Held over both search and insertion, so that two threads asking for the same new name get one
  // logger.
  MutexLock lock(&r.mutex);
  for (const auto& logger : r.loggers) {
    if (logger->name() == name) return logger;
  }
  auto logger = std::make_shared<spdlog::logger>(name);
  applyRouting(r.routing, r.extras, *logger);
  r.loggers.push_back(logger);
  return logger;
}

LogRouting standardErrorRouting() { return makeStandardErrorRouting(); }

void routeLogging(LogRouting routing) {
  Registry& r = registry();
  MutexLock lock(&r.mutex);
  r.routing = std::move(routing);
  for (const auto& logger : r.loggers) applyRouting(r.routing, r.extras, *logger);
}

void logWithTrace(spdlog::logger& logger, spdlog::level::level_enum level, std::string_view message,
                  std::exception_ptr failure) {
  struct Attach {
    // The earlier failure is kept so that a nested call on this thread can put it back.
    explicit Attach(std::exception_ptr f) : previous(std::exchange(currentFailure, std::move(f))) {}
    ~Attach() { currentFailure = std::move(previous); }
    std::exception_ptr previous;
  } attach(std::move(failure));
  logger.log(level, spdlog::string_view_t(message.data(), message.size()));
}

const std::exception_ptr& attachedFailure() { return currentFailure; }

void flushLogs() {
  Registry& r = registry();
  MutexLock lock(&r.mutex);
  for (const auto& logger : r.loggers) logger->flush();
}

}  // namespace wren::quarry::util
