// The fake strategy service as a program of its own, for tests that start
// the real program: back-tests are answered by a fixed rule (see
// rule_strategy.h), the online calls by the fake's defaults.
//
//   quarry_fake_strategy --port N [--every K] [--stop-loss X] [--take-profit X]
//                        [--amount X] [--delay-ms N] [--ping-policy lenient|default]
//                        [--online-candles N]
//
// --ping-policy default keeps gRPC's default ping policy (see
// FakeStrategyService::Options::acceptIdlePings); lenient is the fake's own.
// --online-candles N: CreateOnlineRun answers the run "online-1" with four
// five-minute BTCUSDT bars of history, and that run's candle stream sends N
// candles of the last bar, then stays open and quiet.
//
// Prints "Fake strategy service listening on 127.0.0.1:N" once it takes
// calls; ends on SIGINT or SIGTERM with exit code 0. A taken port or a bad
// argument ends it at once with a message and a non-zero exit code.
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "strategy_server/back_test_desk.h"
#include "strategy_server/stop_signals.h"
#include "support/fake_strategy_service.h"
#include "support/online_candles.h"
#include "support/rule_strategy.h"
#include "util/number_text.h"

namespace {

using namespace wren::quarry;

constexpr const char* kUsage =
    "usage: quarry_fake_strategy --port N [--every K] [--stop-loss X] [--take-profit X] [--amount X] "
    "[--delay-ms N] [--ping-policy lenient|default] [--online-candles N]";

struct Arguments {
  int port = -1;
  test_support::Rule rule;
  int delayMillis = 0;
  bool defaultPings = false;
  int onlineCandles = 0;
};

Arguments parseArguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument("Missing value after " + std::string(name));
    const std::string_view value = argv[++i];
    if (name == "--port") {
      arguments.port = util::parseInt32(value);
    } else if (name == "--every") {
      arguments.rule.every = util::parseInt32(value);
    } else if (name == "--stop-loss") {
      arguments.rule.stopLoss = util::parseDouble(value);
    } else if (name == "--take-profit") {
      arguments.rule.takeProfit = util::parseDouble(value);
    } else if (name == "--amount") {
      arguments.rule.amount = util::parseDouble(value);
    } else if (name == "--delay-ms") {
      arguments.delayMillis = util::parseInt32(value);
    } else if (name == "--ping-policy") {
      if (value != "lenient" && value != "default") throw std::invalid_argument("--ping-policy is lenient or default");
      arguments.defaultPings = value == "default";
    } else if (name == "--online-candles") {
      arguments.onlineCandles = util::parseInt32(value);
    } else {
      throw std::invalid_argument("Unknown option " + std::string(name));
    }
  }
  if (arguments.port < 1 || arguments.port > 65535) throw std::invalid_argument("--port needs a port from 1 to 65535");
  if (arguments.rule.every < 1) throw std::invalid_argument("--every needs a whole number of 1 or more");
  if (arguments.delayMillis < 0) throw std::invalid_argument("--delay-ms cannot be negative");
  if (arguments.onlineCandles < 0) throw std::invalid_argument("--online-candles cannot be negative");
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  try {
    strategy_server::blockStopSignals();
    arguments = parseArguments(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n" << kUsage << std::endl;
    return 2;
  }
  try {
    test_support::FakeStrategyService::Options options;
    options.port = arguments.port;
    options.keepRequestBodies = false;  // a long-running program must not grow with every call
    // The real program never closes its channels: do not wait for them.
    options.shutdownGrace = std::chrono::milliseconds(200);
    options.acceptIdlePings = !arguments.defaultPings;
    test_support::FakeStrategyService fake(options);
    if (arguments.onlineCandles > 0) {
      constexpr int64_t kLastBarEnd = test_support::kBaseMillis + 20 * test_support::kMinuteMillis;
      test_support::pb::CreateOnlineResponse created;
      created.set_onlineid("online-1");
      *created.mutable_candles() = test_support::flatCandles(5, 4);
      fake.setOnlineRunAnswer(created);
      for (int k = 0; k < arguments.onlineCandles; ++k) {
        fake.pushCandle("online-1", test_support::streamedCandle(kLastBarEnd, 100));
      }
    }
    fake.answerBackTestsWith(
        std::make_shared<strategy_server::BackTestDesk>(std::make_shared<test_support::RuleStrategy>(arguments.rule)),
        std::chrono::milliseconds(arguments.delayMillis));
    std::cout << "Fake strategy service listening on " << fake.address() << std::endl;
    strategy_server::awaitStopSignal();
  } catch (const std::exception& e) {
    std::cerr << "Fake strategy service: " << e.what() << std::endl;
    return 1;
  }
  std::cout << "Fake strategy service stopped" << std::endl;
  return 0;
}
