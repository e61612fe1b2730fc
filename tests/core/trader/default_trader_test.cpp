/*
 * Checks the ledger kept by DefaultTrader: the balance, win and loss counts, drawdowns and
 * run-ups, streaks, and the trade list of each coin. A table of scenarios drives one parameterized
 * test, which books every step, then takes the summary and compares all figures with the table.
 * Single tests cover what the table cannot express, such as the state before the summary, repeated
 * summaries, several coins and refused input. Trades are compared by pointer throughout, so the
 * objects booked must be the ones handed back.
 */
#include "core/trader/default_trader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/bar_factory.h"
#include "support/log_capture.h"

namespace wren::quarry::core::trader {
namespace {

using test_support::kBaseMillis;
using test_support::kHourMillis;
using test_support::tradeAt;

// Step k of a scenario happens at hour k + 1.
int64_t stepMillis(size_t k) { return kBaseMillis + static_cast<int64_t>(k + 1) * kHourMillis; }
// Balance extremes keep their dates as text in epoch milliseconds, so expected dates are built in
// the same form.
std::string stepTime(size_t k) { return std::to_string(stepMillis(k)); }

// Lets the tests see the running streaks, which only the summary hands out.
class InspectableTrader : public DefaultTrader {
 public:
  using DefaultTrader::DefaultTrader;
  // The trader's lock is held while the pointer is followed, but the reference outlives the guard.
  // Read it before booking anything further.
  const result::Streak& longestWin() const {
    util::MutexLock guard(&lock_);
    return *winStreak_;
  }
  const result::Streak& longestLoss() const {
    util::MutexLock guard(&lock_);
    return *lossStreak_;
  }
};

// The dates tell how an extreme arose. Two trade times mean it ran from one booking to another, an
// empty start means it was not measured from an earlier trade, and "0" in both means it was never
// set.
struct Extreme {
  double value;
  std::string start, end;
};

// The last field is what addTrade is to return; it is false once the balance falls below 0.
struct Step {
  double pnl, fee;
  bool expectedResult = true;
};

// The cases fill these fields by position, so a new field belongs at the end with a default.
// Inserting one in the middle would shift the values of every case.
struct LedgerCase {
  std::string name;
  double initBalance;
  std::vector<Step> steps;
  double capacity;
  Extreme drawDownVal, drawdownPer, runUpVal, runUpPer;
  int numWin, numLoss;
  double grossProfit, grossLoss, maxWin, maxLoss;
  // Longest streaks after the run: count and the step of its first trade.
  int winCount, winFirst, lossCount, lossFirst;
  // True when the run must log the out-of-money message exactly once; otherwise nothing may be
  // logged at info level.
  bool outOfMoney = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LedgerCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LedgerCase& c, std::ostream* os) { *os << c.name; }

// In the case with fees the balance runs 1048, 1027, 1055.5, so the drawdown is 21 from 1048 and
// the run-up 55.5 from the initial 1000. Gross profit and loss leave fees out: 50 + 30 = 80 and
// 20. With equal streaks the balance falls by 10 twice, from 1020 and later from 1030; the first
// fall is kept, and it is also the larger fraction. A first step of -1 goes with a streak count of
// 0 and is never used as an index.
std::vector<LedgerCase> ledgerCases() {
  const Extreme none{0, "0", "0"};
  return {
      // A drawdown from a peak: 900 sets both peak and trough, 1200 is a
      // run-up from 900, 1050 a drawdown from 1200.
      {"DrawdownFromAPeak",
       1000,
       {{-100, 0}, {300, 0}, {-150, 0}},
       1050,
       {150, stepTime(1), stepTime(2)},
       {0.125, stepTime(1), stepTime(2)},
       {300, stepTime(0), stepTime(1)},
       {300.0 / 900.0, stepTime(0), stepTime(1)},
       1,
       2,
       300,
       250,
       300,
       -150,
       1,
       1,
       1,
       0},
      // Wins and losses with fees: the balance and the records use pnl - fee;
      // a run-up measured from the start has an empty start.
      {"WinsAndLossesWithFees",
       1000,
       {{50, 2}, {-20, 1}, {30, 1.5}},
       1055.5,
       {21, stepTime(0), stepTime(1)},
       {21.0 / 1048.0, stepTime(0), stepTime(1)},
       {55.5, "", stepTime(2)},
       {0.0555, "", stepTime(2)},
       2,
       1,
       80,
       20,
       50,
       -20,
       1,
       0,
       1,
       1},
      {"RunUpFromTheStart",
       1000,
       {{100, 0}},
       1100,
       none,
       none,
       {100, "", stepTime(0)},
       {0.1, "", stepTime(0)},
       1,
       0,
       100,
       0,
       100,
       0,
       1,
       0,
       0,
       -1},
      // Of two equally long streaks the first stays the longest.
      {"EqualStreaksKeepTheFirst",
       1000,
       {{10, 0}, {10, 0}, {-5, 0}, {-5, 0}, {10, 0}, {10, 0}, {-5, 0}, {-5, 0}},
       1020,
       {10, stepTime(1), stepTime(3)},
       {10.0 / 1020.0, stepTime(1), stepTime(3)},
       {30, "", stepTime(5)},
       {0.03, "", stepTime(5)},
       4,
       4,
       40,
       20,
       10,
       -5,
       2,
       0,
       2,
       2},
      // A pnl of exactly 0 is a loss and extends the loss streak; a win is
      // decided without its fee.
      // On equal balances the later time becomes the peak's.
      {"ZeroPnlIsALoss",
       1000,
       {{0.5, 1}, {0, 0}, {-1, 0}},
       998.5,
       {1, stepTime(1), stepTime(2)},
       {1 / 999.5, stepTime(1), stepTime(2)},
       none,
       none,
       1,
       2,
       0.5,
       1,
       0.5,
       -1,
       1,
       0,
       2,
       1},
      // Below 0: booked and counted, then refused; the fractional drawdown
      // divides by the peak of 0.
      {"BelowZeroRunsOutOfMoney",
       100,
       {{-150, 0, false}},
       -50,
       {50, "", stepTime(0)},
       {std::numeric_limits<double>::infinity(), "", stepTime(0)},
       none,
       none,
       0,
       1,
       0,
       150,
       0,
       -150,
       0,
       -1,
       1,
       0,
       true},
      {"ExactlyZeroIsNotOutOfMoney", 100, {{-100, 0}}, 0, none, none, none, none, 0, 1, 0, 100, 0, -100, 0, -1, 1, 0},
  };
}

// Infinity needs its own branch: EXPECT_NEAR subtracts the values, infinity minus infinity is NaN,
// and the check would fail. The small tolerance is for the fractions, whose last bits depend on
// the order of the operations.
void expectExtreme(const result::BalanceExtreme& actual, const Extreme& expected, const char* what) {
  SCOPED_TRACE(what);
  if (std::isinf(expected.value)) {
    EXPECT_EQ(actual.getValue(), expected.value);
  } else {
    EXPECT_NEAR(actual.getValue(), expected.value, 1e-12);
  }
  EXPECT_EQ(actual.getStartDate(), expected.start);
  EXPECT_EQ(actual.getEndDate(), expected.end);
  EXPECT_EQ(actual.getNumberTrade(), 0);
}

class LedgerScenarioTest : public testing::TestWithParam<LedgerCase> {};

// Books all steps at one coin, checks the running state, and only then takes the summary, which
// also closes the streaks still running.
TEST_P(LedgerScenarioTest, KeepsTheAccountStatistics) {
  const LedgerCase& c = GetParam();
  test_support::LogCapture logs;
  const auto coin = std::make_shared<const domain::CoinInfo>("BTCUSDT", 2, 3, 2);
  DefaultTrader trader(c.initBalance);
  std::vector<TradePtr> booked;
  for (size_t k = 0; k < c.steps.size(); ++k) {
    // The pointers are kept in booking order, for comparison with the coin's list and for looking
    // up streak members by step.
    booked.push_back(tradeAt(stepMillis(k), Trade::EXIT, c.steps[k].pnl, c.steps[k].fee));
    EXPECT_EQ(trader.addTrade(booked.back(), coin), c.steps[k].expectedResult) << "step " << k;
  }
  EXPECT_DOUBLE_EQ(trader.getCapacity(), c.capacity);
  // The list must also hold the trade for which addTrade returned false: running out of money
  // refuses to go on but does not undo the booking.
  EXPECT_EQ(trader.getTrades(coin), booked);
  const auto outOfMoney = logs.messages("wren.quarry.core.trader.DefaultTrader", spdlog::level::info);
  EXPECT_EQ(outOfMoney, c.outOfMoney ? std::vector<std::string>{"Run out of Money"} : std::vector<std::string>{});

  const result::ExitTradeData data = trader.exitTrade();
  expectExtreme(*data.getDrawDownVal(), c.drawDownVal, "drawDownVal");
  expectExtreme(*data.getDrawdownPer(), c.drawdownPer, "drawdownPer");
  expectExtreme(*data.getRunUpVal(), c.runUpVal, "runUpVal");
  expectExtreme(*data.getRunUpPer(), c.runUpPer, "runUpPer");
  EXPECT_EQ(data.getNumWin(), c.numWin);
  EXPECT_EQ(data.getNumLoss(), c.numLoss);
  EXPECT_DOUBLE_EQ(data.getGrossProfit(), c.grossProfit);
  EXPECT_DOUBLE_EQ(data.getGrossLoss(), c.grossLoss);
  EXPECT_DOUBLE_EQ(data.getMaximumWinTrade(), c.maxWin);
  EXPECT_DOUBLE_EQ(data.getMaximumLossTrade(), c.maxLoss);
  EXPECT_EQ(data.getCoinInfo(), coin);

  // Checks a longest streak by its type, its length and the identity of each member, found as
  // consecutive steps from the first one.
  const auto expectStreak = [&](const result::Streak& streak, int count, int first, std::string_view type) {
    EXPECT_EQ(streak.getType(), type);
    // These assertions leave only the lambda, not the test. They also guard the loop below, which
    // indexes the streak's trades by the expected count.
    ASSERT_EQ(streak.getCount(), count);
    ASSERT_EQ(streak.getTrades().size(), static_cast<size_t>(count));
    if (count == 0) return;
    double pnl = 0;
    for (int k = 0; k < count; ++k) {
      EXPECT_EQ(streak.getTrades()[k], booked[first + k]);
      // A streak adds up pnl after fees, although a trade counts as a win by its pnl before them.
      // The step with pnl 0.5 and fee 1 is thus a win streak of one worth -0.5.
      pnl += c.steps[first + k].pnl - c.steps[first + k].fee;
    }
    EXPECT_DOUBLE_EQ(streak.getPnl(), pnl);
  };
  expectStreak(*data.getWinStreak(), c.winCount, c.winFirst, "win");
  expectStreak(*data.getLooseStreak(), c.lossCount, c.lossFirst, "loose");
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Ledger, LedgerScenarioTest, testing::ValuesIn(ledgerCases()),
                         [](const testing::TestParamInfo<LedgerCase>& info) { return info.param.name; });

// Trades that do not close a position are listed but leave the balance at 1000. The total of 0
// next to a list of two shows that the count covers closing trades only.
TEST(DefaultTraderTest, EntriesChangeNoStatistic) {
  const auto coin = std::make_shared<const domain::CoinInfo>("BTCUSDT", 2, 3, 2);
  DefaultTrader trader(1000);
  EXPECT_TRUE(trader.addTrade(tradeAt(kBaseMillis, Trade::ENTRY, 0, 0), coin));
  // Even an entry carrying a pnl or fee does not count.
  EXPECT_TRUE(trader.addTrade(tradeAt(kBaseMillis, Trade::WAIT_FILL, 50, 1), coin));
  EXPECT_EQ(trader.getCapacity(), 1000);
  const result::ExitTradeData data = trader.exitTrade();
  EXPECT_EQ(data.getTotalTrade(), 0);
  EXPECT_EQ(data.getProfit(), 0);
  EXPECT_EQ(data.getFee(), 0);
  EXPECT_EQ(data.getRunUpVal()->getEndDate(), "0");
  EXPECT_EQ(data.getTrades().size(), 2u);
}

// TG1 is booked as a closing trade too: 1000 + 25 - 1 = 1024, and it counts as a win.
TEST(DefaultTraderTest, TgOneClosesLikeAnExit) {
  const auto coin = std::make_shared<const domain::CoinInfo>("BTCUSDT", 2, 3, 2);
  DefaultTrader trader(1000);
  trader.addTrade(tradeAt(kBaseMillis, Trade::TG1, 25, 1), coin);
  EXPECT_EQ(trader.getCapacity(), 1024);
  EXPECT_EQ(trader.exitTrade().getNumWin(), 1);
}

// A streak is compared with the longest only when it ends. The loss ends the first two wins, so
// the longest stays at 2 while three more run, until exitTrade() closes them and raises it to 3.
TEST(DefaultTraderTest, LongestWinStreakIsComparedWhenAStreakEndsAndAtTheEnd) {
  const auto coin = std::make_shared<const domain::CoinInfo>("BTCUSDT", 2, 3, 2);
  InspectableTrader trader(1000);
  const double pnls[] = {10, 10, -5, 10, 10, 10};
  std::vector<TradePtr> booked;
  for (size_t k = 0; k < std::size(pnls); ++k) {
    booked.push_back(tradeAt(stepMillis(k), Trade::EXIT, pnls[k]));
    trader.addTrade(booked.back(), coin);
  }
  // The running three wins are not compared until the run ends.
  EXPECT_EQ(trader.longestWin().getCount(), 2);
  EXPECT_EQ(trader.longestWin().getTrades().front(), booked[0]);
  const result::ExitTradeData data = trader.exitTrade();
  EXPECT_EQ(data.getWinStreak()->getCount(), 3);
  EXPECT_EQ(data.getWinStreak()->getTrades().front(), booked[3]);
  EXPECT_DOUBLE_EQ(data.getWinStreak()->getPnl(), 30);
  EXPECT_EQ(data.getLooseStreak()->getCount(), 1);
  // Two win streaks of 2 and 3 average 2.5. Taking the summary again must not count the last
  // streak a second time.
  EXPECT_DOUBLE_EQ(data.getAvgWinStreak(), 2.5);
  EXPECT_DOUBLE_EQ(data.getAvgLossStreak(), 1.0);
  // The summary may be taken again.
  EXPECT_DOUBLE_EQ(trader.exitTrade().getAvgWinStreak(), 2.5);
}

// A summary shares its streak object with whoever holds it, so the trader must not clear or reuse
// that object when it starts a new streak.
TEST(DefaultTraderTest, LaterBookingsLeaveAHandedOutStreakItsTrades) {
  const auto coin = std::make_shared<const domain::CoinInfo>("BTCUSDT", 2, 3, 2);
  DefaultTrader trader(1000);
  size_t step = 0;
  // The step counter is captured by reference and carries on across both rounds of booking, so the
  // times keep rising.
  const auto book = [&](double pnl) { trader.addTrade(tradeAt(stepMillis(step++), Trade::EXIT, pnl), coin); };
  book(10);
  book(10);
  const result::ExitTradeData early = trader.exitTrade();
  // Plain auto makes a copy here. A reference would follow the streak itself, and the comparison
  // after the later bookings would prove nothing.
  const auto earlyWins = early.getWinStreak()->getTrades();
  ASSERT_EQ(earlyWins.size(), 2u);
  // Streaks end and begin again many times; the summary's record stays whole.
  for (double pnl : {-5.0, 10.0, 10.0, 10.0, -5.0, 10.0, -5.0, -5.0, 10.0}) book(pnl);
  EXPECT_EQ(early.getWinStreak()->getTrades(), earlyWins);
  // The later bookings hold win streaks of 3, 1 and 1 and loss streaks of 1, 1 and 2, so the new
  // longest are 3 wins and the two losses worth -10.
  const result::ExitTradeData late = trader.exitTrade();
  EXPECT_EQ(late.getWinStreak()->getCount(), 3);
  EXPECT_EQ(late.getLooseStreak()->getCount(), 2);
  EXPECT_DOUBLE_EQ(late.getLooseStreak()->getPnl(), -10);
}

// The average is closing trades of a kind over the number of their streaks: three losses and then
// one give 4 / 2 = 2. Zero pnl counts as a loss, so two zeros are one streak of 2. Having no
// streak gives 0, not NaN.
TEST(DefaultTraderTest, AverageStreaks) {
  struct Case {
    std::vector<double> pnls;
    double avgWin, avgLoss;
  };
  const Case cases[] = {
      {{10, -5}, 1.0, 1.0}, {{10, 10, -5, 10, 10, 10}, 2.5, 1.0}, {{-1, -1, -1, 2, -1}, 1.0, 2.0}, {{0, 0}, 0, 2.0},
      {{}, 0, 0},
  };
  const auto coin = std::make_shared<const domain::CoinInfo>("BTCUSDT", 2, 3, 2);
  for (const Case& c : cases) {
    DefaultTrader trader(1000);
    for (size_t k = 0; k < c.pnls.size(); ++k) trader.addTrade(tradeAt(stepMillis(k), Trade::EXIT, c.pnls[k]), coin);
    const result::ExitTradeData data = trader.exitTrade();
    EXPECT_DOUBLE_EQ(data.getAvgWinStreak(), c.avgWin) << testing::PrintToString(c.pnls);
    EXPECT_DOUBLE_EQ(data.getAvgLossStreak(), c.avgLoss) << testing::PrintToString(c.pnls);
  }
}

// The two coins have equal fields but are separate objects, and each gets its own book. Callers
// must hold on to one coin object to find their trades again.
TEST(DefaultTraderTest, BooksAreKeyedByTheVeryCoinObject) {
  const auto first = std::make_shared<const domain::CoinInfo>("BTCUSDT", 2, 3, 2);
  const auto twin = std::make_shared<const domain::CoinInfo>("BTCUSDT", 2, 3, 2);
  DefaultTrader trader(1000);
  EXPECT_EQ(trader.getLastTrade(first), nullptr);
  // Asking for the trades of an unknown coin creates its book, while getLastTrade above just
  // answers null. That is why this coin counts as the first one in the summary below, before
  // anything is booked.
  std::vector<TradePtr>& list = trader.getTrades(first);
  EXPECT_TRUE(list.empty());
  // The empty list is kept: it is the trader's own, and the first coin.
  EXPECT_EQ(&trader.getTrades(first), &list);

  const TradePtr a = tradeAt(kBaseMillis, Trade::ENTRY);
  const TradePtr b = tradeAt(kBaseMillis + kHourMillis, Trade::EXIT, 5);
  trader.addTrade(a, first);
  trader.addTrade(b, twin);
  // The reference taken earlier sees the new trade and is still valid after a second coin was
  // added, so adding a book must not move the existing ones.
  EXPECT_EQ(list, std::vector<TradePtr>{a});
  EXPECT_EQ(trader.getLastTrade(first), a);
  EXPECT_EQ(trader.getLastTrade(twin), b);
  EXPECT_EQ(trader.getTrades(twin), std::vector<TradePtr>{b});

  // The summary takes the first coin's statistics list, but lists every coin's trades.
  const result::ExitTradeData data = trader.exitTrade();
  EXPECT_EQ(data.getCoinInfo(), first);
  EXPECT_EQ(data.getTrades(), (std::vector<TradePtr>{a, b}));
  // The win was booked under the twin, yet it is counted in a summary that names the first coin:
  // the counts belong to the account, not to a coin.
  EXPECT_EQ(data.getNumWin(), 1);
}

// A trade without a bar, a null trade and a null coin must each be rejected before anything
// changes. The empty list and the unchanged balance show that no half-finished booking is left
// behind.
TEST(DefaultTraderTest, RefusesMalformedTradesWithoutBookingThem) {
  const auto coin = std::make_shared<const domain::CoinInfo>("BTCUSDT", 2, 3, 2);
  DefaultTrader trader(1000);
  // Built directly so that the bar can be left out; status and pnl are otherwise those of an
  // ordinary winning exit.
  const TradePtr noBar = Trade::TradeBuilder::createTrade().withStatus(Trade::EXIT).withPnl(5).build();
  EXPECT_THROW(trader.addTrade(noBar, coin), std::logic_error);
  EXPECT_THROW(trader.addTrade(nullptr, coin), std::logic_error);
  EXPECT_THROW(trader.addTrade(tradeAt(kBaseMillis, Trade::EXIT), nullptr), std::logic_error);
  EXPECT_TRUE(trader.getTrades(coin).empty());
  EXPECT_EQ(trader.getCapacity(), 1000);
}

}  // namespace
}  // namespace wren::quarry::core::trader
