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
#include "util/failure_text.h"
#include "util/log_config.h"
#include "util/logging.h"
#include "util/thread_name.h"
#include "web/api_routes.h"
#include "web/controller/exchange_controller.h"
#include "web/http_server.h"
#include "web/shutdown_hook.h"

namespace {

using namespace wren::quarry;

constexpr int kPort = 8080;

// Until the back-test worker is part of the program there is nothing for the
// hook to settle.
class NoBackTests final : public web::BackTestShutdown {
 public:
  void awaitQueueThread(util::Duration) override {}
  void stopSaver() override {}
  std::vector<std::string> liveBackTests() override { return {}; }
  bool cancelAndStore(const std::string&) override { return false; }
  std::vector<std::string> pools() override { return {}; }
  void shutdownPool(const std::string&) override {}
  void awaitPool(const std::string&, util::Duration) override {}
};

[[noreturn]] void endNow(int status) {
  util::flushLogs();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

int main() {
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

  auto binance = std::make_shared<core::data::BinanceExtractor>(core::data::WorkingFolder::dataStore());
  const web::controller::ExchangeController exchange(binance);
  web::Controllers controllers;
  controllers.exchange = &exchange;

  std::unique_ptr<web::HttpServer> server;
  try {
    server = web::startServer(kPort, web::ServerParts{web::apiRoutes(controllers)});
  } catch (...) {
    util::logWithTrace(*logger, spdlog::level::err, "Cannot start the HTTP server", std::current_exception());
    endNow(1);
  }

  NoBackTests backTests;

  int received = 0;
  while (sigwait(&stopSignals, &received) != 0) {
  }
  std::thread hook([&backTests] {
    util::setCurrentThreadName("shutdown-hook");
    web::ShutdownHook(backTests).run();
  });
  hook.join();
  endNow(0);
}
