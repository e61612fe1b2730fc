// The program quillharbor: logging from log-config.xml in the working folder,
// the HTTP server of the web UI and the API on 127.0.0.1:8080, the job
// queues, and on SIGINT or SIGTERM the shutdown hook, after which the process
// ends at once (no static destructors run under threads still working).
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "core/data/binance_extractor.h"
#include "core/data/working_folder.h"
#include "util/allocator.h"
#include "util/failure_text.h"
#include "util/log_config.h"
#include "util/logging.h"
#include "util/thread_name.h"
#include "web/api_routes.h"
#include "web/back_test_jobs.h"
#include "web/controller/back_test_controller.h"
#include "web/controller/exchange_controller.h"
#include "web/controller/online_controller.h"
#include "web/db/back_test_collection.h"
#include "web/http_server.h"
#include "web/online_jobs.h"
#include "web/service/backtest/back_test_worker.h"
#include "web/service/online/online_worker.h"
#include "web/shutdown_hook.h"
#include "web/stored_back_tests.h"
#include "web/stored_online_runs.h"

namespace {

using namespace wren::quarry;

constexpr int kPort = 8080;

[[noreturn]] void endNow(int status) {
  util::flushLogs();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

int main() {
  // Before any thread exists (see allocator.h).
  util::configureAllocator();
  // First of all: every thread started later inherits this mask, so the two
  // signals reach only the sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  util::setCurrentThreadName("main");

  try {
    util::configureLogging(std::filesystem::current_path(), std::cout, std::cerr);
  } catch (...) {
    std::cerr << "Cannot set up logging: " << util::printableTrace(std::current_exception()) << std::endl;
    endNow(1);
  }
  const auto logger = util::getLogger("wren.quarry.web.Main");

  // The store asks the worker whether a back-test is live; the worker is
  // made once the store exists.
  const web::service::backtest::BackTestWorker* liveBackTests = nullptr;
  web::db::BackTestCollection backTestStore(
      core::data::WorkingFolder::appStore(),
      [&liveBackTests](const std::string& ident) { return liveBackTests != nullptr && liveBackTests->isLive(ident); },
      [&liveBackTests](const std::string& ident) -> std::shared_ptr<const web::db::BackTest> {
        return liveBackTests != nullptr ? liveBackTests->liveBackTest(ident) : nullptr;
      });
  // The workers live in main and are never destroyed: the process ends with
  // std::_Exit while their threads work.
  web::service::backtest::BackTestWorker backTestWorker(backTestStore);
  liveBackTests = &backTestWorker;
  auto backTestJobs = std::make_shared<web::BackTestJobs>(backTestWorker, backTestStore);
  const web::controller::BackTestController backTests(backTestJobs,
                                                      std::make_shared<web::StoredBackTests>(backTestStore));

  web::service::online::OnlineWorker onlineWorker(
      core::data::WorkingFolder::appStore(),
      web::service::online::OnlineRunEnvironment::real(core::data::WorkingFolder::dataStore()));
  const web::controller::OnlineController online(std::make_shared<web::OnlineJobs>(onlineWorker),
                                                 std::make_shared<web::StoredOnlineRuns>(onlineWorker.collection()));

  auto binance = std::make_shared<core::data::BinanceExtractor>(core::data::WorkingFolder::dataStore());
  const web::controller::ExchangeController exchange(binance);
  const web::Controllers controllers{backTests, exchange, online};

  std::unique_ptr<web::HttpServer> server;
  try {
    server = web::startServer(kPort, web::ServerParts{web::apiRoutes(controllers)});
  } catch (...) {
    util::logWithTrace(*logger, spdlog::level::err, "Cannot start the HTTP server", std::current_exception());
    endNow(1);
  }

  backTestWorker.startQueueThread();
  onlineWorker.startQueueThread();

  int received = 0;
  while (sigwait(&stopSignals, &received) != 0) {
  }
  std::thread hook([&backTestJobs] {
    util::setCurrentThreadName("shutdown-hook");
    web::ShutdownHook(*backTestJobs).run();
  });
  hook.join();
  endNow(0);
}
