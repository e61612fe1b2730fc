// One online run end to end, from the submission to the stream's end,
// against the fake strategy service, with the real connector and signal
// client: only the exchange's coin list is faked.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/online/exchange_grpc_connector.h"
#include "core/online/online_grpc_client.h"
#include "grpc/service/candle_messages.h"
#include "support/eventually.h"
#include "support/bar_factory.h"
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
using test_support::streamedCandle;
using test_support::kBaseMillis;
using test_support::kMinuteMillis;
using test_support::StrategyCall;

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
  OnlineWorker worker(folder.store(), environment, std::chrono::milliseconds(50));
  worker.startQueueThread();

  dto::OnlineRequest request;
  request.setBotName("rsi");
  request.setBotPath(fake.address());
  request.setCoin("BTCUSDT");
  request.setExchange("binance_future");
  request.setMainInterval("5m");
  request.setOtherIntervals(std::vector<std::string>{"15m"});
  request.setPreFetchBar(3);
  request.setInitBalance(1000);
  request.setMakerFee(0.0002);
  request.setTakerFee(0.0004);
  const std::string ident = worker.consumeOnlineRequest(request).getIdent().value();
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

}  // namespace
}  // namespace wren::quarry::web::service::online
