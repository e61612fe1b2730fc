/*
 * Checks how trades are built, changed and closed. A builder yields an open trade, whose three
 * exit factories derive the opposite side, price and profit of the trade that ends it. The tests
 * also fix the difference between absent and empty text, the sharing of the misc map between a
 * trade and its exit, and the uniqueness of random ids across threads.
 */
#include "core/trader/trade.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/bar_factory.h"

namespace wren::quarry::core::trader {
namespace {

using test_support::hourBar;

// The waiting time and the protective ids differ from the builder's defaults on purpose: the exit
// tests can then show that an exit does not inherit them.
TradePtr entry(std::string_view type, double price, double amount, double stopLoss, double takeProfit) {
  return Trade::TradeBuilder::createTrade()
      .withType(type)
      .withStatus(Trade::ENTRY)
      .withSymbol("ETHUSDT")
      .withPrice(price)
      .withAmount(amount)
      .withStoplossPrice(stopLoss)
      .withTakeProfitPrice(takeProfit)
      .withWaitingMinutes(30)
      .withId(std::string())
      .withStoplossId("sl-1")
      .withTakeProfitId("tp-1")
      .withTradeBar(hourBar(0, 101, 99, 100))
      .build();
}

TEST(TradeTest, BuilderDefaults) {
  const TradePtr trade = Trade::TradeBuilder::createTrade().build();
  // Absent and empty are different states: id, type and status start absent, while the payload
  // starts as empty text.
  EXPECT_FALSE(trade->getId().has_value());
  EXPECT_EQ(trade->getPayload(), "");
  EXPECT_FALSE(trade->getType().has_value());
  EXPECT_FALSE(trade->getStatus().has_value());
  EXPECT_EQ(trade->getSymbol(), "BTCUSDT");
  EXPECT_FALSE(trade->isFilled());
  EXPECT_EQ(trade->getWaitingMinutes(), 120);
  EXPECT_FALSE(trade->getStoplossId().has_value());
  EXPECT_FALSE(trade->getTakeProfitId().has_value());
  EXPECT_FALSE(trade->getStoplossPayload().has_value());
  EXPECT_FALSE(trade->getTakeProfitPayload().has_value());
  EXPECT_EQ(trade->getTradeBar(), nullptr);
  ASSERT_NE(trade->getMisc(), nullptr);
  EXPECT_TRUE(trade->getMisc()->empty());
  // The trade time is read from the bar, so it cannot be asked for before a bar is set.
  EXPECT_THROW(trade->getTradeTimeMillis(), std::logic_error);
}

TEST(TradeTest, EmptyIdIsNotAbsentAndEachBuildIsANewTradeSharingTheMisc) {
  Trade::TradeBuilder builder = Trade::TradeBuilder::createTrade().withId(std::string());
  const TradePtr first = builder.build();
  const TradePtr second = builder.build();
  ASSERT_TRUE(first->getId().has_value());
  EXPECT_EQ(*first->getId(), "");
  EXPECT_NE(first, second);
  // Trades from one builder point to the same map, so an entry put through one is seen by the
  // other. Code that needs separate notes must set another map or use a new builder.
  EXPECT_EQ(first->getMisc(), second->getMisc());
  // Each builder starts with its own map.
  EXPECT_NE(Trade::TradeBuilder::createTrade().build()->getMisc(), first->getMisc());
  // A null map is refused when it is set, which lets readers use getMisc without a null check.
  EXPECT_THROW(builder.withMisc(nullptr), std::logic_error);
}

TEST(TradeTest, SettersKeepAnyTextAndTheFlagsFollow) {
  const TradePtr trade = Trade::TradeBuilder::createTrade().withType(Trade::BUY).withStatus(Trade::ENTRY).build();
  EXPECT_TRUE(trade->isBuy());
  EXPECT_FALSE(trade->isClosing());

  trade->setId(std::string("exchange-42"));
  trade->setPayload("{\"orderId\":42}");
  trade->setStoplossPayload(std::string("sl answer"));
  trade->setTakeProfitId(std::string());
  EXPECT_EQ(trade->getId(), std::string("exchange-42"));
  EXPECT_EQ(trade->getPayload(), "{\"orderId\":42}");
  EXPECT_EQ(trade->getStoplossPayload(), std::string("sl answer"));
  EXPECT_EQ(trade->getTakeProfitId(), std::string());
  EXPECT_FALSE(trade->getTakeProfitPayload().has_value());
  // Setting nullopt makes the id absent again, which an empty string would not do.
  trade->setId(std::nullopt);
  EXPECT_FALSE(trade->getId().has_value());

  struct Case {
    OptionalText status;
    bool closing, waitingFill;
  };
  // Both "exit" and "tg1" count as closing. An unknown or absent status is kept as given and sets
  // neither flag.
  for (const Case& c : {Case{std::string("exit"), true, false}, Case{std::string("tg1"), true, false},
                        Case{std::string("wait_fill"), false, true}, Case{std::string("pending"), false, false},
                        Case{std::nullopt, false, false}}) {
    trade->setStatus(c.status);
    EXPECT_EQ(trade->getStatus(), c.status);
    EXPECT_EQ(trade->isClosing(), c.closing) << c.status.value_or("absent");
    EXPECT_EQ(trade->isWaitingFill(), c.waitingFill) << c.status.value_or("absent");
  }
  trade->setType(std::string("sell"));
  EXPECT_TRUE(trade->isSell());
  // An unknown side is stored too, and then the trade is neither buy nor sell. Code that handles
  // only one of the two flags must allow for this third state.
  trade->setType(std::string("short"));
  EXPECT_EQ(trade->getType(), std::string("short"));
  EXPECT_FALSE(trade->isBuy() || trade->isSell());

  trade->setTradeBar(hourBar(2, 101, 99, 100));
  EXPECT_EQ(trade->getTradeTimeMillis(), test_support::kBaseMillis + 2 * test_support::kHourMillis);
  trade->setTradeBar(nullptr);
  EXPECT_THROW(trade->getTradeTimeMillis(), std::logic_error);
}

TEST(TradeTest, MiscKeepsInsertionOrderAndAKeyKeepsItsPlace) {
  MiscMap misc;
  misc.put("symbol", "BTCUSDT");
  misc.put("pricePrecision", "-1");
  misc.put("tradeLog", "a");
  // Putting a known key again replaces its value where it stands: "symbol" stays first and the
  // size stays 3.
  misc.put("symbol", "ETHUSDT");
  ASSERT_EQ(misc.size(), 3u);
  EXPECT_EQ(misc.entries()[0], (MiscMap::Entry{"symbol", "ETHUSDT"}));
  EXPECT_EQ(misc.entries()[1].first, "pricePrecision");
  EXPECT_EQ(misc.entries()[2].first, "tradeLog");
  EXPECT_EQ(misc.get("tradeLog"), "a");
  EXPECT_EQ(misc.get("none"), std::nullopt);
}

// One row of the exit table: the open trade, the factory to call and the expected exit. closePrice
// is read for kClose only and is 0 elsewhere.
struct ExitCase {
  const char* name;
  std::string_view entryType;
  double price, amount, stopLoss, takeProfit;
  enum Factory { kStopLoss, kTakeProfit, kClose } factory;
  double closePrice;
  std::string_view exitType;
  double exitPrice, pnl;
  bool filled;
};

// Names the case in test output (ctest lists it by name, not by its bytes).
void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class TradeExitTest : public testing::TestWithParam<ExitCase> {};

TEST_P(TradeExitTest, BuildsTheExit) {
  const ExitCase& c = GetParam();
  const TradePtr open = entry(c.entryType, c.price, c.amount, c.stopLoss, c.takeProfit);
  // All rows share this bar. Stop-loss and take-profit exits take their price from the open
  // trade's own levels, so the bar gives them only the time.
  const auto bar = hourBar(3, 120, 80, 100);
  TradePtr exit;
  switch (c.factory) {
    case ExitCase::kStopLoss:
      exit = open->createStopLossTrade(bar, open->getMisc(), 0.5);
      break;
    case ExitCase::kTakeProfit:
      exit = open->createTakeProfitTrade(bar, open->getMisc(), 0.5);
      break;
    case ExitCase::kClose:
      exit = open->createExitTrade(bar, open->getMisc(), 0.5, c.closePrice);
      break;
  }
  EXPECT_EQ(exit->getType(), std::string(c.exitType));
  EXPECT_EQ(exit->getStatus(), std::string(Trade::EXIT));
  EXPECT_DOUBLE_EQ(exit->getPrice(), c.exitPrice);
  // The profit leaves out the fee: LongStopLoss expects (95 - 100) * 2 = -10 although a fee of 0.5
  // is passed and kept separately.
  EXPECT_DOUBLE_EQ(exit->getPnl(), c.pnl);
  // Protective exits are born filled because the exchange has already carried them out. A plain
  // close is unfilled, which is what makes the exchange trader send an order for it.
  EXPECT_EQ(exit->isFilled(), c.filled);
  EXPECT_DOUBLE_EQ(exit->getAmount(), c.amount);
  EXPECT_DOUBLE_EQ(exit->getFee(), 0.5);
  // The exit holds the very map it was handed, not a copy, so later notes show up in both trades.
  EXPECT_EQ(exit->getMisc(), open->getMisc());
  EXPECT_EQ(exit->getSymbol(), "ETHUSDT");
  EXPECT_EQ(exit->getTradeTimeMillis(), test_support::kBaseMillis + 3 * test_support::kHourMillis);
  // The rest keeps the builder's defaults.
  EXPECT_FALSE(exit->getId().has_value());
  EXPECT_FALSE(exit->getStoplossId().has_value());
  EXPECT_FALSE(exit->getTakeProfitId().has_value());
  EXPECT_EQ(exit->getStoplossPrice(), 0);
  EXPECT_EQ(exit->getTakeProfitPrice(), 0);
  EXPECT_EQ(exit->getWaitingMinutes(), 120);
}

// For a short the difference is reversed: ShortTakeProfit gives (100 - 90) * 2 = 20 and
// ShortStopLoss (100 - 104) * 3 = -12.
INSTANTIATE_TEST_SUITE_P(
    Exits, TradeExitTest,
    testing::Values(
        ExitCase{"LongStopLoss", Trade::BUY, 100, 2, 95, 120, ExitCase::kStopLoss, 0, Trade::SELL, 95, -10, true},
        ExitCase{"ShortTakeProfit", Trade::SELL, 100, 2, 110, 90, ExitCase::kTakeProfit, 0, Trade::BUY, 90, 20, true},
        ExitCase{"LongClose", Trade::BUY, 100, 1, 90, 120, ExitCase::kClose, 103.5, Trade::SELL, 103.5, 3.5, false},
        ExitCase{"ShortStopLoss", Trade::SELL, 100, 3, 104, 90, ExitCase::kStopLoss, 0, Trade::BUY, 104, -12, true},
        // Any side but "sell" counts as a long.
        ExitCase{"OtherSideIsALong", "hold", 100, 1, 90, 110, ExitCase::kTakeProfit, 0, Trade::SELL, 110, 10, true}),
    [](const testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

TEST(TradeTest, RandomIdsHaveThirtyTwoLettersOfTheAlphabetAndDoNotRepeat) {
  std::set<std::string> seen;
  std::set<char> letters;
  for (int n = 0; n < 20000; ++n) {
    const std::string id = Trade::generateRandomId();
    ASSERT_EQ(id.size(), 32u);
    for (char c : id) {
      ASSERT_NE(Trade::CHARACTERS.find(c), std::string_view::npos) << id;
      letters.insert(c);
    }
    // insert reports false for a value already in the set, so the first repeated id stops the test
    // and is named.
    ASSERT_TRUE(seen.insert(id).second) << "repeated id " << id;
  }
  // 640,000 draws reach every one of the 62 letters.
  EXPECT_EQ(letters.size(), 62u);
}

TEST(TradeTest, RandomIdsFromManyThreadsAreDistinct) {
  // Sized before the threads start and not resized afterwards, so the references they hold stay
  // valid. Each thread appends to its own vector and needs no lock; only the id generator is
  // shared.
  std::vector<std::vector<std::string>> perThread(4);
  std::vector<std::thread> threads;
  for (auto& ids : perThread) {
    threads.emplace_back([&ids] {
      for (int n = 0; n < 2000; ++n) ids.push_back(Trade::generateRandomId());
    });
  }
  // The vectors may be read only after every thread has been joined.
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& ids : perThread) all.insert(ids.begin(), ids.end());
  // Four threads with 2000 ids each make 8000; an id drawn twice, even by different threads, would
  // shrink the set.
  EXPECT_EQ(all.size(), 8000u);
}

}  // namespace
}  // namespace wren::quarry::core::trader
