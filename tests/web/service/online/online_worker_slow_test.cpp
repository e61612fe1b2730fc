// An online run against the fake strategy service as a program of its own,
// on gRPC's default server settings: a quiet candle stream stays open, and
// a service that goes away ends the run at once.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/eventually.h"
#include "support/fake_strategy_service.h"
#include "support/temp_folder.h"
#include "web/service/online/online_worker.h"

namespace wren::quarry::web::service::online {
namespace {

using namespace std::chrono_literals;

TEST(OnlineWorkerSlowTest, AQuietStreamStaysOpenAndAServiceThatDiesEndsTheRunAtOnce) {
  test_support::TempFolder folder{"quarry-online-slow"};
  const std::string address = test_support::unusedLoopbackAddress();
  test_support::ChildProcess::Options options;
  options.command = {
      QUARRY_FAKE_STRATEGY_PROGRAM, "--port", address.substr(address.rfind(':') + 1), "--ping-policy", "default",
      "--online-candles",           "1"};
  options.outputFile = folder.path() / "fake-strategy.txt";
  test_support::ChildProcess service(options);
  ASSERT_TRUE(service.awaitOutput("Fake strategy service listening on " + address, 20s)) << service.output();

  OnlineRunEnvironment environment = OnlineRunEnvironment::real(folder.store());
  environment.coins = [] {
    return std::make_shared<const std::vector<domain::CoinInfoPtr>>(
        std::vector<domain::CoinInfoPtr>{std::make_shared<const domain::CoinInfo>("BTCUSDT", 2, 3, 1)});
  };
  OnlineWorker worker(folder.store(), environment, 100ms);
  worker.startQueueThread();
  dto::OnlineRequest request;
  request.setBotName("quiet");
  request.setBotPath(address);
  request.setCoin("BTCUSDT");
  request.setExchange("binance_future");
  request.setMainInterval("5m");
  request.setOtherIntervals(std::vector<std::string>{});
  request.setBtcDomIntervals(std::vector<std::string>{});
  request.setPreFetchBar(3);
  request.setInitBalance(1000);
  request.setMakerFee(0.0002);
  request.setTakerFee(0.0004);
  const std::string ident = worker.consumeOnlineRequest(request).getIdent().value();
  const auto status = [&] { return worker.liveRecord(ident) ? worker.liveRecord(ident)->getStatus() : std::nullopt; };
  ASSERT_TRUE(test_support::eventually([&] { return status() == db::OnlineStatus::RUNNING; }));

  // One candle, then two minutes without one: four times what a ping every
  // 10 s may go unanswered by data before a default server cuts it off.
  std::this_thread::sleep_for(2min);
  EXPECT_EQ(status(), db::OnlineStatus::RUNNING) << worker.liveRecord(ident)->getNote().value_or("");
  EXPECT_EQ(worker.heldStreams(), 1u);

  // The service dies: its system closes the connection, and the run ends
  // with the stream's failure within seconds, not at the next ping.
  service.signalGroup(SIGKILL);
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(test_support::eventually([&] { return status() == db::OnlineStatus::ERROR; }));
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 5s);
  // And the stored record says so.
  ASSERT_TRUE(test_support::eventually([&] {
    const std::optional<db::Online> stored = worker.collection().getOnlineById(ident);
    return stored && stored->getStatus() == db::OnlineStatus::ERROR;
  }));
  const std::string note = worker.collection().getOnlineById(ident)->getNote().value_or("");
  EXPECT_EQ(note.rfind("UNAVAILABLE: ", 0), 0u) << note;
  EXPECT_TRUE(test_support::eventually([&] { return worker.heldStreams() == 0; }));
}

}  // namespace
}  // namespace wren::quarry::web::service::online
