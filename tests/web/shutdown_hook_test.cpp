/*
 * Runs the hook once against a fake worker that appends what is asked of it to one list, then
 * compares that list and the captured log with a fixed order. The order is the queue thread, the
 * saver, the cancellations, then shutdown and wait for one pool after another. One save is made to
 * fail, to show that the later steps still run.
 */
#include "web/shutdown_hook.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "support/log_capture.h"

namespace wren::quarry::web {
namespace {

// Records what the hook asks of the worker, in order.
class RecordingBackTests final : public BackTestShutdown {
 public:
  std::map<std::string, std::string> status;  // ident -> derived status
  std::vector<std::string> poolIdents;
  std::string failingSave;
  std::vector<std::string> calls;

  void awaitQueueThread(util::Duration limit) override { calls.push_back("queue " + std::to_string(limit.count())); }
  void stopSaver() override { calls.push_back("saver"); }
  std::vector<std::string> liveBackTests() override {
    std::vector<std::string> idents;
    // The map iterates by key, so idents come out sorted and the expected order is fixed.
    for (const auto& [ident, s] : status) idents.push_back(ident);
    return idents;
  }
  bool cancelAndStore(const std::string& ident, const std::function<void()>& beforeStore) override {
    // Returning before the callback keeps "b" and "d" out of the log as well as out of the calls.
    if (status[ident] != "RUNNING" && status[ident] != "WAITING") return false;
    status[ident] = "CANCEL";
    beforeStore();
    // Thrown after the callback but before the call is recorded: "e" has its "Cancelling" log
    // line, yet no "cancel e" entry.
    if (ident == failingSave) throw std::runtime_error("disk full");
    calls.push_back("cancel " + ident);
    return true;
  }
  std::vector<std::string> pools() override { return poolIdents; }
  void shutdownPool(const std::string& ident) override { calls.push_back("shutdown " + ident); }
  void awaitPool(const std::string& ident, util::Duration limit) override {
    calls.push_back("await " + ident + " " + std::to_string(limit.count()));
  }
};

TEST(ShutdownHook, CancelsRunningAndWaitingBackTestsOnlyAndLogsInOrder) {
  test_support::LogCapture logs;
  RecordingBackTests backTests;
  backTests.status = {{"a", "RUNNING"}, {"b", "FINISHED"}, {"c", "WAITING"}, {"d", "ERROR"}, {"e", "RUNNING"}};
  backTests.failingSave = "e";
  // Pool "b" belongs to a finished backtest and is still shut down, so pools don't depend on
  // status.
  backTests.poolIdents = {"a", "b"};
  ShutdownHook(backTests).run();

  EXPECT_EQ(backTests.calls, (std::vector<std::string>{"queue 5000", "saver", "cancel a", "cancel c", "shutdown a",
                                                       "await a 5000", "shutdown b", "await b 5000"}));
  EXPECT_EQ(backTests.status["b"], "FINISHED");
  EXPECT_EQ(backTests.status["d"], "ERROR");
  EXPECT_EQ(logs.messages("wren.quarry.web.Main"),
            (std::vector<std::string>{"Shutdown hook called. Exiting...", "Shutting down queue, Dont force close here",
                                      "Cancelling backtest a", "Cancelling backtest c", "Cancelling backtest e",
                                      "Error when try to persit backTest in shutdown hookruntime_error: disk full",
                                      "Shutting down a workers", "Shutting down b workers", "Shutdown done"}));
  for (const auto& line : logs.lines()) {
    if (line.level == spdlog::level::err) {
      EXPECT_EQ(line.trace, "runtime_error: disk full");
    }
  }
}

}  // namespace
}  // namespace wren::quarry::web
