/*
 * Drives a trader against a fake exchange connector and checks which orders leave it, in what
 * sequence and under which client ids, and what is then booked, logged or handed over. An unfilled
 * entry sends a market order, a stop-loss and a take-profit, while an unfilled exit sends one
 * market order and a filled trade sends nothing. A refused order is retried after growing waits,
 * whereas an outright failure throws at once. When protection cannot be placed the trader cancels
 * and closes, and the outcome is read from the emergency close, the failed cancellations or the
 * unmanaged position. Tests that loop over refusals or scripted answers build a new connector and
 * trader for each case, so order counters, scripts and bookings do not carry over.
 */
#include "core/trader/exchange_trader.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/bar_factory.h"
#include "support/fake_exchange_connector.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace wren::quarry::core::trader {
namespace {

using test_support::FakeExchangeConnector;
using test_support::LogCapture;
using test_support::RecordingSleeper;
namespace pb = ::wren::quarry::grpc::service::generated;

// Order types as the fake takes them when told which calls to refuse or script. They must select
// the requests sent as MARKET, SL_MARKET and TP_MARKET, or a refusal would hit the wrong leg of an
// entry.
constexpr int32_t kMarket = 0;
constexpr int32_t kStopLoss = 2;
constexpr int32_t kTakeProfit = 3;
// Log messages are looked up by this exact name. With a wrong name the checks for an empty log
// would pass without proving anything.
const std::string kLogger = "wren.quarry.core.trader.ExchangeTrader";

// Tells a generated client id from one the caller supplied: exactly 32 characters, each from the
// alphabet Trade draws from. "my-order" fails on length alone.
bool isRandomId(const std::string& id) {
  if (id.size() != 32) return false;
  for (char c : id) {
    if (Trade::CHARACTERS.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Builds the expected sleep list, so a case can be written as plain milliseconds and compared with
// the sleeper's record in one step.
std::vector<util::Duration> waits(std::initializer_list<int64_t> millis) {
  std::vector<util::Duration> out;
  for (int64_t m : millis) out.emplace_back(m);
  return out;
}

// A scripted answer stands in for the fake's own "ex-N" and "ok-N" numbering. The executed price
// is text, which lets a test send one that is no number.
pb::CreateOrderResponse answer(bool success, std::string orderId, std::string executedPrice,
                               std::string payload = "payload") {
  pb::CreateOrderResponse a;
  a.set_issuccess(success);
  a.set_orderid(std::move(orderId));
  a.set_executedprice(std::move(executedPrice));
  a.set_payload(std::move(payload));
  return a;
}

class ExchangeTraderTest : public ::testing::Test {
 protected:
  // The trader starts with a balance of 1000, which decides the result of a losing exit. Members
  // are built in declaration order, so trader_ has to stay below connector_ and sleeper_, which
  // its constructor receives.
  ExchangeTraderTest() : connector_(std::make_shared<FakeExchangeConnector>()), trader_(1000, connector_, sleeper_) {}

  // The example entry: an unfilled buy without an id of its own.
  TradePtr entry(double price = 43000.456, double stopLoss = 42500.1234, double takeProfit = 44000.987,
                 OptionalText id = std::string()) {
    return Trade::TradeBuilder::createTrade()
        .withType(Trade::BUY)
        .withStatus(Trade::ENTRY)
        .withSymbol(coin_->getSymbol())
        .withPrice(price)
        .withAmount(0.0125)
        .withStoplossPrice(stopLoss)
        .withTakeProfitPrice(takeProfit)
        .withTradeBar(test_support::makeBar(test_support::kBaseMillis, util::minutes(1), 1, 1, 1, 1))
        .withId(std::move(id))
        .build();
  }

  std::vector<std::string> orderLines() const { return connector_->log()->linesStartingWith("CreateOrder"); }

  // Declared first, so capturing starts before the trader is built and ends after it is destroyed.
  LogCapture logs_;
  RecordingSleeper sleeper_;
  std::shared_ptr<FakeExchangeConnector> connector_;
  // Two price digits and three quantity digits: 43000.456 is sent as "43000.46" and 0.0125 as
  // "0.013". Tests may replace the coin before trading, as it is passed with each call.
  domain::CoinInfoPtr coin_ = std::make_shared<const domain::CoinInfo>("BTCUSDT", 2, 3, 1);
  ExchangeTrader trader_;
};

TEST_F(ExchangeTraderTest, EntryPlacesMarketThenStopLossThenTakeProfitAndBooksTheAnswers) {
  const TradePtr trade = entry();
  ASSERT_TRUE(trader_.addTrade(trade, coin_));

  const auto requests = connector_->createOrderRequests();
  ASSERT_EQ(requests.size(), 3u);
  // The protective orders take the side opposite to the entry, since they have to reduce the
  // position. Their prices are rounded like the entry's: 42500.1234 becomes "42500.12" and
  // 44000.987 becomes "44000.99".
  const std::vector<std::tuple<pb::OrderSide, pb::OrderType, std::string>> expected = {
      {pb::BUY, pb::MARKET, "43000.46"}, {pb::SELL, pb::SL_MARKET, "42500.12"}, {pb::SELL, pb::TP_MARKET, "44000.99"}};
  std::set<std::string> ids;
  for (size_t k = 0; k < requests.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(requests[k].symbol(), "BTCUSDT");
    EXPECT_EQ(requests[k].side(), std::get<0>(expected[k]));
    EXPECT_EQ(requests[k].type(), std::get<1>(expected[k]));
    EXPECT_EQ(requests[k].price(), std::get<2>(expected[k]));
    EXPECT_EQ(requests[k].quantity(), "0.013");
    EXPECT_TRUE(isRandomId(requests[k].orderid())) << requests[k].orderid();
    ids.insert(requests[k].orderid());
  }
  // A set drops duplicates, so a size of 3 shows that each leg has a client id of its own.
  EXPECT_EQ(ids.size(), 3u);

  const auto& booked = trader_.getTrades(coin_);
  ASSERT_EQ(booked.size(), 1u);
  // The booked pointer is the caller's own trade: the answers are written into that object, not
  // into a copy.
  EXPECT_EQ(booked[0], trade);
  EXPECT_EQ(trade->getId(), "ex-1");
  EXPECT_EQ(trade->getPayload(), "ok-1");
  // The executed price replaces the planned 43000.456. The fake executes at the price it was sent,
  // hence the rounded value.
  EXPECT_DOUBLE_EQ(trade->getPrice(), 43000.46);
  EXPECT_EQ(trade->getStoplossId(), "ex-2");
  EXPECT_EQ(trade->getStoplossPayload(), "ok-2");
  EXPECT_EQ(trade->getTakeProfitId(), "ex-3");
  EXPECT_EQ(trade->getTakeProfitPayload(), "ok-3");
  // Rounding applies to the order only: 0.013 was sent, yet the trade keeps its 0.0125.
  EXPECT_DOUBLE_EQ(trade->getAmount(), 0.0125);

  // The line mixes two forms: the market leg shows the rounded quantity and the executed price,
  // the protective legs show the planned prices unrounded.
  EXPECT_EQ(
      logs_.messages(kLogger, spdlog::level::info),
      std::vector<std::string>{"Trade ex-1 created successfully : place market order buy 0.013 BTCUSDT at "
                               "43000.46 , place SL order ex-2 at 42500.1234 , place TP order ex-3 at 44000.987"});
  EXPECT_TRUE(logs_.messages(kLogger, spdlog::level::err).empty());
  EXPECT_TRUE(sleeper_.sleeps().empty());
}

TEST_F(ExchangeTraderTest, ProtectivePricesUseTheCoinsPricePrecisionAndAnOwnIdIsTheClientId) {
  coin_ = std::make_shared<const domain::CoinInfo>("DOGEUSDT", 5, 0, 1);
  // The entry brings an id of its own, which goes out unchanged as the client id. An empty id, as
  // in the default entry, is replaced by a random one.
  ASSERT_TRUE(trader_.addTrade(entry(0.123456, 0.118765, 0.13, std::string("my-order")), coin_));
  const auto requests = connector_->createOrderRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].price(), "0.12346");
  EXPECT_EQ(requests[0].orderid(), "my-order");
  EXPECT_EQ(requests[0].quantity(), "0");
  EXPECT_EQ(requests[1].price(), "0.11877");
  EXPECT_EQ(requests[2].price(), "0.13000");
}

TEST_F(ExchangeTraderTest, AnUnsuccessfulAnswerIsRetriedWithTheSameClientId) {
  struct Case {
    int refusals;
    size_t entryCalls;
    std::vector<util::Duration> sleeps;
    bool booked;
  };
  // The first retry comes without delay and each later one waits 500 ms longer. One refusal
  // therefore costs two calls and one wait of 0. Six refusals use up the first call and all five
  // retries, and no wait follows the last one because nothing is left to try.
  const std::vector<Case> cases = {
      {1, 2, waits({0}), true},
      {6, 6, waits({0, 500, 1000, 1500, 2000}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusals);
    LogCapture logs;
    RecordingSleeper sleeper;
    auto connector = std::make_shared<FakeExchangeConnector>();
    ExchangeTrader trader(1000, connector, sleeper);
    connector->refuseCreateOrder(kMarket, c.refusals);

    EXPECT_EQ(trader.addTrade(entry(), coin_), c.booked);

    const auto requests = connector->createOrderRequests();
    std::vector<pb::CreateOrderRequest> entries;
    for (const auto& r : requests) {
      if (r.type() == pb::MARKET) entries.push_back(r);
    }
    ASSERT_EQ(entries.size(), c.entryCalls);
    // Retries must repeat the client id, so that the exchange can recognise them as one order and
    // not open a second position.
    for (const auto& r : entries) EXPECT_EQ(r.orderid(), entries[0].orderid());
    EXPECT_EQ(sleeper.sleeps(), c.sleeps);

    std::vector<std::string> expectedErrors;
    // The k-th refusal is logged with the wait that follows it: k = 1 gives "refused-1 ,wait 0
    // millis" and k = 5 gives "refused-5 ,wait 2000 millis". The sixth refusal gets the closing
    // message without a wait.
    for (size_t k = 1; k <= c.sleeps.size(); ++k) {
      expectedErrors.push_back("Failed to create order refused-" + std::to_string(k) + " ,wait " +
                               std::to_string((k - 1) * 500) + " millis then retrying... " + std::to_string(k));
    }
    if (!c.booked) expectedErrors.push_back("Failed to create order refused-6 after 5 retries");
    EXPECT_EQ(logs.messages(kLogger, spdlog::level::err), expectedErrors);
    EXPECT_EQ(trader.getTrades(coin_).size(), c.booked ? 1u : 0u);
    // A refused entry gets no protective orders.
    EXPECT_EQ(requests.size(), c.entryCalls + (c.booked ? 2u : 0u));
  }
}

TEST_F(ExchangeTraderTest, AnEntryWhoseStopLossFailsIsClosedAndNotBooked) {
  // Six refusals are exactly the first call plus five retries, so the stop-loss is given up for
  // good. With five, the last retry would succeed.
  connector_->refuseCreateOrder(kStopLoss, 6);
  const TradePtr trade = entry();

  EXPECT_FALSE(trader_.addTrade(trade, coin_));

  const auto requests = connector_->createOrderRequests();
  // The take-profit is still sent after the stop-loss has been given up; only then does the trader
  // judge the entry unprotected and undo it.
  ASSERT_EQ(requests.size(), 9u);  // entry, six stop-losses, take-profit, closing order
  EXPECT_EQ(requests[0].type(), pb::MARKET);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(requests[k].type(), pb::SL_MARKET);
  EXPECT_EQ(requests[7].type(), pb::TP_MARKET);
  const auto& closing = requests[8];
  EXPECT_EQ(closing.type(), pb::MARKET);
  EXPECT_EQ(closing.side(), pb::SELL);
  EXPECT_EQ(closing.quantity(), "0.013");
  EXPECT_TRUE(isRandomId(closing.orderid()));
  // The closing order is a new order to the exchange. Under the entry's client id it could be
  // taken for a repeat of the entry.
  EXPECT_NE(closing.orderid(), requests[0].orderid());

  const auto log = connector_->log()->lines();
  ASSERT_EQ(log.size(), 10u);
  // The fake counts refused calls too: the entry is 1, the stop-losses are 2 to 7, the take-profit
  // is 8 and the closing order 9. Cancelling first keeps the take-profit from filling beside the
  // closing order and selling twice.
  EXPECT_EQ(log[8], "CancelOrder(BTCUSDT, ex-8)");  // the take-profit, before the closing order
  EXPECT_EQ(log[9].rfind("CreateOrder(", 0), 0u);

  EXPECT_TRUE(trader_.getTrades(coin_).empty());
  // The closing order was accepted, so nothing is left open. An unmanaged position is reported
  // only if the entry may still be held.
  EXPECT_FALSE(trader_.getUnmanagedPosition());
  const auto errors = logs_.messages(kLogger, spdlog::level::err);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(),
            "Entry of buy 0.013 BTCUSDT lost its protection and was closed: BTCUSDT buy 0.013 (entry order ex-1, "
            "stop-loss order failed, take-profit order ex-8 cancelled, closing order ex-9 placed)");
  EXPECT_TRUE(logs_.messages(kLogger, spdlog::level::info).empty());
  EXPECT_TRUE(trader_.takeFailedCancellations().empty());

  // Handed over once, for the run to book and to stop on.
  const std::optional<EmergencyClose> closed = trader_.takeEmergencyClose();
  ASSERT_TRUE(closed);
  // The entry was not booked, yet its trade already carries the exchange's id and price, so the
  // caller can book both sides from this record.
  EXPECT_EQ(closed->entry, trade);
  EXPECT_EQ(closed->entry->getId(), "ex-1");
  EXPECT_EQ(closed->closingOrderId, "ex-9");
  EXPECT_EQ(closed->closingPayload, "ok-9");
  EXPECT_DOUBLE_EQ(closed->closingPrice, 43000.46);  // the fake executes at the price sent
  EXPECT_EQ(closed->orders.describe(),
            "BTCUSDT buy 0.013 (entry order ex-1, stop-loss order failed, take-profit "
            "order ex-8 cancelled, closing order ex-9 placed)");
  // Taking the record also clears it, so a second call finds nothing and the same close cannot be
  // booked twice.
  EXPECT_FALSE(trader_.takeEmergencyClose());
}

TEST_F(ExchangeTraderTest, AProtectiveOrderWhoseCancellationFailedIsHandedOver) {
  connector_->refuseCreateOrder(kStopLoss, 6);
  // The take-profit is the eighth call, hence "ex-8". Its cancellation fails, but the trader goes
  // on to close the position all the same.
  connector_->failCancel("ex-8", 1);

  EXPECT_FALSE(trader_.addTrade(entry(), coin_));

  EXPECT_FALSE(trader_.getUnmanagedPosition());  // the closing order went through
  EXPECT_EQ(trader_.takeFailedCancellations(), std::vector<std::string>{"ex-8"});
  // The list is emptied by reading it. A caller has to keep the ids it receives, as they are not
  // offered again.
  EXPECT_TRUE(trader_.takeFailedCancellations().empty());
  const auto errors = logs_.messages(kLogger, spdlog::level::err);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().find("take-profit order ex-8 cancel failed: UNAVAILABLE: fake service down"),
            std::string::npos)
      << errors.back();
}

TEST_F(ExchangeTraderTest, AnUnprotectedEntryThatCannotBeClosedIsReportedUnmanaged) {
  // The entry uses up the scripted answer, and the six refusals then fall on the closing order,
  // which is a market order as well.
  connector_->scriptCreateOrder(kMarket, {answer(true, "E1", "43000.5")});
  connector_->refuseCreateOrder(kMarket, 6);
  connector_->refuseCreateOrder(kTakeProfit, 6);

  EXPECT_FALSE(trader_.addTrade(entry(), coin_));

  EXPECT_TRUE(trader_.getTrades(coin_).empty());
  const auto requests = connector_->createOrderRequests();
  ASSERT_EQ(requests.size(), 14u);  // entry, stop-loss, six take-profits, six closing orders
  const std::string closingId = requests[8].orderid();
  // The retries of the closing order share one client id, just like those of an entry.
  for (int k = 8; k < 14; ++k) EXPECT_EQ(requests[k].orderid(), closingId);
  // Only the stop-loss was accepted, as the second call, so it is the only order to cancel.
  EXPECT_EQ(connector_->log()->linesStartingWith("CancelOrder"),
            std::vector<std::string>{"CancelOrder(BTCUSDT, ex-2)"});

  // Unlike the take calls, this getter leaves the position in place, so it can be asked again. The
  // closing order is described by its client id, because no answer gave it an exchange id.
  const auto& position = trader_.getUnmanagedPosition();
  ASSERT_TRUE(position);
  EXPECT_EQ(position->symbol, "BTCUSDT");
  EXPECT_EQ(position->side, "buy");
  EXPECT_EQ(position->quantity, "0.013");
  EXPECT_EQ(position->describe(),
            "BTCUSDT buy 0.013 (entry order E1, stop-loss order ex-2 cancelled, take-profit "
            "order failed, closing order " +
                closingId + " failed: refused-6)");
}

TEST_F(ExchangeTraderTest, AnOutrightFailureOfTheStopLossLeavesAtOnceAndReportsTheOpenEntry) {
  // An outright failure is an exception instead of an answer with success unset. It is not
  // retried, and it skips the take-profit, the cancelling and the closing order.
  connector_->scriptCreateOrder(kStopLoss, {FakeExchangeConnector::Outright{}});

  EXPECT_THROW(trader_.addTrade(entry(), coin_), grpc::service::StrategyCallError);

  const auto requests = connector_->createOrderRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].type(), pb::SL_MARKET);
  EXPECT_TRUE(sleeper_.sleeps().empty());
  EXPECT_TRUE(trader_.getTrades(coin_).empty());
  // The exception leaves addTrade before any cleanup, so this report is how the caller learns that
  // the entry is open without protection.
  ASSERT_TRUE(trader_.getUnmanagedPosition());
  EXPECT_EQ(trader_.getUnmanagedPosition()->describe(), "BTCUSDT buy 0.013 (entry order ex-1)");
}

TEST_F(ExchangeTraderTest, AnOutrightFailureOfTheEntryReportsAPositionThatMayBeOpen) {
  // The call may have reached the exchange: trading must not go on beside it.
  connector_->scriptCreateOrder(kMarket, {FakeExchangeConnector::Outright{}});

  EXPECT_THROW(trader_.addTrade(entry(), coin_), grpc::service::StrategyCallError);

  const auto requests = connector_->createOrderRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(sleeper_.sleeps().empty());
  EXPECT_TRUE(trader_.getTrades(coin_).empty());
  ASSERT_TRUE(trader_.getUnmanagedPosition());
  // No answer arrived, so the position is known only by the client id that was sent, and the text
  // says that the outcome is unknown.
  EXPECT_EQ(trader_.getUnmanagedPosition()->describe(),
            "BTCUSDT buy 0.013 (entry order " + requests[0].orderid() +
                " failed, outcome unknown: UNAVAILABLE: fake service down)");
}

TEST_F(ExchangeTraderTest, ASuccessfulAnswerWithoutAUsablePriceKeepsThePlannedPrice) {
  // Three kinds of unusable price: missing, not a number, and beyond the range of a double. The
  // order did succeed, so the trade is booked at its unrounded planned price and one warning is
  // logged.
  for (const std::string executed : {"", "n/a", "1e999"}) {
    SCOPED_TRACE(executed);
    LogCapture logs;
    auto connector = std::make_shared<FakeExchangeConnector>();
    ExchangeTrader trader(1000, connector, sleeper_);
    connector->scriptCreateOrder(kMarket, {answer(true, "E1", executed)});
    const TradePtr trade = entry();

    ASSERT_TRUE(trader.addTrade(trade, coin_));
    EXPECT_DOUBLE_EQ(trade->getPrice(), 43000.456);
    EXPECT_EQ(trade->getId(), "E1");
    EXPECT_EQ(logs.messages(kLogger, spdlog::level::warn).size(), 1u);
  }
}

TEST_F(ExchangeTraderTest, ClosingTradePlacesOneMarketOrderAndKeepsPnlAndFee) {
  const TradePtr opened = entry();
  const TradePtr exit = opened->createExitTrade(
      test_support::makeBar(test_support::kBaseMillis, util::minutes(1), 1, 1, 1, 1), opened->getMisc(), 1.5, 43100.0);
  // An exit is built without an id, so the trader has to generate the client id, just as it does
  // for an empty one.
  ASSERT_FALSE(exit->getId());
  const double pnl = exit->getPnl();
  connector_->scriptCreateOrder(kMarket, {answer(true, "C1", "43101.25", "closed")});

  ASSERT_TRUE(trader_.addTrade(exit, coin_));

  const auto requests = connector_->createOrderRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(isRandomId(requests[0].orderid()));
  EXPECT_EQ(requests[0].side(), pb::SELL);
  EXPECT_EQ(requests[0].type(), pb::MARKET);
  EXPECT_EQ(requests[0].price(), "43100.00");
  EXPECT_EQ(requests[0].quantity(), "0.013");
  EXPECT_EQ(exit->getId(), "C1");
  EXPECT_EQ(exit->getPayload(), "closed");
  EXPECT_DOUBLE_EQ(exit->getPrice(), 43101.25);
  // The executed 43101.25 replaces the price of 43100, but the profit computed when the exit was
  // built is not worked out again.
  EXPECT_DOUBLE_EQ(exit->getPnl(), pnl);
  EXPECT_DOUBLE_EQ(exit->getFee(), 1.5);
  EXPECT_EQ(trader_.getTrades(coin_).size(), 1u);
  // A closing trade is logged under the client id that was sent, although the trade itself now
  // holds "C1". The line for an entry names the exchange's id.
  EXPECT_EQ(logs_.messages(kLogger, spdlog::level::info),
            std::vector<std::string>{"Trade " + requests[0].orderid() +
                                     " created successfully : place market order sell 0.013 BTCUSDT at 43101.25"});
}

TEST_F(ExchangeTraderTest, ClosingOrderOutcomes) {
  // A refused closing order books nothing; one placed that leaves the
  // balance below 0 is booked and answers false.
  struct Case {
    int refusals;
    double pnl;
    bool result;
    size_t booked;
  };
  // Starting from 1000, a loss of 2000 leaves -1000: the order has been placed, so the trade is
  // booked, and false reports the exhausted balance. False alone thus does not mean that nothing
  // was booked.
  for (const Case& c : {Case{6, 5, false, 0}, Case{0, -2000, false, 1}, Case{0, 5, true, 1}}) {
    SCOPED_TRACE(c.pnl);
    auto connector = std::make_shared<FakeExchangeConnector>();
    ExchangeTrader trader(1000, connector, sleeper_);
    connector->refuseCreateOrder(kMarket, c.refusals);
    const TradePtr exit =
        entry()->createExitTrade(test_support::makeBar(test_support::kBaseMillis, util::minutes(1), 1, 1, 1, 1),
                                 std::make_shared<MiscMap>(), 0, 43100.0);
    exit->setPnl(c.pnl);
    EXPECT_EQ(trader.addTrade(exit, coin_), c.result);
    EXPECT_EQ(trader.getTrades(coin_).size(), c.booked);
  }
}

TEST_F(ExchangeTraderTest, AClosingOrderThatFailedOutrightIsTriedAgainUnderItsId) {
  // The exchange may have carried out a call that failed: the next closing
  // order of the position must be known to it as the same order.
  const TradePtr opened = entry();
  // Each call builds a new exit without an id. The repeated client id can therefore only come from
  // what the trader remembers, not from the trade object.
  const auto closing = [&] {
    return opened->createExitTrade(test_support::makeBar(test_support::kBaseMillis, util::minutes(1), 1, 1, 1, 1),
                                   opened->getMisc(), 0, 43100.0);
  };
  connector_->scriptCreateOrder(kMarket, {FakeExchangeConnector::Outright{}, FakeExchangeConnector::Outright{}});

  EXPECT_THROW(trader_.addTrade(closing(), coin_), grpc::service::StrategyCallError);
  EXPECT_THROW(trader_.addTrade(closing(), coin_), grpc::service::StrategyCallError);
  ASSERT_TRUE(trader_.addTrade(closing(), coin_));
  // Once a closing order is answered (and the trade booked), the next one is new.
  ASSERT_TRUE(trader_.addTrade(closing(), coin_));

  const auto requests = connector_->createOrderRequests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_TRUE(isRandomId(requests[0].orderid()));
  EXPECT_EQ(requests[1].orderid(), requests[0].orderid());
  EXPECT_EQ(requests[2].orderid(), requests[0].orderid());
  EXPECT_NE(requests[3].orderid(), requests[0].orderid());
  EXPECT_EQ(trader_.getTrades(coin_).size(), 2u);

  // A trade booked without an order (the stop-loss filled meanwhile) also
  // ends the unsettled closing order.
  connector_->scriptCreateOrder(kMarket, {FakeExchangeConnector::Outright{}});
  EXPECT_THROW(trader_.addTrade(closing(), coin_), grpc::service::StrategyCallError);
  const TradePtr stopped = closing();
  stopped->setFilled(true);
  ASSERT_TRUE(trader_.addTrade(stopped, coin_));
  ASSERT_TRUE(trader_.addTrade(closing(), coin_));
  const auto after = connector_->createOrderRequests();
  // The first four requests are followed by the failed one at index 4 and the last one at index 5.
  // The stopped trade in between sent none.
  ASSERT_EQ(after.size(), 6u);
  EXPECT_NE(after[5].orderid(), after[4].orderid());
}

TEST_F(ExchangeTraderTest, FilledTradesAndOtherStatusesAreBookedWithoutAnOrder) {
  struct Case {
    std::string_view status;
    bool filled;
  };
  // A filled entry or exit has already been carried out, so an order would trade it twice. The
  // other two statuses are unfilled and still send nothing.
  for (const Case& c :
       {Case{Trade::ENTRY, true}, Case{Trade::EXIT, true}, Case{Trade::WAIT_FILL, false}, Case{Trade::TG1, false}}) {
    SCOPED_TRACE(std::string(c.status));
    const TradePtr trade = entry();
    trade->setStatus(std::string(c.status));
    trade->setFilled(c.filled);
    EXPECT_TRUE(trader_.addTrade(trade, coin_));
  }
  EXPECT_TRUE(connector_->log()->lines().empty());
  EXPECT_EQ(trader_.getTrades(coin_).size(), 4u);
}

}  // namespace
}  // namespace wren::quarry::core::trader
