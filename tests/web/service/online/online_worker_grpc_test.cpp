// One online run end to end, from the submission to the stream's end,
// against the fake strategy service, with the real connector and signal
// client: only the exchange's coin list is faked.
#include <malloc.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/online/exchange_grpc_connector.h"
#include "core/online/online_grpc_client.h"
#include "grpc/service/candle_messages.h"
#include "support/bar_factory.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/fake_strategy_service.h"
#include "support/manual_clock.h"
#include "support/online_candles.h"
#include "support/temp_folder.h"
#include "web/service/online/online_worker.h"

namespace wren::quarry::web::service::online {
namespace {

using test_support::eventually;

using test_support::FakeStrategyService;
using test_support::flatCandles;
using test_support::kBaseMillis;
using test_support::kMinuteMillis;
using test_support::StrategyCall;
using test_support::streamedCandle;

OnlineRunEnvironment realConnections(const util::Clock& clock, const util::Sleeper& sleeper) {
  OnlineRunEnvironment environment;
  environment.coins = [] {
    return std::make_shared<const std::vector<domain::CoinInfoPtr>>(
        std::vector<domain::CoinInfoPtr>{std::make_shared<const domain::CoinInfo>("BTCUSDT", 2, 3, 1)});
  };
  environment.connectors = [](const std::string& botPath) {
    return std::make_shared<core::online::ExchangeGrpcConnector>(botPath);
  };
  environment.signalClients = [](const std::string& botPath, const std::string& onlineId) {
    return std::make_shared<core::online::OnlineGrpcClient>(botPath, onlineId);
  };
  environment.clock = &clock;
  environment.sleeper = &sleeper;
  return environment;
}

dto::OnlineRequest requestTo(const std::string& botPath) {
  dto::OnlineRequest request;
  request.setBotName("rsi");
  request.setBotPath(botPath);
  request.setCoin("BTCUSDT");
  request.setExchange("binance_future");
  request.setMainInterval("5m");
  request.setOtherIntervals(std::vector<std::string>{"15m"});
  request.setPreFetchBar(3);
  request.setInitBalance(1000);
  request.setMakerFee(0.0002);
  request.setTakerFee(0.0004);
  return request;
}

// The process's address space (VmSize), in MiB.
int64_t addressSpaceMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) / 1024;
  }
  throw std::runtime_error("No VmSize in /proc/self/status");
}

pb::CreateOrderResponse placed(const std::string& orderId, const std::string& payload, const std::string& price) {
  pb::CreateOrderResponse r;
  r.set_orderid(orderId);
  r.set_issuccess(true);
  r.set_payload(payload);
  r.set_executedprice(price);
  return r;
}

TEST(OnlineWorkerGrpcTest, SubmittedRunStartsTradesIsSavedAndEndsWithTheStream) {
  FakeStrategyService fake;
  pb::CreateOnlineResponse created;
  created.set_onlineid("online-9");
  *created.mutable_candles() = flatCandles(5, 4);
  (*created.mutable_candlemap())[15] = flatCandles(15, 2);
  fake.setOnlineRunAnswer(created);
  pb::GetSignalResponse buy;
  buy.mutable_signal()->set_isbuy(true);
  fake.setSignalAnswer(3, buy);
  pb::GetTradeMetadataResponse parameters;
  parameters.mutable_trademetadata()->set_amount(0.0125);
  parameters.mutable_trademetadata()->set_takestoplossprice(95.5);
  parameters.mutable_trademetadata()->set_takeprofitprice(110.25);
  parameters.mutable_trademetadata()->set_tradelog("rsi 28");
  fake.setTradeMetadataAnswer(3, 1, parameters);
  fake.queueCreateOrderAnswer(placed("ex-entry", "entry filled", "100.5"));
  fake.queueCreateOrderAnswer(placed("ex-sl", "stop placed", "95.5"));
  fake.queueCreateOrderAnswer(placed("ex-tp", "target placed", "110.25"));

  test_support::TempFolder folder;
  test_support::ManualClock clock(util::fromEpochMillis(kBaseMillis));
  test_support::RecordingSleeper sleeper;
  OnlineWorker worker(folder.store(), realConnections(clock, sleeper), std::chrono::milliseconds(50));
  worker.startQueueThread();

  const std::string ident = worker.consumeOnlineRequest(requestTo(fake.address())).getIdent().value();
  EXPECT_EQ(ident, "rsi-BTCUSDT-binance_future-" + std::to_string(kBaseMillis));

  // Taken and started.
  ASSERT_TRUE(fake.awaitStreamOpened("online-9"));
  ASSERT_TRUE(eventually([&] {
    const auto file = worker.collection().getOnlineById(ident);
    return file && file->getStatus() == db::OnlineStatus::RUNNING;
  }));
  EXPECT_EQ(worker.collection().getOnlineById(ident)->getOnlineId(), "online-9");

  // A candle that replaces the last 5-minute bar: the strategy buys, and the
  // entry goes out with its stop-loss and take-profit orders.
  fake.pushCandle("online-9", streamedCandle(kBaseMillis + 20 * kMinuteMillis, 100.5));
  ASSERT_TRUE(fake.awaitRequests(StrategyCall::CreateOrder, 3));
  ASSERT_TRUE(eventually([&] { return worker.liveRecord(ident)->tradePointCount() == 1; }));

  // Within a saver period the file holds the trade point.
  ASSERT_TRUE(eventually([&] { return worker.collection().getOnlineById(ident)->tradePointCount() == 1; }));
  const db::Online stored = *worker.collection().getOnlineById(ident);
  const dto::TradePointDto& entry = stored.getTradePointDtos()->at(0);
  EXPECT_EQ(entry.getStatus(), "entry");
  EXPECT_EQ(entry.getType(), "buy");
  EXPECT_EQ(entry.getPrice(), "100.50");
  EXPECT_EQ(entry.getAmount(), 0.01);  // 0.0125 with the price precision, 2
  EXPECT_EQ(entry.getTradeTime(), kBaseMillis + 15 * kMinuteMillis);
  EXPECT_EQ(entry.getLog(), "symbol=BTCUSDT,pricePrecision=2,tradeLog=rsi 28");
  EXPECT_EQ(entry.getOrderPayload(), "entry filled");
  EXPECT_EQ(entry.getStoplossOrderPayload(), "stop placed");
  EXPECT_EQ(entry.getTakeProfitOrderPayload(), "target placed");
  EXPECT_EQ(stored.getOnlineRequest()->getPricePrecision(), 2);

  // The strategy service ends the stream: the run is over, its orders may
  // still be open.
  clock.advance(std::chrono::minutes(3));
  fake.endStream("online-9");
  ASSERT_TRUE(eventually([&] {
    const auto file = worker.collection().getOnlineById(ident);
    return file && file->getStatus() == db::OnlineStatus::ERROR;
  }));
  const db::Online ended = *worker.collection().getOnlineById(ident);
  EXPECT_EQ(ended.getNote(), "Stream candle completed");
  EXPECT_EQ(ended.getEndTime(), kBaseMillis + 3 * 60'000);
  EXPECT_EQ(ended.tradePointCount(), 1u);
  EXPECT_TRUE(worker.isLive(ident));
  EXPECT_EQ(worker.collection().getOnlineList(1, 30).at(0).getStatus(), db::OnlineStatus::ERROR);
}

TEST(OnlineWorkerGrpcTest, EndedStreamsGiveBackTheirThreadsAndConnections) {
  // The allocator reserves 64 MiB of address space for each arena it adds
  // as threads come and go, and never gives it back: two arenas keep that
  // out of the count.
  mallopt(M_ARENA_MAX, 2);
  test_support::TempFolder folder;
  test_support::ManualClock clock(util::fromEpochMillis(kBaseMillis));
  test_support::RecordingSleeper sleeper;
  OnlineWorker worker(folder.store(), realConnections(clock, sleeper), std::chrono::milliseconds(20));
  worker.startQueueThread();

  // 40 runs at once on the strategy service as a program of its own (so
  // that its threads are not counted), whose end then ends their streams.
  constexpr int kRuns = 40;
  int services = 0;
  const auto runAndEnd = [&] {
    const std::string address = test_support::unusedLoopbackAddress();
    test_support::ChildProcess::Options options;
    options.command = {QUARRY_FAKE_STRATEGY_PROGRAM, "--port", address.substr(address.rfind(':') + 1),
                       "--online-candles", "1"};
    options.outputFile = folder.path() / ("service-" + std::to_string(++services) + ".txt");
    test_support::ChildProcess service(options);
    EXPECT_TRUE(service.awaitOutput("Fake strategy service listening on " + address, std::chrono::seconds(20)));
    std::vector<std::string> idents;
    for (int k = 0; k < kRuns; ++k) {
      idents.push_back(worker.consumeOnlineRequest(requestTo(address)).getIdent().value());
      clock.advance(std::chrono::milliseconds(1));
    }
    const auto all = [&](db::OnlineStatus wanted) {
      return eventually([&] {
        for (const std::string& ident : idents) {
          const auto record = worker.liveRecord(ident);
          if (!record || record->getStatus() != wanted) return false;
        }
        return true;
      });
    };
    EXPECT_TRUE(all(db::OnlineStatus::RUNNING));
    const int64_t open = addressSpaceMiB();
    service.signalGroup(SIGKILL);
    EXPECT_TRUE(all(db::OnlineStatus::ERROR));
    // Within a round of the saver.
    EXPECT_TRUE(eventually([&] { return worker.heldStreams() == 0; }));
    return open;
  };

  // A first round sizes what the process keeps anyway (the libraries'
  // threads and caches); the second must give back all it took.
  runAndEnd();
  const int64_t before = addressSpaceMiB();
  const int64_t open = runAndEnd();
  const int64_t after = addressSpaceMiB();
  RecordProperty("VmSizeMiB", std::to_string(before) + " before, " + std::to_string(open) + " with 40 open, " +
                                  std::to_string(after) + " after they ended");
  // A kept reader thread alone holds a stack of 8 MiB: 320 MiB for 40. The
  // allocator may keep 40 MiB of ended threads' stacks for new ones, and
  // add a heap of 64 MiB to an arena, which it keeps.
  EXPECT_LT(after - before, 160) << "VmSize " << before << " MiB before 40 streams, " << open << " MiB while open, "
                                 << after << " MiB after they ended";
}

}  // namespace
}  // namespace wren::quarry::web::service::online
