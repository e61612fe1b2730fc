#include "web/shutdown_hook.h"

#include "util/failure_text.h"
#include "util/logging.h"

namespace wren::quarry::web {

ShutdownHook::ShutdownHook(BackTestShutdown& backTests)
    : backTests_(backTests), logger_(util::getLogger("wren.quarry.web.Main")) {}

void ShutdownHook::run() {
  logger_->info("Shutdown hook called. Exiting...");
  logger_->info("Shutting down queue, Dont force close here");
  backTests_.awaitQueueThread(kQueueWait);
  backTests_.stopSaver();
  for (const std::string& ident : backTests_.liveBackTests()) {
    try {
      // Only running and waiting back-tests are cancelled: one that finished
      // (or failed) just before the end keeps that status. Logged before the
      // store is tried, so that a failed store follows its line.
      backTests_.cancelAndStore(ident, [&] { logger_->info("Cancelling backtest " + ident); });
    } catch (...) {
      util::logWithTrace(
          *logger_, spdlog::level::err,
          "Error when try to persit backTest in shutdown hook" + util::shortDescription(std::current_exception()),
          std::current_exception());
    }
  }
  for (const std::string& ident : backTests_.pools()) {
    backTests_.shutdownPool(ident);
    logger_->info("Shutting down " + ident + " workers");
    backTests_.awaitPool(ident, kPoolWait);
  }
  logger_->info("Shutdown done");
}

}  // namespace wren::quarry::web
