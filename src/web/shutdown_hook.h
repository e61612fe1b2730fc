// What the program does when it is asked to end (SIGINT or SIGTERM): it lets
// the back-test queue settle, stops the periodic saver, stores every live
// back-test that is still running or waiting as CANCEL, and gives each
// back-test's worker pool a while to finish. Online runs are left alone.
// Runs once, on a thread of its own, while requests and runs go on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "util/time.h"

namespace wren::quarry::web {

// The back-test worker as the hook sees it. Implementations are safe to call
// from the hook's thread while the worker's own threads run.
class BackTestShutdown {
 public:
  virtual ~BackTestShutdown() = default;
  // Waits at most `limit` for the queue thread to end.
  virtual void awaitQueueThread(util::Duration limit) = 0;
  // No periodic save starts after this (one under way finishes).
  virtual void stopSaver() = 0;
  virtual std::vector<std::string> liveBackTests() = 0;
  // Sets the live back-test CANCEL when its status is RUNNING or WAITING, in
  // one step (a run failing meanwhile keeps its ERROR), calls `beforeStore`
  // and stores it, answering true; a FINISHED or ERROR one stands (false).
  // Throws when the store fails.
  virtual bool cancelAndStore(const std::string& ident, const std::function<void()>& beforeStore) = 0;
  // The idents of every back-test's pool, finished or not.
  virtual std::vector<std::string> pools() = 0;
  // Stops the pool from taking new work; runs already handed over go on.
  virtual void shutdownPool(const std::string& ident) = 0;
  virtual void awaitPool(const std::string& ident, util::Duration limit) = 0;
};

class ShutdownHook {
 public:
  static constexpr util::Duration kQueueWait{5000};
  static constexpr util::Duration kPoolWait{5000};

  explicit ShutdownHook(BackTestShutdown& backTests);
  void run();

 private:
  BackTestShutdown& backTests_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace wren::quarry::web
