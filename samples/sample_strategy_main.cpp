// The sample strategy service: a moving-average crossover for back-tests
// (see moving_average_crossover.h), so that a new user can try the system
// without a strategy of their own. A sample, not a strategy to trade with:
// the online calls are refused.
//
//   quarry_sample_strategy [--port N]     (127.0.0.1, port 8888 by default)
//
// Ends on SIGINT or SIGTERM. A taken port ends it at once with a message
// naming the port and exit code 1.
#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "samples/moving_average_crossover.h"
#include "strategy_server/back_test_desk.h"
#include "strategy_server/back_test_service.h"
#include "strategy_server/stop_signals.h"
#include "strategy_server/strategy_server.h"
#include "util/number_text.h"

namespace {

using namespace wren::quarry;

constexpr int kDefaultPort = 8888;
constexpr const char* kUsage = "usage: quarry_sample_strategy [--port N]";
constexpr const char* kOnlineRefusal =
    "The sample strategy service answers back-tests only: it is a sample, not a strategy to trade with";

int portFrom(int argc, char** argv) {
  if (argc == 1) return kDefaultPort;
  if (argc != 3 || std::string_view(argv[1]) != "--port") throw std::invalid_argument("Unknown arguments");
  const int port = util::parseInt32(argv[2]);
  if (port < 1 || port > 65535) throw std::invalid_argument("--port needs a port from 1 to 65535");
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  strategy_server::ServerOptions options;
  try {
    strategy_server::blockStopSignals();
    options.port = portFrom(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n" << kUsage << std::endl;
    return 2;
  }
  try {
    strategy_server::BackTestDesk desk(std::make_shared<samples::MovingAverageCrossover>());
    strategy_server::BackTestService service(desk, kOnlineRefusal);
    strategy_server::StrategyServer server(service, options);
    std::cout << "Sample strategy service listening on " << server.address()
              << " (a moving-average crossover for back-tests; a sample, not a strategy to trade with)" << std::endl;
    strategy_server::awaitStopSignal();
    // The system keeps its channels open: waiting for them to close is in vain.
    server.shutdown(std::chrono::milliseconds(200));
  } catch (const std::exception& e) {
    std::cerr << "Sample strategy service: " << e.what() << std::endl;
    return 1;
  }
  std::cout << "Sample strategy service stopped" << std::endl;
  return 0;
}
