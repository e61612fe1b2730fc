// The trade listener's conversion of a run's trades into trade points.
#include "web/service/online/online_runnable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/bar_factory.h"

namespace wren::quarry::web::service::online {
namespace {

using core::trader::Trade;
using core::trader::TradePtr;
using test_support::kBaseMillis;

// Builds a buy trade whose misc entries come back in the point's log in the order they are put
// here, and whose bar time becomes the trade time. The pricePrecision entry is only text for that
// log: rows that convert with precision 0 or 6 still log pricePrecision=2.
TradePtr trade(std::string_view status, double price, double amount, double pnl = 0, double fee = 0) {
  auto misc = std::make_shared<core::trader::MiscMap>();
  misc->put("symbol", "BTCUSDT");
  misc->put("pricePrecision", "2");
  misc->put("tradeLog", "rsi<30");
  return Trade::TradeBuilder::createTrade()
      .withType(Trade::BUY)
      .withStatus(status)
      .withPrice(price)
      .withAmount(amount)
      .withPnl(pnl)
      .withFee(fee)
      .withMisc(misc)
      .withTradeBar(test_support::makeBar(kBaseMillis, util::minutes(5), 100, 101, 99, 100))
      .build();
}

// One precision rounds all four numbers, not just the price, so an amount of 0.004 shows as 0 with
// two digits while 0.005 shows as 0.01.
TEST(OnlineRunnableTest, TradePointsRoundPricesAndAmountsWithThePricePrecision) {
  struct Case {
    double price, amount, pnl, fee;
    int32_t precision;
    // The price is compared as text because its digits count: precision 0 must give "100" without
    // a decimal point.
    std::string priceText;
    double amountShown, pnlShown, feeShown;
  };
  // Halves round away from zero as written in decimal: the double nearest to 2.675 lies slightly
  // below it, yet "2.68" is expected, so rounding the exact binary value would fail this row.
  const std::vector<Case> cases = {
      {27123.456, 0.004, 0, 0, 2, "27123.46", 0.0, 0, 0},
      {27123.454, 0.005, 0, 0, 2, "27123.45", 0.01, 0, 0},
      {2.675, 1.5, 12.345, 0.125, 2, "2.68", 1.5, 12.35, 0.13},
      {100, 3, -1.005, 0.3, 0, "100", 3, -1, 0},
      {0.00012345, 2, 0, 0, 6, "0.000123", 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priceText);
    const dto::TradePointDto point =
        OnlineRunnable::createTradePointDto(*trade(Trade::EXIT, c.price, c.amount, c.pnl, c.fee), c.precision);
    EXPECT_EQ(point.getPrice(), c.priceText);
    EXPECT_EQ(point.getAmount(), c.amountShown);
    EXPECT_EQ(point.getPnl(), c.pnlShown);
    EXPECT_EQ(point.getFee(), c.feeShown);
    EXPECT_EQ(point.getTradeTime(), kBaseMillis);
    EXPECT_EQ(point.getStatus(), "exit");
    EXPECT_EQ(point.getType(), "buy");
    EXPECT_EQ(point.getLog(), "symbol=BTCUSDT,pricePrecision=2,tradeLog=rsi<30");
  }
}

// Two kinds of absence are told apart: an entry whose protective payloads were never set gives
// nullopt, while a status that hides a payload gives an empty string. TG1 therefore shows "" three
// times although all three are set.
TEST(OnlineRunnableTest, PayloadsShowOnEntriesAndExitsOnly) {
  struct Case {
    std::string_view status;
    bool protectivePayloads;
    std::optional<std::string> order, stopLoss, takeProfit;
  };
  const std::vector<Case> cases = {
      {Trade::ENTRY, true, "entry-ok", "sl-ok", "tp-ok"},
      {Trade::ENTRY, false, "entry-ok", std::nullopt, std::nullopt},  // e.g. a filled limit order
      {Trade::EXIT, true, "entry-ok", "", ""},
      {Trade::TG1, true, "", "", ""},
      {Trade::WAIT_FILL, true, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status));
    TradePtr t = trade(c.status, 100, 1);
    t->setPayload("entry-ok");
    // Skipping the setters matters here, since a payload set to "" would not be the unset state
    // that the nullopt row needs.
    if (c.protectivePayloads) {
      t->setStoplossPayload("sl-ok");
      t->setTakeProfitPayload("tp-ok");
    }
    const dto::TradePointDto point = OnlineRunnable::createTradePointDto(*t, 2);
    EXPECT_EQ(point.getOrderPayload(), c.order);
    EXPECT_EQ(point.getStoplossOrderPayload(), c.stopLoss);
    EXPECT_EQ(point.getTakeProfitOrderPayload(), c.takeProfit);
  }
}

TEST(OnlineRunnableTest, TheListenerReplacesTheWholeListOnlyWhenTheTradesGrow) {
  db::Online online;
  std::vector<TradePtr> trades = {trade(Trade::ENTRY, 100, 1)};
  OnlineRunnable::updateTradePoints(online, trades, 2);
  const db::Online::TradePoints first = online.getTradePointDtos();
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->at(0).getPrice(), "100.00");

  // A trade that changed without the list growing is not converted again.
  trades[0]->setPrice(101);
  OnlineRunnable::updateTradePoints(online, trades, 2);
  // The stored list still equals the first one, so it shows 100.00 and not the 101 set above.
  EXPECT_EQ(online.getTradePointDtos(), first);

  // Growing from one trade to two converts all of them again, which is when the earlier change of
  // the first trade's price appears as 101.00.
  trades.push_back(trade(Trade::EXIT, 105, 1, 5));
  OnlineRunnable::updateTradePoints(online, trades, 2);
  const db::Online::TradePoints second = online.getTradePointDtos();
  ASSERT_EQ(second->size(), 2u);
  EXPECT_EQ(second->at(0).getPrice(), "101.00");
  EXPECT_EQ(second->at(1).getPrice(), "105.00");
  // A reader that holds the old list keeps it whole.
  ASSERT_EQ(first->size(), 1u);
  // The same trade reads 100.00 here and 101.00 in the second list, so an update must install a
  // new list and never edit the one already handed out.
  EXPECT_EQ(first->at(0).getPrice(), "100.00");
}

}  // namespace
}  // namespace wren::quarry::web::service::online
