// One online run end to end against the fake strategy service: creation,
// series, the stream, signals, an entry with its protection, a stop-loss
// fill found by the status step, and the stream's end.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/online/exchange_grpc_connector.h"
#include "core/online/online_grpc_client.h"
#include "core/online/online_service.h"
#include "grpc/service/candle_messages.h"
#include "grpc/service/online_messages.h"
#include "support/bar_factory.h"
#include "support/fake_strategy_service.h"
#include "support/manual_clock.h"
#include "support/online_candles.h"
#include "util/number_text.h"

namespace wren::quarry::core::online {
namespace {

using test_support::FakeStrategyService;
using test_support::flatCandles;
using test_support::kBaseMillis;
using test_support::kMinuteMillis;
using test_support::makeBar;
using test_support::StrategyCall;
using test_support::streamedCandle;

// The bars are moved into shared series, so the passed map keeps its keys but its series must not
// be read afterwards. That is why it comes in as a non-const reference.
LiveSeriesMap live(std::map<util::Duration, series::BarSeries>& history) {
  LiveSeriesMap out;
  for (auto& [interval, series] : history)
    out.emplace(interval, std::make_shared<series::BarSeries>(std::move(series)));
  return out;
}

// What the trade listener saw, copied, with a wait for the n-th call.
class Listener {
 public:
  // Trades are turned into text during the call, so a later change to the live trade objects
  // cannot alter what was recorded. A buy entry at 100.5 becomes "buy entry 100.5". Type and
  // status must be set, since both are dereferenced.
  void onTrades(const std::vector<trader::TradePtr>& trades) {
    std::vector<std::string> seen;
    for (const auto& t : trades) {
      seen.push_back(*t->getType() + " " + *t->getStatus() + " " + util::doubleToText(t->getPrice()));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(seen));
    changed_.notify_all();
  }
  void onEnd(const std::optional<std::string>& failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    ends_.push_back(failure);
  }
  bool awaitCalls(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before sleeping, so calls that came in earlier still count. After
    // ten seconds without the n-th call the result is false, and the test fails instead of
    // hanging.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_.size() >= n; });
  }
  std::vector<std::vector<std::string>> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<std::optional<std::string>> ends() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ends_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<std::string>> calls_;
  std::vector<std::optional<std::string>> ends_;
};

TEST(OnlineServiceGrpcTest, AnEntryAndItsStopLossFillEndToEnd) {
  FakeStrategyService fake;
  pb::CreateOnlineResponse created;
  created.set_onlineid("online-7");
  *created.mutable_candles() = flatCandles(5, 4);
  (*created.mutable_candlemap())[15] = flatCandles(15, 2);
  (*created.mutable_btcdomcandlemap())[5] = flatCandles(5, 2);
  fake.setOnlineRunAnswer(created);
  pb::GetSignalResponse buy;
  buy.mutable_signal()->set_isbuy(true);
  // Index 3 is the last of the four 5-minute candles in the answer above. The entry's parameters
  // below are keyed to the same index, so the first streamed candle must leave the bar count at
  // four.
  fake.setSignalAnswer(3, buy);
  pb::GetTradeMetadataResponse parameters;
  parameters.mutable_trademetadata()->set_amount(0.0125);
  parameters.mutable_trademetadata()->set_takestoplossprice(95.5);
  parameters.mutable_trademetadata()->set_takeprofitprice(110.25);
  fake.setTradeMetadataAnswer(3, 1, parameters);

  test_support::ManualClock clock;
  test_support::RecordingSleeper sleeper;
  auto connector = std::make_shared<ExchangeGrpcConnector>(fake.address());
  OnlineRunRequest request;
  request.exchange = "binance_future";
  request.symbol = "BTCUSDT";
  request.mainInterval = 5;
  request.otherIntervals = {15};
  request.btcDomIntervals = {5};
  request.initBalance = 1000;
  grpc::service::OnlineHistory history = grpc::service::readOnlineHistory(connector->createOnline(request));
  ASSERT_EQ(history.onlineId, "online-7");

  auto coin = std::make_shared<const domain::CoinInfo>("BTCUSDT", 2, 3, 1);
  auto mainSeries = std::make_shared<series::BarSeries>(std::move(history.mainSeries));
  auto bot = std::make_shared<OnlineBot>(std::make_shared<OnlineGrpcClient>(fake.address(), history.onlineId));
  auto service = std::make_shared<OnlineService>(
      bot::Params{}, mainSeries, live(history.otherSeries), live(history.btcDomSeries), coin,
      std::make_shared<const domain::BotConfig>(0, false, 0, 1000, 0.0002, 0.0004), bot, connector, clock, sleeper);
  Listener listener;
  service->setTradeConsumer([&](const std::vector<trader::TradePtr>& trades) { listener.onTrades(trades); });
  service->setRunEndListener([&](const std::optional<std::string>& failure) { listener.onEnd(failure); });
  std::unique_ptr<CandleSubscription> stream = service->run(history.onlineId);
  // From here the stream keeps the service alive, so dropping this pointer must not stop the run.
  service.reset();

  // End of the fourth 5-minute bar: 4 x 5 = 20 minutes. The first candle has this end and so
  // replaces that bar, which keeps the signal index at 3.
  const int64_t lastEnd = kBaseMillis + 20 * kMinuteMillis;
  fake.pushCandle("online-7", streamedCandle(lastEnd, 100.5));
  // The listener is called after the candle's orders have gone out, so once this wait succeeds the
  // three order requests have been recorded.
  ASSERT_TRUE(listener.awaitCalls(1));
  const auto orders = fake.requestsOf<pb::CreateOrderRequest>(StrategyCall::CreateOrder);
  ASSERT_EQ(orders.size(), 3u);
  // The ids come from the requests, in the order entry, stop-loss, take-profit; the later status
  // and cancel calls carry the same ids.
  const std::string stopLossId = orders[1].orderid();
  const std::string takeProfitId = orders[2].orderid();
  fake.setOrderStatus(stopLossId, pb::FILLED);

  // Both the fill and the new time must be in place before the next candle, since its status step
  // reads them. Thirty seconds is the point at which that step falls due.
  clock.advance(util::Duration(30'000));
  fake.pushCandle("online-7", streamedCandle(lastEnd + 5 * kMinuteMillis, 96));
  ASSERT_TRUE(listener.awaitCalls(2));
  fake.endStream("online-7");
  stream->awaitEnd();

  std::vector<std::string> sequence;
  for (const auto& r : fake.requests()) {
    std::string line(test_support::callName(r.call));
    if (r.call == StrategyCall::GetSignal) line += " " + std::to_string(r.as<pb::GetSignalRequest>().idx());
    if (r.call == StrategyCall::CreateOrder) line += " " + pb::OrderType_Name(r.as<pb::CreateOrderRequest>().type());
    if (r.call == StrategyCall::GetOrderStatus) {
      line += r.as<pb::GetOrderStatusRequest>().orderid() == stopLossId ? " SL" : " TP";
    }
    if (r.call == StrategyCall::CancelOrder) {
      line += r.as<pb::CancelOrderRequest>().orderid() == takeProfitId ? " TP" : " SL";
    }
    sequence.push_back(line);
  }
  // The second candle is appended, so its signal index is 4. The status step asks about both
  // protective orders although the stop-loss has filled, then cancels just the take-profit.
  EXPECT_EQ(sequence,
            (std::vector<std::string>{"CreateOnlineRun", "StreamCandle", "GetSignal 3", "GetTradeMetadata",
                                      "CreateOrder MARKET", "CreateOrder SL_MARKET", "CreateOrder TP_MARKET",
                                      "GetSignal 4", "GetOrderStatus SL", "GetOrderStatus TP", "CancelOrder TP"}));
  for (const auto& r : fake.requestsOf<pb::GetTradeMetadataRequest>(StrategyCall::GetTradeMetadata)) {
    EXPECT_EQ(r.onlineid(), "online-7");
  }
  EXPECT_EQ(orders[0].price(), "100.50");
  EXPECT_EQ(orders[1].price(), "95.50");
  // The exit is booked at the stop-loss price 95.5 and not at the second candle's 96.
  EXPECT_EQ(listener.calls(),
            (std::vector<std::vector<std::string>>{{"buy entry 100.5"}, {"buy entry 100.5", "sell exit 95.5"}}));
  EXPECT_EQ(listener.ends(), std::vector<std::optional<std::string>>{std::nullopt});
  // Four loaded bars, one of them replaced in place, and one appended make five.
  EXPECT_EQ(mainSeries->getBarCount(), 5);
}

}  // namespace
}  // namespace wren::quarry::core::online
