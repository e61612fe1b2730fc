/*
 * Drives one live trading run candle by candle and checks its exchange and signal calls, trades,
 * status, log lines and end notice. A candle handed to accept updates the matching series and asks
 * for a signal; the due status step, orders and the trade listener follow from there. The exchange
 * and signal fakes write to one shared call log, so the order of calls across both can be
 * compared. A manual clock sets the time, and the service's intervals count from its construction.
 * The fixture makes the service at first use, so settings and fakes must be in place before that.
 */
#include "core/online/online_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/bar_factory.h"
#include "support/fake_exchange_connector.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "util/logging.h"

namespace wren::quarry::core::online {
namespace {

using domain::BotStatus;
using test_support::CallLog;
using test_support::FakeExchangeConnector;
using test_support::FakeSignalClient;
using test_support::kBaseMillis;
using test_support::kMinuteMillis;
using test_support::LogCapture;
using test_support::makeBar;
using test_support::ManualClock;
using test_support::RecordingSleeper;
using trader::TradePtr;

constexpr int32_t kMarket = 0;
constexpr int32_t kStopLoss = 2;
constexpr int32_t kTakeProfit = 3;
const std::string kLogger = "wren.quarry.core.online.OnlineService";

// Four 5-minute bars from 10:00 (the last one 10:15 to 10:20), two
// 15-minute bars and two 5-minute dominance bars.
LiveSeries series(int64_t periodMinutes, int count) {
  std::vector<series::Bar> bars;
  for (int k = 0; k < count; ++k) {
    bars.push_back(
        makeBar(kBaseMillis + k * periodMinutes * kMinuteMillis, util::minutes(periodMinutes), 100, 101, 99, 100));
  }
  return std::make_shared<series::BarSeries>(std::move(bars));
}

// End of the last bar in a fresh main series, 4 x 5 minutes after the base. A candle with this end
// rewrites that bar, so the signal index stays 3.
const int64_t kLastMainEnd = kBaseMillis + 20 * kMinuteMillis;

// The start is derived from the end: a 5-minute candle ending at 10:20 starts at 10:15, which is
// the time the log lines show. The close is taken as given, so 105 lies above the fixed high of
// 101.
pb::Candle candle(const std::string& symbol, int64_t durationMinutes, int64_t endTime, double close = 100) {
  pb::Candle c;
  c.set_symbol(symbol);
  c.set_duration(durationMinutes);
  c.set_endtime(endTime);
  c.set_starttime(endTime - durationMinutes * kMinuteMillis);
  c.set_open(100);
  c.set_high(101);
  c.set_low(99);
  c.set_close(close);
  c.set_volume(2);
  return c;
}

pb::TradeMetadata entryParameters() {
  pb::TradeMetadata metadata;
  metadata.set_price(0);
  metadata.set_amount(0.0125);
  metadata.set_takestoplossprice(90);
  metadata.set_takeprofitprice(110);
  return metadata;
}

class OnlineServiceTest : public ::testing::Test {
 protected:
  OnlineServiceTest() {
    signals_->setTradeMetadata(1, entryParameters());
    signals_->setTradeMetadata(2, entryParameters());
  }

  std::shared_ptr<OnlineService> makeService(bool closeMode = false, int32_t orderType = kMarket) {
    auto config = std::make_shared<const domain::BotConfig>(orderType, closeMode, 0, 1000, 0.0002, 0.0004);
    return std::make_shared<OnlineService>(bot::Params{{"fast", "9"}}, main_,
                                           LiveSeriesMap{{util::minutes(15), other_}},
                                           LiveSeriesMap{{util::minutes(5), dom_}}, coin_, config,
                                           std::make_shared<OnlineBot>(signals_), connector_, clock_, sleeper_);
  }

  // Makes the service on the first call and hands back the same one until service_ is reset.
  // closeMode_ is read at that moment, so setting it later has no effect on a service already
  // made.
  std::shared_ptr<OnlineService>& service() {
    if (!service_) service_ = makeService(closeMode_);
    return service_;
  }

  // A candle at `millis` after construction that rewrites the last main bar.
  void tickAt(int64_t millis, double close = 100) {
    // The service must exist before the clock moves, as its status and heartbeat intervals count
    // from construction.
    auto& run = service();  // made at the start time
    // The time is set from start_, not added up, so tickAt(30'000) means thirty seconds after the
    // start whatever ticks came before.
    clock_.set(start_ + util::Duration(millis));
    run->accept(candle("BTCUSDT", 5, kLastMainEnd, close));
  }

  // A buy entry at t = 0: ex-1 the entry, ex-2 its stop-loss, ex-3 its take-profit.
  void openPosition() {
    // Lowering the flag after the entry keeps later ticks free of new signals, and clearing the
    // log leaves tests with the calls made after the entry. A failed assertion here leaves this
    // helper but not the calling test.
    signals_->setSignal(true, false);
    tickAt(0);
    signals_->setSignal(false, false);
    ASSERT_EQ(service()->getBotStatus(), BotStatus::IN_POSITION);
    log_->clear();
  }

  std::vector<std::string> calls() const { return log_->lines(); }
  std::vector<std::string> orderCalls() const {
    std::vector<std::string> out;
    for (const std::string& line : calls()) {
      if (line.rfind("GetSignal", 0) != 0 && line.rfind("GetTradeMetadata", 0) != 0) out.push_back(line);
    }
    return out;
  }
  const std::vector<TradePtr>& trades() { return service()->getTrader()->getTrades(coin_); }

  LogCapture logs_;
  ManualClock clock_;
  // Members are set up in declaration order: start_ reads clock_, and both fakes take log_, so
  // those must stay above them.
  util::Instant start_ = clock_.now();
  RecordingSleeper sleeper_;
  std::shared_ptr<CallLog> log_ = std::make_shared<CallLog>();
  std::shared_ptr<FakeExchangeConnector> connector_ = std::make_shared<FakeExchangeConnector>(log_);
  std::shared_ptr<FakeSignalClient> signals_ = std::make_shared<FakeSignalClient>(log_);
  domain::CoinInfoPtr coin_ = std::make_shared<const domain::CoinInfo>("BTCUSDT", 2, 3, 1);
  LiveSeries main_ = series(5, 4);
  LiveSeries other_ = series(15, 2);
  LiveSeries dom_ = series(5, 2);
  bool closeMode_ = false;
  // Declared last and therefore released first, while the clock, the sleeper and the fakes still
  // exist.
  std::shared_ptr<OnlineService> service_;
};

TEST_F(OnlineServiceTest, ACandleUpdatesOnlyTheSeriesOfItsSymbolAndInterval) {
  struct Case {
    std::string name;
    pb::Candle candle;
    int mainBars;
    double mainClose;
    int64_t mainEnd;
    int otherBars;
    int domBars;
  };
  const int64_t later = kLastMainEnd + 5 * kMinuteMillis;
  const int64_t domEnd = kBaseMillis + 10 * kMinuteMillis;
  // The main series has four bars ending at 10:20 and the dominance series two ending at 10:10. An
  // end later than the last bar appends a bar; the same or an earlier end overwrites the last bar,
  // its end time included. The 15-minute candle ends at minute 45, past that series' end at minute
  // 30, so it becomes the third bar.
  const std::vector<Case> cases = {
      {"symbol in another case appends", candle("btcusdt", 5, later, 105), 5, 105, later, 2, 2},
      {"other interval", candle("BTCUSDT", 15, kBaseMillis + 45 * kMinuteMillis, 105), 4, 100, kLastMainEnd, 3, 2},
      {"duration of no series", candle("BTCUSDT", 7, later, 105), 4, 100, kLastMainEnd, 2, 2},
      {"same end replaces", candle("BTCUSDT", 5, kLastMainEnd, 105), 4, 105, kLastMainEnd, 2, 2},
      {"earlier end replaces", candle("BTCUSDT", 5, kLastMainEnd - kMinuteMillis, 105), 4, 105,
       kLastMainEnd - kMinuteMillis, 2, 2},
      {"dominance in any case", candle("BtcDomUSDT", 5, domEnd + 5 * kMinuteMillis, 105), 4, 100, kLastMainEnd, 2, 3},
      {"another symbol", candle("ETHUSDT", 5, later, 105), 4, 100, kLastMainEnd, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An accepted candle changes the bars, so cases start from new series; the service below must
    // be made after them.
    main_ = series(5, 4);
    other_ = series(15, 2);
    dom_ = series(5, 2);
    log_->clear();
    auto service = makeService();

    service->accept(c.candle);

    EXPECT_EQ(main_->getBarCount(), c.mainBars);
    EXPECT_DOUBLE_EQ(main_->getLastBar().closeValue(), c.mainClose);
    EXPECT_EQ(util::toEpochMillis(main_->getLastBar().getEndTime()), c.mainEnd);
    EXPECT_EQ(other_->getBarCount(), c.otherBars);
    EXPECT_EQ(dom_->getBarCount(), c.domBars);
    // Every candle asks one signal, at the main series' last index.
    EXPECT_EQ(calls(), std::vector<std::string>{"GetSignal(" + std::to_string(c.mainBars - 1) + ")"});
  }
}

TEST_F(OnlineServiceTest, TheStatusStepIsDueThirtySecondsAfterTheLastCompletedOne) {
  openPosition();
  // The limit is inclusive: nothing at 29'999 ms, both queries at 30'000. The next step is counted
  // from that one and falls due at 60'000, so 59'999 is still quiet.
  tickAt(29'999);
  EXPECT_TRUE(orderCalls().empty());
  tickAt(30'000);
  EXPECT_EQ(orderCalls(), (std::vector<std::string>{"GetOrderStatus(BTCUSDT, ex-2)", "GetOrderStatus(BTCUSDT, ex-3)"}));
  log_->clear();
  tickAt(59'999);
  EXPECT_TRUE(orderCalls().empty());
}

TEST_F(OnlineServiceTest, AFailedStatusStepIsRetriedAtTheNextCandle) {
  openPosition();
  connector_->failOrderStatus(true);
  // The failed step leaves the last completed time unchanged, so the step is still due at 30'001.
  // Success there starts a new interval, and 30'002 asks nothing.
  tickAt(30'000);
  EXPECT_EQ(logs_.messages(kLogger, spdlog::level::err).size(), 1u);
  connector_->failOrderStatus(false);
  log_->clear();
  tickAt(30'001);
  EXPECT_EQ(orderCalls().size(), 2u);
  log_->clear();
  tickAt(30'002);
  EXPECT_TRUE(orderCalls().empty());
}

TEST_F(OnlineServiceTest, HeartbeatAfterMoreThanTwoMinutes) {
  // The time in the line is the candle's start, 10:15, and the flags are the signal's own, shown
  // although close mode is off and no position is open.
  const std::string line =
      "PingPong : Receive candle time:2024-01-01-10-15,symbol:BTCUSDT,open:100.0,high:101.0,low:99.0,close:100.0,"
      "volume:2.0 . IsBuy : false, isSell: false, isBuyClose true, isSellClose false";
  signals_->setSignal(false, false, true, false);
  // Here the limit is exclusive: 120'000 ms writes nothing, 120'001 does. The next wait counts
  // from 120'001, so 240'001 is exactly two minutes later and stays silent, and 240'002 writes the
  // second line.
  tickAt(120'000);
  EXPECT_TRUE(logs_.messages(kLogger, spdlog::level::info).empty());
  tickAt(120'001);
  EXPECT_EQ(logs_.messages(kLogger, spdlog::level::info), std::vector<std::string>{line});
  tickAt(240'001);
  EXPECT_EQ(logs_.messages(kLogger, spdlog::level::info).size(), 1u);
  tickAt(240'002);
  EXPECT_EQ(logs_.messages(kLogger, spdlog::level::info).size(), 2u);
}

TEST_F(OnlineServiceTest, ProtectiveFillsBookTheExitAndCancelTheOtherOrder) {
  struct Case {
    bool stopLossFilled;
    bool takeProfitFilled;
    std::string cancelled;
    double exitPrice;
    std::string infoLine;
  };
  // When both orders report a fill, the stop-loss decides: the exit is booked at 90 and the
  // take-profit is cancelled. With the take-profit alone filled, the exit is 110 and the stop-loss
  // is cancelled.
  const std::vector<Case> cases = {
      {true, true, "CancelOrder(BTCUSDT, ex-3)", 90,
       "Trade ex-1 : isHitStopLoss true, isHitTakeProfit true, StopLossId ex-2, TakeProfitId ex-3"},
      {false, true, "CancelOrder(BTCUSDT, ex-2)", 110,
       "Trade ex-1 : isHitStopLoss false, isHitTakeProfit true, StopLossId ex-2, TakeProfitId ex-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cancelled);
    LogCapture logs;
    // A new connector starts its order numbers again, which lets both cases expect ex-1 to ex-3;
    // the clock goes back before the new service is made.
    service_.reset();
    clock_.set(start_);
    connector_ = std::make_shared<FakeExchangeConnector>(log_);
    openPosition();
    if (c.stopLossFilled) connector_->setOrderStatus("ex-2", pb::FILLED);
    if (c.takeProfitFilled) connector_->setOrderStatus("ex-3", pb::FILLED);

    tickAt(30'000);

    EXPECT_EQ(orderCalls(), (std::vector<std::string>{"GetOrderStatus(BTCUSDT, ex-2)", "GetOrderStatus(BTCUSDT, ex-3)",
                                                      c.cancelled}));
    ASSERT_EQ(trades().size(), 2u);
    EXPECT_DOUBLE_EQ(trades()[1]->getPrice(), c.exitPrice);
    EXPECT_TRUE(trades()[1]->isFilled());
    EXPECT_EQ(service()->getBotStatus(), BotStatus::WAIT_ORDER);
    EXPECT_EQ(logs.messages(kLogger, spdlog::level::info), std::vector<std::string>{c.infoLine});
  }
}

TEST_F(OnlineServiceTest, ACloseSignalPlacesTheCloseThenCancelsBothOrders) {
  closeMode_ = true;
  openPosition();
  signals_->setSignal(false, false, true, false);
  tickAt(30'000, 104);

  const auto calls = orderCalls();
  // The first two calls are the status queries due at 30 seconds. The close comes before the
  // cancellations, so the position keeps its protection until the closing order has been placed.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[2].rfind("CreateOrder(", 0), 0u);
  EXPECT_NE(calls[2].find("BTCUSDT, SELL, MARKET, 104.00, 0.013)"), std::string::npos) << calls[2];
  EXPECT_EQ(calls[3], "CancelOrder(BTCUSDT, ex-2)");
  EXPECT_EQ(calls[4], "CancelOrder(BTCUSDT, ex-3)");
  EXPECT_EQ(service()->getBotStatus(), BotStatus::WAIT_ORDER);
  ASSERT_EQ(trades().size(), 2u);
  EXPECT_EQ(trades()[1]->getId(), "ex-4");
}

TEST_F(OnlineServiceTest, ACloseThatFailedOutrightIsRetriedAtTheNextCandleUnderTheSameClientId) {
  closeMode_ = true;
  openPosition();
  connector_->scriptCreateOrder(kMarket, {FakeExchangeConnector::Outright{}});
  signals_->setSignal(false, false, true, false);
  // The scripted failure is a failed call, unlike a refusal, which is an answer. The bot stays in
  // position, and the next candle repeats the close one millisecond later without waiting for a
  // status step to fall due.
  tickAt(30'000, 104);
  EXPECT_EQ(service()->getBotStatus(), BotStatus::IN_POSITION);
  tickAt(30'001, 105);

  const auto closes = connector_->log()->linesStartingWith("CreateOrder");
  ASSERT_EQ(closes.size(), 2u);
  // Cuts the line at its first comma, which leaves the client id. The second attempt comes with
  // another candle price but must carry the same id, so both requests stand for one close.
  const auto idOf = [](const std::string& line) { return line.substr(0, line.find(',')); };
  EXPECT_EQ(idOf(closes[1]), idOf(closes[0]));
  EXPECT_EQ(service()->getBotStatus(), BotStatus::WAIT_ORDER);
  EXPECT_EQ(trades().size(), 2u);
}

TEST_F(OnlineServiceTest, WithCloseModeOffCloseSignalsAreIgnored) {
  openPosition();
  signals_->setSignal(false, false, true, true);
  tickAt(30'000, 104);
  EXPECT_EQ(orderCalls(), (std::vector<std::string>{"GetOrderStatus(BTCUSDT, ex-2)", "GetOrderStatus(BTCUSDT, ex-3)"}));
  EXPECT_EQ(service()->getBotStatus(), BotStatus::IN_POSITION);
}

TEST_F(OnlineServiceTest, AFailedSignalRequestEndsTheStepWithTwoLines) {
  openPosition();
  signals_->failSignals(true);
  std::vector<TradePtr> seen;
  service()->setTradeConsumer([&](const std::vector<TradePtr>& trades) { seen = trades; });
  clock_.set(start_ + util::Duration(200'000));  // the status step and the heartbeat would be due
  service()->accept(candle("BTCUSDT", 5, kLastMainEnd));

  // The failed request ends the step at once: the status queries, the heartbeat and the listener
  // call are left out.
  EXPECT_EQ(calls(), std::vector<std::string>{"GetSignal(3)"});
  EXPECT_TRUE(seen.empty());
  const auto lines = logs_.lines();
  std::vector<test_support::LogLine> own;
  for (const auto& line : lines) {
    if (line.logger == kLogger) own.push_back(line);
  }
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0].level, spdlog::level::info);
  EXPECT_EQ(own[0].message,
            "Error candle time:2024-01-01:10-15-00,symbol:BTCUSDT,open:100.0,high:101.0,low:99.0,close:100.0,"
            "volume:2.0 ");
  EXPECT_EQ(own[1].level, spdlog::level::err);
  EXPECT_EQ(own[1].message.rfind("Error when process candle UNAVAILABLE: fake service down\n", 0), 0u)
      << own[1].message;
}

TEST_F(OnlineServiceTest, ARefusedEntryStaysWaitingForTheNextSignal) {
  // Six refusals use up the attempts of one entry: a first try and five retries.
  connector_->refuseCreateOrder(kMarket, 6);
  signals_->setSignal(true, false);
  tickAt(0);
  EXPECT_EQ(service()->getBotStatus(), BotStatus::WAIT_ORDER);
  EXPECT_TRUE(trades().empty());
  signals_->setSignal(false, false);
  log_->clear();
  tickAt(30'000);
  EXPECT_TRUE(orderCalls().empty());
  EXPECT_TRUE(logs_.messages(kLogger, spdlog::level::err).empty());
}

TEST_F(OnlineServiceTest, AnEmergencyCloseBooksBothLegsAndEndsTrading) {
  pb::CreateOrderResponse entry;
  entry.set_issuccess(true);
  entry.set_orderid("E1");
  entry.set_payload("entry filled");
  entry.set_executedprice("100.5");
  pb::CreateOrderResponse closing = entry;
  closing.set_orderid("C1");
  closing.set_payload("closed");
  closing.set_executedprice("99.5");
  connector_->scriptCreateOrder(kMarket, {entry, closing});
  connector_->refuseCreateOrder(kStopLoss, 6);
  // Order numbers count attempts: the entry is the first, the six refused stop-loss tries are 2 to
  // 7, and the take-profit is 8. Its cancellation fails once, which leaves it to be retried later.
  connector_->failCancel("ex-8", 1);  // the take-profit placed before the close
  std::vector<std::optional<std::string>> ends;
  service()->setRunEndListener([&](const std::optional<std::string>& failure) { ends.push_back(failure); });
  // What the listener got, and whether the run had ended by then.
  std::vector<std::pair<size_t, bool>> listed;
  service()->setTradeConsumer(
      [&](const std::vector<TradePtr>& trades) { listed.emplace_back(trades.size(), !ends.empty()); });
  signals_->setSignal(true, false);
  tickAt(0, 100);

  EXPECT_EQ(service()->getBotStatus(), BotStatus::EXIT);
  const std::string note =
      "A protective order was refused and the position was closed: BTCUSDT buy 0.013 (entry order E1, stop-loss "
      "order failed, take-profit order ex-8 cancel failed: UNAVAILABLE: fake service down, closing order C1 placed)";
  EXPECT_EQ(ends, std::vector<std::optional<std::string>>{note});
  EXPECT_EQ(logs_.messages(kLogger, spdlog::level::err), std::vector<std::string>{note + "; trading stops"});
  // Both legs booked as carried out, so the loss shows: the entry at its
  // executed price, the close at the closing order's, with both fees.
  ASSERT_EQ(trades().size(), 2u);
  // The record has its trade points before it ends.
  EXPECT_EQ(listed, (std::vector<std::pair<size_t, bool>>{{2, false}}));
  EXPECT_EQ(trades()[0]->getId(), "E1");
  EXPECT_DOUBLE_EQ(trades()[0]->getPrice(), 100.5);
  const TradePtr& exit = trades()[1];
  EXPECT_EQ(exit->getStatus(), "exit");
  EXPECT_EQ(exit->getType(), "sell");
  EXPECT_EQ(exit->getId(), "C1");
  EXPECT_EQ(exit->getPayload(), "closed");
  EXPECT_DOUBLE_EQ(exit->getPrice(), 99.5);
  // (99.5 - 100.5) x 0.0125 = -0.0125. The fee is 0.0125 x 200 x 0.0004 = 0.001 for both legs
  // together.
  EXPECT_DOUBLE_EQ(exit->getPnl(), -1.0 * 0.0125);
  EXPECT_DOUBLE_EQ(exit->getFee(), 0.0125 * (100.5 + 99.5) * 0.0004);
  // 1 entry + 6 stop-loss tries + 1 take-profit + 1 closing order = 9.
  EXPECT_EQ(connector_->log()->linesStartingWith("CreateOrder").size(), 9u);

  // Trading is over; the take-profit left live is still cancelled again at
  // the next status step.
  log_->clear();
  tickAt(29'999);
  EXPECT_TRUE(orderCalls().empty());
  tickAt(30'000);
  EXPECT_EQ(orderCalls(), std::vector<std::string>{"CancelOrder(BTCUSDT, ex-8)"});
  EXPECT_TRUE(service()->pendingCancellations().empty());
  EXPECT_EQ(ends.size(), 1u);
  EXPECT_EQ(trades().size(), 2u);
}

// What three re-sent candles with the buy flag up cost when the exchange
// refuses every order of one kind.
TEST_F(OnlineServiceTest, ARefusingExchangeIsNotChurnedAtEveryCandle) {
  struct Case {
    std::string name;
    int32_t refusedType;
    size_t entries;      // market orders on the entry's side
    size_t closings;     // market orders on the other side
    size_t stopLosses;   // stop-loss attempts
    int64_t waitMillis;  // retry waits in all
    size_t booked;
    BotStatus status;
  };
  // Six tries have five waits between them, 5'000 ms in all. A refused stop-loss leads to one
  // closing order and EXIT, so candles two and three place nothing. A refused entry leaves the bot
  // waiting, but the unchanged buy flag is not tried again, so the count stays at 6.
  const std::vector<Case> cases = {
      {"every stop-loss refused", kStopLoss, 1, 1, 6, 5'000, 2, BotStatus::EXIT},
      {"every entry refused", kMarket, 6, 0, 0, 5'000, 0, BotStatus::WAIT_ORDER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    clock_.set(start_);
    // The sleeper is shared by the cases, so the waits before this point are skipped in the sum.
    const size_t earlierSleeps = sleeper_.sleeps().size();
    connector_ = std::make_shared<FakeExchangeConnector>(log_);
    // 18 is 3 candles x 6 tries, enough to refuse everything if each candle did try again.
    connector_->refuseCreateOrder(c.refusedType, 18);
    signals_->setSignal(true, false);
    for (int k = 0; k < 3; ++k) tickAt(k * 1'000);

    size_t entries = 0, closings = 0, stopLosses = 0;
    for (const auto& order : connector_->createOrderRequests()) {
      if (order.type() == pb::MARKET) ++(order.side() == pb::BUY ? entries : closings);
      if (order.type() == pb::SL_MARKET) ++stopLosses;
    }
    int64_t waited = 0;
    const auto sleeps = sleeper_.sleeps();
    for (size_t k = earlierSleeps; k < sleeps.size(); ++k) waited += sleeps[k].count();
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(closings, c.closings);
    EXPECT_EQ(stopLosses, c.stopLosses);
    EXPECT_EQ(waited, c.waitMillis);
    EXPECT_EQ(trades().size(), c.booked);
    EXPECT_EQ(service()->getBotStatus(), c.status);
  }
}

TEST_F(OnlineServiceTest, AfterARefusedEntryTheNextEntryWaitsForANewSignal) {
  connector_->refuseCreateOrder(kMarket, 6);
  signals_->setSignal(true, false);
  tickAt(0);
  tickAt(1'000);  // the same buy signal: not tried again
  EXPECT_EQ(connector_->createOrderRequests().size(), 6u);
  EXPECT_EQ(logs_.messages("wren.quarry.core.bot.BotRunService", spdlog::level::warn).size(), 1u);

  // The flag drops, then rises again: a new signal, and the entry goes out.
  signals_->setSignal(false, false);
  tickAt(2'000);
  signals_->setSignal(true, false);
  tickAt(3'000);
  EXPECT_EQ(connector_->createOrderRequests().size(), 9u);
  EXPECT_EQ(service()->getBotStatus(), BotStatus::IN_POSITION);
  EXPECT_EQ(trades().size(), 1u);

  // A refused sell does not hold back a buy that comes up.
  service_.reset();
  connector_ = std::make_shared<FakeExchangeConnector>(log_);
  connector_->refuseCreateOrder(kMarket, 6);
  // The hold applies to the refused side: after six refused sells, the buy one second later goes
  // out with its two protective orders, 6 + 3 = 9 on the new connector.
  signals_->setSignal(false, true);
  tickAt(0);
  signals_->setSignal(true, true);  // buy wins when both are up
  tickAt(1'000);
  EXPECT_EQ(connector_->createOrderRequests().size(), 9u);
  EXPECT_EQ(service()->getBotStatus(), BotStatus::IN_POSITION);
}

TEST_F(OnlineServiceTest, AnUnmanagedPositionStopsTradingAndEndsTheRun) {
  pb::CreateOrderResponse placed;
  placed.set_issuccess(true);
  placed.set_orderid("E1");
  placed.set_executedprice("100.5");
  struct Case {
    std::string name;
    std::function<void(FakeExchangeConnector&)> script;
    size_t candleErrors;  // the step's own failure lines
  };
  // Three ways to end with a position that is, or may be, open without full protection. In the
  // first, the scripted answer lets the entry through and the refusals then meet the stop-loss and
  // the closing order. In the other two a call fails without an answer, which also gives the step
  // an error line of its own.
  const std::vector<Case> cases = {
      {"the closing order is refused",
       [&](FakeExchangeConnector& c) {
         c.scriptCreateOrder(kMarket, {placed});
         c.refuseCreateOrder(kMarket, 6);
         c.refuseCreateOrder(kStopLoss, 6);
       },
       0},
      {"the stop-loss call fails outright",
       [&](FakeExchangeConnector& c) {
         c.scriptCreateOrder(kMarket, {placed});
         c.scriptCreateOrder(kStopLoss, {FakeExchangeConnector::Outright{}});
       },
       1},
      {"the entry call fails outright",
       [&](FakeExchangeConnector& c) { c.scriptCreateOrder(kMarket, {FakeExchangeConnector::Outright{}}); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture logs;
    service_.reset();
    clock_.set(start_);
    connector_ = std::make_shared<FakeExchangeConnector>(log_);
    c.script(*connector_);
    std::vector<std::optional<std::string>> ends;
    service()->setRunEndListener([&](const std::optional<std::string>& failure) { ends.push_back(failure); });
    signals_->setSignal(true, false);
    tickAt(0);

    EXPECT_EQ(service()->getBotStatus(), BotStatus::EXIT);
    ASSERT_EQ(ends.size(), 1u);
    ASSERT_TRUE(ends[0]);
    EXPECT_EQ(ends[0]->rfind("Position open on the exchange and unmanaged: BTCUSDT buy 0.013 (entry order ", 0), 0u)
        << *ends[0];
    const auto errors = logs.messages(kLogger, spdlog::level::err);
    ASSERT_EQ(errors.size(), 1u + c.candleErrors);
    EXPECT_EQ(errors.back(), *ends[0] + "; trading stops");
    EXPECT_TRUE(trades().empty());

    // Candles still come and signals are asked; nothing is placed any more.
    log_->clear();
    // Both ticks are past a status interval, so a step that still ran would show in the calls.
    tickAt(30'000);
    tickAt(60'000);
    EXPECT_EQ(calls(), (std::vector<std::string>{"GetSignal(3)", "GetSignal(3)"}));
    EXPECT_EQ(ends.size(), 1u);
  }
}

TEST_F(OnlineServiceTest, ARefusedCloseKeepsBothProtectiveOrdersAndStopsTrading) {
  closeMode_ = true;
  openPosition();
  // Uses up the tries of the closing order. The buy flag is up as well, to show that no new entry
  // follows.
  connector_->refuseCreateOrder(kMarket, 6);
  signals_->setSignal(true, false, true, false);
  std::vector<size_t> listed;
  service()->setTradeConsumer([&](const std::vector<TradePtr>& trades) { listed.push_back(trades.size()); });
  tickAt(30'000);

  EXPECT_EQ(service()->getBotStatus(), BotStatus::EXIT);
  // The protective orders are left on the exchange because the position is still open; cancelling
  // them would leave it bare.
  EXPECT_TRUE(connector_->log()->linesStartingWith("CancelOrder").empty());
  EXPECT_EQ(trades().size(), 1u);

  // EXIT: signals asked and the listener called, no order placed or asked.
  log_->clear();
  tickAt(60'000);
  tickAt(90'000);
  EXPECT_EQ(calls(), (std::vector<std::string>{"GetSignal(3)", "GetSignal(3)"}));
  EXPECT_EQ(listed, (std::vector<size_t>{1, 1, 1}));
}

TEST_F(OnlineServiceTest, AFailedCancellationIsRetriedAtTheNextDueStep) {
  openPosition();
  connector_->setOrderStatus("ex-2", pb::FILLED);
  connector_->failCancel("ex-3", 1);
  tickAt(30'000);
  // The exit is booked even though the cancellation failed, and the open order is remembered by
  // its id.
  EXPECT_EQ(service()->getBotStatus(), BotStatus::WAIT_ORDER);
  EXPECT_EQ(service()->pendingCancellations(), std::vector<std::string>{"ex-3"});
  EXPECT_EQ(logs_.messages(kLogger, spdlog::level::err).size(), 1u);
  EXPECT_EQ(logs_.messages(kLogger, spdlog::level::info).size(), 1u);  // the in-position line all the same

  log_->clear();
  // Unlike a failed status query, a failed cancellation does not make the step due again at once;
  // it waits for the next one at 60'000.
  tickAt(30'001);
  EXPECT_TRUE(orderCalls().empty());
  tickAt(60'000);
  EXPECT_EQ(orderCalls(), std::vector<std::string>{"CancelOrder(BTCUSDT, ex-3)"});
  EXPECT_TRUE(service()->pendingCancellations().empty());

  // A refused cancellation is only noted.
  log_->clear();
  tickAt(90'000);
  EXPECT_TRUE(orderCalls().empty());
}

TEST_F(OnlineServiceTest, ARefusedCancellationIsNotRetried) {
  openPosition();
  connector_->setOrderStatus("ex-3", pb::FILLED);
  // A refusal is an answer from the exchange, so the order is not kept for a retry as it is after
  // a failed call.
  connector_->refuseCancel("ex-2");
  tickAt(30'000);
  EXPECT_EQ(logs_.messages(kLogger, spdlog::level::warn).size(), 1u);
  EXPECT_TRUE(service()->pendingCancellations().empty());
  log_->clear();
  tickAt(60'000);
  EXPECT_TRUE(orderCalls().empty());
}

TEST_F(OnlineServiceTest, TheListenerGetsTheTradersOwnListAfterEveryCandle) {
  std::vector<const std::vector<TradePtr>*> lists;
  std::vector<size_t> sizes;
  service()->setTradeConsumer([&](const std::vector<TradePtr>& trades) {
    // Stores the address to prove that the trader's own vector is passed, not a copy. The second
    // candle changes no trade and still brings a call.
    lists.push_back(&trades);
    sizes.push_back(trades.size());
  });
  signals_->setSignal(true, false);
  tickAt(0);
  signals_->setSignal(false, false);
  tickAt(1);
  EXPECT_EQ(sizes, (std::vector<size_t>{1, 1}));
  EXPECT_EQ(lists[0], &service()->getTrader()->getTrades(coin_));
}

TEST_F(OnlineServiceTest, RunEndsOnceWithTheStreamsOutcome) {
  struct Case {
    bool fails;
    std::optional<std::string> text;
    std::string line;
  };
  const std::vector<Case> cases = {
      {false, std::nullopt, "Stream candle completed"},
      {true, "INTERNAL: gone", "Error when stream candle INTERNAL: gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LogCapture logs;
    auto connector = std::make_shared<FakeExchangeConnector>();
    connector_ = connector;
    std::vector<std::optional<std::string>> ends;
    auto service = makeService();
    service->setRunEndListener([&](const std::optional<std::string>& failure) { ends.push_back(failure); });
    std::weak_ptr<OnlineService> alive = service;
    auto stream = service->run("run-1");
    service.reset();  // the stream holds the service
    EXPECT_EQ(connector->log()->lines(), std::vector<std::string>{"StreamCandle(run-1)"});

    connector->deliver(candle("BTCUSDT", 5, kLastMainEnd));
    if (c.fails) {
      connector->fail(::grpc::Status(::grpc::StatusCode::INTERNAL, "gone"));
    } else {
      connector->complete();
    }
    connector->complete();  // nothing follows the end

    EXPECT_EQ(ends, std::vector<std::optional<std::string>>{c.text});
    const auto own = c.fails ? logs.messages(kLogger, spdlog::level::err) : logs.messages(kLogger, spdlog::level::info);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].rfind(c.line, 0), 0u) << own[0];
    // The stream gives up the service when it ends, although stream itself is still in scope.
    EXPECT_TRUE(alive.expired());
  }
}

TEST_F(OnlineServiceTest, ConstructionCallsNothingAndRefusesLimitEntries) {
  // The second argument is the order type; a value of 1 must fail at construction, before a run
  // can start.
  EXPECT_THROW(makeService(false, 1), std::invalid_argument);
  auto service = makeService();
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(service->getBotStatus(), BotStatus::WAIT_ORDER);
  // run needs a service owned by a shared_ptr, since the stream shares that ownership; for an
  // object on the stack it must throw.
  OnlineService unowned(bot::Params{}, main_, {}, {}, coin_,
                        std::make_shared<const domain::BotConfig>(0, false, 0, 1000, 0, 0),
                        std::make_shared<OnlineBot>(signals_), connector_, clock_, sleeper_);
  EXPECT_THROW((void)unowned.run("run-1"), std::logic_error);
}

TEST_F(OnlineServiceTest, TheReceiveLineIsWrittenAtDebugLevel) {
  // The logger outlives this test, so its level is put back; otherwise debug lines would go on
  // being written in later tests.
  auto logger = util::getLogger(kLogger);
  const auto previous = logger->level();
  logger->set_level(spdlog::level::debug);
  service()->accept(candle("BTCUSDT", 5, kLastMainEnd, 100.25));
  logger->set_level(previous);
  EXPECT_EQ(logs_.messages(kLogger, spdlog::level::debug),
            std::vector<std::string>{"Receive candle time:2024-01-01:10-15-00,symbol:BTCUSDT,open:100.0,high:101.0,"
                                     "low:99.0,close:100.25,volume:2.0 "});
}

}  // namespace
}  // namespace wren::quarry::core::online
