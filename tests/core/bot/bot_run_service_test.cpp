/*
 * Checks the run loop that walks a bar series, asks a bot for signals, and turns them into
 * entries, waiting limit orders and exits booked with a trader. A table of scenarios runs whole
 * back-tests and compares the trades, final status, capacity and win and loss counts. The later
 * tests step single bars or look at the order of the bot's calls, the trader's bookings and the
 * log text. Within one test the fixture's bot is shared by the runs made from it, so its script
 * and its call record carry over from one run to the next.
 */
#include "core/bot/bot_run_service.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/backtest/back_test_service.h"
#include "core/trader/default_trader.h"
#include "support/bar_factory.h"
#include "support/log_capture.h"
#include "support/scripted_bot.h"
#include "util/logging.h"

namespace wren::quarry::core::bot {
namespace {

using domain::BotStatus;
using domain::TradeMetadata;
using series::Bar;
using test_support::hourBar;
using test_support::ScriptedBot;
using trader::Trade;
using trader::TradePtr;

// Passed as BotConfig's order type. A market order enters at the close of the signal's bar; a
// limit order waits for a later bar to reach its price.
constexpr int kMarket = 0;
constexpr int kLimit = 1;

// Holds no open price, as none of the results checked here depend on one. A row's position in its
// vector is its hour.
struct Row {
  double high, low, close;
};

// The price matters only for limit orders; market cases pass 0 and still enter at the close. The
// default wait of 120 minutes spans two of the one-hour bars.
TradeMetadata meta(double price, double amount, double takeProfit, double stopLoss, int64_t waiting = 120,
                   std::string log = "") {
  return TradeMetadata(price, amount, takeProfit, stopLoss, std::move(log), waiting);
}

domain::SeriesPtr hourSeries(const std::vector<Row>& rows) {
  std::vector<Bar> bars;
  for (size_t k = 0; k < rows.size(); ++k) {
    bars.push_back(hourBar(static_cast<int64_t>(k), rows[k].high, rows[k].low, rows[k].close));
  }
  return std::make_shared<const series::BarSeries>(std::move(bars));
}

// The run loop with its state and its trader in reach.
class TestRun : public BotRunService {
 public:
  TestRun(domain::SeriesPtr series, domain::CoinInfoPtr coin, std::shared_ptr<const domain::BotConfig> config,
          std::shared_ptr<BaseBot> bot, Params params = {})
      : BotRunService(std::move(params), std::move(series), {}, {}, std::move(coin), std::move(config),
                      std::move(bot)) {}
  // Swaps the pointer only, so trades already booked stay with the old trader. Call it before the
  // first step.
  void replaceTrader(std::shared_ptr<trader::Trader> trader) { trader_ = std::move(trader); }
  // Returns the live list, not a copy: a later step can empty it, and references to its elements
  // then dangle unless the caller has kept the TradePtr.
  const std::vector<TradePtr>& waiting() const { return tradeWaitingFillList_; }
};

// Sets a logger's level for the life of the guard.
class LogLevel {
 public:
  LogLevel(const std::string& name, spdlog::level::level_enum level) : logger_(util::getLogger(name)) {
    // The old level is read before it is overwritten. Putting it back matters because loggers are
    // looked up by name and outlive a test; a level left at debug would add lines to later tests
    // in the same process.
    previous_ = logger_->level();
    logger_->set_level(level);
  }
  ~LogLevel() { logger_->set_level(previous_); }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  spdlog::level::level_enum previous_;
};

// ---- Scenarios: the trades and statistics a whole back-test run gives ----

struct Signal {
  // The bar is an index into the case's bars. The metadata is used for kBuy and kSell only; a
  // close signal carries none.
  int bar;
  enum Kind { kBuy, kSell, kCloseBuy, kCloseSell } kind;
  TradeMetadata metadata = {};
};

// The filled flag is false for market entries and for exits on a close signal. It is true for
// filled limit entries and for stop-loss or take-profit exits. The bar is an index into the case's
// bars and is checked through its begin time.
struct ExpectedTrade {
  std::string_view type, status;
  double price, amount, pnl, fee;
  int bar;
  bool filled;
};

// Cases name only the fields that differ from these defaults. Designated initializers must follow
// the declaration order, so moving a field here stops the cases below from compiling.
struct RunCase {
  std::string name;
  int orderType = kMarket;
  bool closeMode = false;
  double initBalance = 1000, makerFee = 0, takerFee = 0;
  std::vector<Row> bars = {};
  std::vector<Signal> signals = {};
  std::vector<ExpectedTrade> trades = {};
  BotStatus status = BotStatus::WAIT_ORDER;
  double capacity = 0;
  int numWin = 0, numLoss = 0;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name on a
// failure, instead of a dump of the object's bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// How the numbers arise, from the first case: 2 units enter at bar 0's close of 100. Bar 1 (high
// 108, low 98) touches neither 110 nor 95, and bar 2 reaches 111, so the exit is at the target
// price 110, not at the high. The profit is 20, and the fee for both sides, 2 x (0.1 + 0.11) =
// 0.42, is booked on the exit. Capacity ends at 1019.58. An open position leaves capacity
// unchanged, since only exits move it.
std::vector<RunCase> runCases() {
  // The later lows of 95 never reach the limit price of 90, so an order on these bars can only run
  // out of time.
  const std::vector<Row> flat = {{101, 99, 100}, {101, 95, 100}, {101, 95, 100}, {101, 95, 100}};
  // A limit order fills when the bar just touches its price, such as a low of 98 for a buy at 98,
  // whereas stops and targets must be passed. On each bar the fill is tried before the deadline:
  // an order with a 120-minute wait still fills on bar 3 at a low of 89, and one with zero wait
  // gets bar 1 before it is dropped. The bar of an entry is not tested for an exit, so the buy at
  // 98 ignores bar 1's high of 106 and takes its 105 on bar 2. If a bar passes both levels, the
  // stop-loss wins.
  return {
      {.name = "MarketLongHitsTakeProfit",
       .takerFee = 0.001,
       .bars = {{101, 99, 100}, {108, 98, 105}, {111, 104, 110}},
       .signals = {{0, Signal::kBuy, meta(0, 2, 110, 95)}},
       .trades = {{"buy", "entry", 100, 2, 0, 0, 0, false},
                  {"sell", "exit", 110, 2, 20, 2 * (100 * 0.001 + 110 * 0.001), 2, true}},
       .status = BotStatus::WAIT_ORDER,
       .capacity = 1000 + 20 - 2 * (100 * 0.001 + 110 * 0.001),
       .numWin = 1},
      {.name = "ShortHitsStopLoss",
       .bars = {{101, 99, 100}, {106, 99, 104}},
       .signals = {{0, Signal::kSell, meta(0, 1, 90, 105)}},
       .trades = {{"sell", "entry", 100, 1, 0, 0, 0, false}, {"buy", "exit", 105, 1, -5, 0, 1, true}},
       .status = BotStatus::WAIT_ORDER,
       .capacity = 995,
       .numLoss = 1},
      {.name = "BarTouchingBothStopsOut",
       .takerFee = 0.001,
       .bars = {{101, 99, 100}, {112, 94, 100}},
       .signals = {{0, Signal::kBuy, meta(0, 1, 110, 95)}},
       .trades = {{"buy", "entry", 100, 1, 0, 0, 0, false},
                  {"sell", "exit", 95, 1, -5, 100 * 0.001 + 95 * 0.001, 1, true}},
       .status = BotStatus::WAIT_ORDER,
       .capacity = 1000 - 5 - (100 * 0.001 + 95 * 0.001),
       .numLoss = 1},
      {.name = "LowEqualToStopLossDoesNotStop",
       .bars = {{103, 101, 102}, {103, 100, 101}, {101, 99.99, 100}},
       .signals = {{0, Signal::kBuy, meta(0, 1, 120, 100)}},
       .trades = {{"buy", "entry", 102, 1, 0, 0, 0, false}, {"sell", "exit", 100, 1, -2, 0, 2, true}},
       .status = BotStatus::WAIT_ORDER,
       .capacity = 998,
       .numLoss = 1},
      {.name = "EntryBarIsNeverTestedAndStaysOpenAtTheEnd",
       .bars = {{101, 90, 100}, {102, 99, 101}},
       .signals = {{0, Signal::kBuy, meta(0, 1, 110, 95)}},
       .trades = {{"buy", "entry", 100, 1, 0, 0, 0, false}},
       .status = BotStatus::IN_POSITION,
       .capacity = 1000},
      {.name = "LimitBuyFillsAtTheLowAndPaysTheMakerFee",
       .orderType = kLimit,
       .makerFee = 0.0005,
       .takerFee = 0.001,
       .bars = {{101, 99, 100}, {106, 98, 99}, {106, 97, 104}},
       .signals = {{0, Signal::kBuy, meta(98, 1, 105, 95)}},
       .trades = {{"buy", "entry", 98, 1, 0, 0, 1, true},
                  {"sell", "exit", 105, 1, 7, 98 * 0.0005 + 105 * 0.001, 2, true}},
       .status = BotStatus::WAIT_ORDER,
       .capacity = 1000 + 7 - (98 * 0.0005 + 105 * 0.001),
       .numWin = 1},
      {.name = "LimitSellFillsAtTheHigh",
       .orderType = kLimit,
       .bars = {{101, 99, 100}, {105, 100, 104}},
       .signals = {{0, Signal::kSell, meta(105, 1, 95, 110)}},
       .trades = {{"sell", "entry", 105, 1, 0, 0, 1, true}},
       .status = BotStatus::IN_POSITION,
       .capacity = 1000},
      {.name = "LimitWaitOf120MinutesIsDroppedOnTheThirdBar",
       .orderType = kLimit,
       .bars = flat,
       .signals = {{0, Signal::kBuy, meta(90, 1, 110, 80, 120)}},
       .status = BotStatus::WAIT_ORDER,
       .capacity = 1000},
      {.name = "WaitingLimitOrderAtTheEndLeavesNoTrade",
       .orderType = kLimit,
       .bars = {{101, 99, 100}, {101, 95, 100}},
       .signals = {{0, Signal::kBuy, meta(90, 1, 110, 80, 120)}},
       .status = BotStatus::WAIT_LIMIT_ORDER_FILL,
       .capacity = 1000},
      {.name = "LimitPastItsDeadlineStillFills",
       .orderType = kLimit,
       .bars = {{101, 99, 100}, {101, 95, 100}, {101, 95, 100}, {101, 89, 100}},
       .signals = {{0, Signal::kBuy, meta(90, 1, 110, 80, 120)}},
       .trades = {{"buy", "entry", 90, 1, 0, 0, 3, true}},
       .status = BotStatus::IN_POSITION,
       .capacity = 1000},
      {.name = "LimitWithZeroWaitGetsOneBar",
       .orderType = kLimit,
       .bars = {{101, 99, 100}, {101, 95, 100}, {101, 89, 100}},
       .signals = {{0, Signal::kBuy, meta(90, 1, 110, 80, 0)}},
       .status = BotStatus::WAIT_ORDER,
       .capacity = 1000},
      {.name = "BuyAndSellOnOneBarOpensTheBuy",
       .bars = {{101, 99, 100}, {102, 99, 101}},
       .signals = {{0, Signal::kBuy, meta(0, 1, 110, 90)}, {0, Signal::kSell, meta(0, 5, 90, 110)}},
       .trades = {{"buy", "entry", 100, 1, 0, 0, 0, false}},
       .status = BotStatus::IN_POSITION,
       .capacity = 1000},
      {.name = "ExitAndNewEntryOnTheSameBar",
       .bars = {{101, 99, 100}, {111, 104, 110}, {112, 108, 111}},
       .signals = {{0, Signal::kBuy, meta(0, 1, 110, 95)}, {1, Signal::kBuy, meta(0, 1, 120, 100)}},
       .trades = {{"buy", "entry", 100, 1, 0, 0, 0, false},
                  {"sell", "exit", 110, 1, 10, 0, 1, true},
                  {"buy", "entry", 110, 1, 0, 0, 1, false}},
       .status = BotStatus::IN_POSITION,
       .capacity = 1010,
       .numWin = 1},
      {.name = "CloseModeOnClosesAtTheClose",
       .closeMode = true,
       .bars = {{101, 99, 100}, {104, 101, 103.5}},
       .signals = {{0, Signal::kBuy, meta(0, 1, 200, 50)}, {1, Signal::kCloseBuy}},
       .trades = {{"buy", "entry", 100, 1, 0, 0, 0, false}, {"sell", "exit", 103.5, 1, 3.5, 0, 1, false}},
       .status = BotStatus::WAIT_ORDER,
       .capacity = 1003.5,
       .numWin = 1},
      {.name = "CloseModeOnClosesAShort",
       .closeMode = true,
       .takerFee = 0.001,
       .bars = {{101, 99, 100}, {100, 96, 97}},
       .signals = {{0, Signal::kSell, meta(0, 2, 50, 200)}, {1, Signal::kCloseSell}, {1, Signal::kCloseBuy}},
       .trades = {{"sell", "entry", 100, 2, 0, 0, 0, false},
                  {"buy", "exit", 97, 2, 6, 2 * (100 * 0.001 + 97 * 0.001), 1, false}},
       .status = BotStatus::WAIT_ORDER,
       .capacity = 1006 - 2 * (100 * 0.001 + 97 * 0.001),
       .numWin = 1},
      {.name = "CloseModeOffIgnoresTheCloseSignal",
       .bars = {{101, 99, 100}, {104, 101, 103.5}},
       .signals = {{0, Signal::kBuy, meta(0, 1, 200, 50)}, {1, Signal::kCloseBuy}},
       .trades = {{"buy", "entry", 100, 1, 0, 0, 0, false}},
       .status = BotStatus::IN_POSITION,
       .capacity = 1000},
      // The loop ends at a balance of 0, so the signal on bar 2 is never taken.
      {.name = "BalanceEndingAtZero",
       .initBalance = 10,
       .bars = {{101, 99, 100}, {101, 89, 95}, {101, 99, 100}},
       .signals = {{0, Signal::kBuy, meta(0, 1, 110, 90)}, {2, Signal::kBuy, meta(0, 1, 110, 90)}},
       .trades = {{"buy", "entry", 100, 1, 0, 0, 0, false}, {"sell", "exit", 90, 1, -10, 0, 1, true}},
       .status = BotStatus::WAIT_ORDER,
       .capacity = 0,
       .numLoss = 1},
      // Below 0 the status is EXIT, so even the signal on the exit's bar is not taken.
      {.name = "BalanceEndingBelowZero",
       .initBalance = 5,
       .bars = {{101, 99, 100}, {101, 89, 95}, {101, 99, 100}},
       .signals = {{0, Signal::kBuy, meta(0, 1, 110, 90)}, {1, Signal::kBuy, meta(0, 1, 110, 90)}},
       .trades = {{"buy", "entry", 100, 1, 0, 0, 0, false}, {"sell", "exit", 90, 1, -10, 0, 1, true}},
       .status = BotStatus::EXIT,
       .capacity = -5,
       .numLoss = 1},
  };
}

class RunScenarioTest : public testing::TestWithParam<RunCase> {};

TEST_P(RunScenarioTest, GivesItsTradesAndStatistics) {
  const RunCase& c = GetParam();
  auto bot = std::make_shared<ScriptedBot>();
  // Loads the whole script before the run. Two signals may share a bar, as in the case where both
  // a buy and a sell hold and only the buy is opened.
  for (const Signal& s : c.signals) {
    switch (s.kind) {
      case Signal::kBuy:
        bot->buyAt(s.bar, s.metadata);
        break;
      case Signal::kSell:
        bot->sellAt(s.bar, s.metadata);
        break;
      case Signal::kCloseBuy:
        bot->closeBuyAt(s.bar);
        break;
      case Signal::kCloseSell:
        bot->closeSellAt(s.bar);
        break;
    }
  }
  // Kept in a variable because the same series object is needed afterwards, both to look up the
  // expected bar times and to check that the result returns this very pointer.
  const auto series = hourSeries(c.bars);
  const auto coin = std::make_shared<const domain::CoinInfo>("BTCUSDT", -1, -1, 1);
  backtest::BackTestService run(
      {}, series, {}, {}, coin,
      std::make_shared<const domain::BotConfig>(c.orderType, c.closeMode, 0, c.initBalance, c.makerFee, c.takerFee),
      bot);
  const result::ExitTradeData data = run.runTest();

  // Must be an ASSERT: the loop below indexes the actual trades by the expected count and would
  // read past the end if there were fewer.
  ASSERT_EQ(data.getTrades().size(), c.trades.size());
  for (size_t k = 0; k < c.trades.size(); ++k) {
    SCOPED_TRACE("trade " + std::to_string(k));
    const Trade& actual = *data.getTrades()[k];
    const ExpectedTrade& expected = c.trades[k];
    EXPECT_EQ(actual.getType(), std::string(expected.type));
    EXPECT_EQ(actual.getStatus(), std::string(expected.status));
    EXPECT_DOUBLE_EQ(actual.getPrice(), expected.price);
    EXPECT_DOUBLE_EQ(actual.getAmount(), expected.amount);
    EXPECT_DOUBLE_EQ(actual.getPnl(), expected.pnl);
    EXPECT_DOUBLE_EQ(actual.getFee(), expected.fee);
    EXPECT_EQ(actual.getTradeBar()->getBeginTime(), series->getBar(expected.bar).getBeginTime());
    EXPECT_EQ(actual.isFilled(), expected.filled);
    EXPECT_EQ(actual.getSymbol(), "BTCUSDT");
  }
  EXPECT_EQ(run.getBotStatus(), c.status);
  // Capacity is the starting balance plus realised results less fees, and it may go negative: a
  // balance of 5 with a loss of 10 ends at -5.
  EXPECT_DOUBLE_EQ(run.getTrader()->getCapacity(), c.capacity);
  EXPECT_EQ(data.getNumWin(), c.numWin);
  EXPECT_EQ(data.getNumLoss(), c.numLoss);
  EXPECT_EQ(data.getMainBarSeries(), series);
  ASSERT_TRUE(data.getCharts().has_value());
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Runs, RunScenarioTest, testing::ValuesIn(runCases()),
                         [](const testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// ---- Single behaviours ----

class BotRunServiceTest : public testing::Test {
 protected:
  // Builds a fee-free run from the current coin_ and bot_, so a test that needs another coin must
  // replace coin_ first. Each call replaces series_ and runs the bot's init again, which adds
  // another "init" to its call record.
  std::unique_ptr<TestRun> makeRun(const std::vector<Row>& rows, int orderType = kMarket, bool closeMode = false,
                                   double initBalance = 1000, int initBar = 0) {
    series_ = hourSeries(rows);
    return std::make_unique<TestRun>(
        series_, coin_, std::make_shared<const domain::BotConfig>(orderType, closeMode, initBar, initBalance, 0, 0),
        bot_);
  }

  std::shared_ptr<ScriptedBot> bot_ = std::make_shared<ScriptedBot>();
  domain::CoinInfoPtr coin_ = std::make_shared<const domain::CoinInfo>("BTCUSDT", -1, -1, 1);
  domain::SeriesPtr series_;
};

TEST_F(BotRunServiceTest, ConstructionInitsTheBotWithTheParameters) {
  auto run = makeRun({{101, 99, 100}});
  // Construction calls init and nothing else; no signal is asked for until a bar is stepped.
  EXPECT_EQ(bot_->calls, std::vector<std::string>{"init"});
  EXPECT_EQ(run->getBotStatus(), BotStatus::WAIT_ORDER);
  EXPECT_EQ(run->getTrader()->getCapacity(), 1000);

  auto failing = std::make_shared<ScriptedBot>();
  failing->failInit();
  // A failure in the bot's init leaves the constructor as an exception, so no half-built run
  // exists. The parameters had reached the bot before it threw.
  EXPECT_THROW(
      TestRun(hourSeries({{101, 99, 100}}), coin_, std::make_shared<const domain::BotConfig>(0, false, 0, 1000, 0, 0),
              failing, Params{{"fast", "3"}}),
      std::runtime_error);
  EXPECT_EQ(failing->initParams, (Params{{"fast", "3"}}));
  // A null series is rejected at construction, not at the first step.
  EXPECT_THROW(TestRun(nullptr, coin_, std::make_shared<const domain::BotConfig>(), bot_), std::logic_error);
}

TEST_F(BotRunServiceTest, SellIsAskedBeforeBuyAndBothAreCalledWhenBothHold) {
  bot_->buyAt(0, meta(0, 1, 110, 90)).sellAt(0, meta(0, 1, 90, 110));
  makeRun({{101, 99, 100}})->runTest();
  // Both questions are asked before either answer is used, and both metadata calls follow even
  // though only the buy gets opened. A strategy that keeps state between calls depends on this
  // order.
  EXPECT_EQ(bot_->callsAt(0), (std::vector<std::string>{"isSell(0)", "isBuy(0)", "sell(0)", "buy(0)"}));
}

TEST_F(BotRunServiceTest, CloseModeAsksOnlyTheOpenSidesQuestion) {
  // Levels of 200 and 50 lie far outside the bars, so the long is still open on bar 1 and the
  // calls there are those made for an open position.
  bot_->buyAt(0, meta(0, 1, 200, 50));
  makeRun({{101, 99, 100}, {102, 99, 101}}, kMarket, true)->runTest();
  EXPECT_EQ(bot_->callsAt(1), std::vector<std::string>{"isCloseBuyPosition(1)"});

  // The bot is the same object in both runs, so without this the first run's calls at bar 1 would
  // still be on record. With close mode off, an open position asks the bot nothing.
  bot_->calls.clear();
  makeRun({{101, 99, 100}, {102, 99, 101}}, kMarket, false)->runTest();
  EXPECT_TRUE(bot_->callsAt(1).empty());
}

TEST_F(BotRunServiceTest, ZeroBalanceEndsTheLoopAfterTheStep) {
  bot_->buyAt(0, meta(0, 1, 110, 90)).buyAt(2, meta(0, 1, 110, 90));
  // The long from 100 stops at 90 on bar 1 and loses 10, which brings the balance of 10 to exactly
  // 0.
  makeRun({{101, 99, 100}, {101, 89, 95}, {101, 99, 100}}, kMarket, false, 10)->runTest();
  // The exit's own step still asks for a signal; bar 2 is never reached.
  EXPECT_EQ(bot_->callsAt(1), (std::vector<std::string>{"isSell(1)", "isBuy(1)"}));
  EXPECT_TRUE(bot_->callsAt(2).empty());
}

TEST_F(BotRunServiceTest, FirstBarComesFromTheConfiguration) {
  bot_->buyAt(0, meta(0, 1, 110, 90)).buyAt(1, meta(0, 1, 110, 90));
  // The last argument starts the loop at bar 1, so the buy scripted for bar 0 is skipped and the
  // entry is at bar 1's close of 101.
  const result::ExitTradeData data = makeRun({{101, 99, 100}, {102, 99, 101}}, kMarket, false, 1000, 1)->runTest();
  EXPECT_TRUE(bot_->callsAt(0).empty());
  ASSERT_EQ(data.getTrades().size(), 1u);
  EXPECT_DOUBLE_EQ(data.getTrades()[0]->getPrice(), 101);

  bot_->calls.clear();
  // Starting at bar 5 of a one-bar series steps no bar at all. The result is still valid: it has
  // no trades, and its coin is a placeholder named "EmptyTrade".
  const result::ExitTradeData empty = makeRun({{101, 99, 100}}, kMarket, false, 1000, 5)->runTest();
  EXPECT_EQ(bot_->calls, std::vector<std::string>{"init"});
  EXPECT_TRUE(empty.getTrades().empty());
  EXPECT_EQ(empty.getCoinInfo()->getSymbol(), "EmptyTrade");
}

TEST_F(BotRunServiceTest, LimitOrderWaitsUntilItsDeadlineAndIsNotBooked) {
  bot_->buyAt(0, meta(90, 1, 110, 80, 120, "wait"));
  auto run = makeRun({{101, 99, 100}, {101, 95, 100}, {101, 95, 100}, {101, 95, 100}}, kLimit);
  // Bar 2 begins exactly 120 minutes after the signal's bar and the order still waits; bar 3, at
  // 180 minutes, is the first one past the deadline.
  for (int i = 0; i <= 2; ++i) {
    run->runTest(i);
    EXPECT_EQ(run->getBotStatus(), BotStatus::WAIT_LIMIT_ORDER_FILL) << "bar " << i;
    ASSERT_EQ(run->waiting().size(), 1u);
  }
  // A plain reference into the waiting list, usable only until step 3 below empties that list.
  const Trade& waiting = *run->waiting().front();
  EXPECT_EQ(waiting.getStatus(), std::string("wait_fill"));
  EXPECT_EQ(waiting.getId(), std::string());
  EXPECT_EQ(waiting.getMisc()->get("tradeLog"), "wait");
  // A waiting order is held by the run alone. The trader learns of it only when it fills, so an
  // order that times out leaves no trace there.
  EXPECT_TRUE(run->getTrader()->getTrades(coin_).empty());
  run->runTest(3);
  EXPECT_EQ(run->getBotStatus(), BotStatus::WAIT_ORDER);
  EXPECT_TRUE(run->waiting().empty());
}

TEST_F(BotRunServiceTest, FilledLimitEntryIsANewTradeWithoutIdsSharingTheMisc) {
  TradeMetadata m = meta(98, 1, 105, 95);
  m.setOrderId("entry-id");
  m.setTakeProfitOrderId("tp-id");
  m.setTakeStopLossOrderId("sl-id");
  bot_->buyAt(0, m);
  auto run = makeRun({{101, 99, 100}, {101, 97, 99}}, kLimit);
  run->runTest(0);
  // Copies the shared pointer, which keeps the waiting trade alive for the comparisons after the
  // fill has replaced it with a new trade.
  const TradePtr waiting = run->waiting().front();
  EXPECT_EQ(waiting->getId(), std::string("entry-id"));
  EXPECT_EQ(waiting->getStoplossId(), std::string("sl-id"));
  run->runTest(1);
  const TradePtr filled = run->getTrader()->getLastTrade(coin_);
  ASSERT_NE(filled, nullptr);
  EXPECT_NE(filled, waiting);
  // The filled entry has no ids at all, which differs from an empty id: the order ids stay with
  // the waiting trade and are not carried over.
  EXPECT_FALSE(filled->getId().has_value());
  EXPECT_FALSE(filled->getStoplossId().has_value());
  EXPECT_FALSE(filled->getTakeProfitId().has_value());
  EXPECT_EQ(filled->getMisc(), waiting->getMisc());
  EXPECT_EQ(filled->getWaitingMinutes(), 120);
  EXPECT_EQ(run->getBotStatus(), BotStatus::IN_POSITION);
}

TEST_F(BotRunServiceTest, EntryCarriesTheMiscAndTheStrategysEmptyIds) {
  bot_->buyAt(0, meta(0, 1, 110, 90, 15, "cross up"));
  auto run = makeRun({{101, 99, 100}, {105, 99, 111}});
  run->runTest(0);
  const TradePtr entry = run->getTrader()->getLastTrade(coin_);
  ASSERT_NE(entry, nullptr);
  // The strategy set no ids, and the entry holds them as empty strings, not as missing values.
  // Code that tests has_value() would see an id here.
  EXPECT_EQ(entry->getId(), std::string());
  EXPECT_EQ(entry->getStoplossId(), std::string());
  EXPECT_EQ(entry->getTakeProfitId(), std::string());
  EXPECT_EQ(entry->getWaitingMinutes(), 15);
  // Compared as a list, so the order of the entries counts as well as their content. The precision
  // is the coin's stored -1, written unchanged.
  const std::vector<trader::MiscMap::Entry> expected = {
      {"symbol", "BTCUSDT"}, {"pricePrecision", "-1"}, {"tradeLog", "cross up"}};
  EXPECT_EQ(entry->getMisc()->entries(), expected);
  run->runTest(1);
  // The exit shares the entry's very map.
  EXPECT_EQ(run->getTrader()->getLastTrade(coin_)->getMisc(), entry->getMisc());
}

TEST_F(BotRunServiceTest, LimitDeadlineArithmeticCannotOverflow) {
  struct Case {
    int64_t waitingMinutes;
    BotStatus afterLaterBar;
  };
  // The largest wait, about 9.2 x 10^18 minutes, cannot be turned into milliseconds within 64
  // bits, and signed overflow is undefined behaviour in C++. It must act as an endless wait, while
  // the smallest value and -1 both count as already expired on the next bar.
  const Case cases[] = {{std::numeric_limits<int64_t>::max(), BotStatus::WAIT_LIMIT_ORDER_FILL},
                        {std::numeric_limits<int64_t>::min(), BotStatus::WAIT_ORDER},
                        {-1, BotStatus::WAIT_ORDER}};
  for (const Case& c : cases) {
    bot_->buyAt(0, meta(90, 1, 110, 80, c.waitingMinutes));
    auto run = makeRun({{101, 99, 100}, {101, 95, 100}}, kLimit);
    run->runTest(0);
    run->runTest(1);
    EXPECT_EQ(run->getBotStatus(), c.afterLaterBar) << c.waitingMinutes;
  }
}

TEST(PositionStateTest, ComparisonsAreStrict) {
  struct Case {
    std::string_view type;
    double high, low;
    bool stopLoss, takeProfit;
  };
  // Stop-loss 100 and take-profit 110 for a long; 110 and 100 for a short.
  const Case cases[] = {
      {"buy", 105, 100, false, false},   {"buy", 105, 99.99, true, false},  {"buy", 110, 101, false, false},
      {"buy", 110.01, 101, false, true}, {"sell", 110, 101, false, false},  {"sell", 110.01, 101, true, false},
      {"sell", 105, 100, false, false},  {"sell", 105, 99.99, false, true},
  };
  for (const Case& c : cases) {
    const bool buy = c.type == "buy";
    // The two prices swap sides with the direction, as a short loses when the price rises. A high
    // of exactly 110 therefore triggers nothing for either side, while 110.01 is a take-profit for
    // the long and a stop-loss for the short.
    const TradePtr trade = Trade::TradeBuilder::createTrade()
                               .withType(c.type)
                               .withStoplossPrice(buy ? 100 : 110)
                               .withTakeProfitPrice(buy ? 110 : 100)
                               .build();
    // The close is only a filler set to the low; the expected results follow from the high and the
    // low.
    const Bar bar = hourBar(0, c.high, c.low, c.low);
    const BotRunService::PositionState state(*trade, bar);
    EXPECT_EQ(state.isBuy(), buy);
    EXPECT_EQ(state.isHitStopLoss(), c.stopLoss) << c.type << " " << c.high << "/" << c.low;
    EXPECT_EQ(state.isHitTakeProfit(), c.takeProfit) << c.type << " " << c.high << "/" << c.low;
  }
}

// A trader that refuses unfilled entries, as one placing real orders does
// when its entry order fails.
class RefusingTrader : public trader::DefaultTrader {
 public:
  using DefaultTrader::DefaultTrader;
  bool addTrade(const TradePtr& trade, const domain::CoinInfoPtr& coin) override {
    // An unfilled trade with entry status is a market entry. Filled limit entries and exits do not
    // match and go on to the normal booking. A refusal returns before the base class is called, so
    // nothing is recorded.
    if (!trade->isFilled() && trade->hasStatus(Trade::ENTRY) && refuse) return false;
    return DefaultTrader::addTrade(trade, coin);
  }
  // Can be switched off in mid-test, so that the same trader then accepts the next entry.
  bool refuse = true;
};

TEST_F(BotRunServiceTest, RefusedMarketEntryKeepsWaitingForAnOrder) {
  test_support::LogCapture logs;
  bot_->buyAt(0, meta(0, 1, 110, 90)).buyAt(2, meta(0, 1, 130, 90));
  auto run = makeRun({{101, 99, 100}, {120, 99, 115}, {121, 99, 120}, {125, 99, 124}});
  auto refusing = std::make_shared<RefusingTrader>(1000);
  // Has to happen before the first step, or bar 0's entry would be booked by the default trader
  // and not be refused.
  run->replaceTrader(refusing);
  run->runTest(0);
  EXPECT_EQ(run->getBotStatus(), BotStatus::WAIT_ORDER);
  EXPECT_EQ(logs.messages("wren.quarry.core.bot.BotRunService", spdlog::level::warn),
            std::vector<std::string>{
                "buy : BTCUSDT - entry at 2024-01-01-10-00 refused by the trader, waiting for the next signal"});
  // No phantom exit on the next bar, which would reach the take-profit.
  run->runTest(1);
  EXPECT_TRUE(refusing->getTrades(coin_).empty());
  EXPECT_EQ(bot_->callsAt(1), (std::vector<std::string>{"isSell(1)", "isBuy(1)"}));
  refusing->refuse = false;
  // The second signal, on bar 2, is taken as usual once the trader accepts it, which shows that
  // the earlier refusal left no state behind to block it.
  run->runTest(2);
  EXPECT_EQ(run->getBotStatus(), BotStatus::IN_POSITION);
  EXPECT_EQ(refusing->getTrades(coin_).size(), 1u);
}

TEST_F(BotRunServiceTest, BackTestTradesShareTheSeriesBarsOthersCopyThem) {
  bot_->buyAt(0, meta(0, 1, 110, 90));
  const std::vector<Row> rows = {{101, 99, 100}, {111, 99, 110}};
  std::vector<TradePtr> shared;
  {
    // The inner scope drops the local series pointer and the run, leaving the trades copied out of
    // the result as the remaining owners when the bar is read below.
    const auto series = hourSeries(rows);
    backtest::BackTestService run({}, series, {}, {}, coin_,
                                  std::make_shared<const domain::BotConfig>(0, false, 0, 1000, 0, 0), bot_);
    shared = run.runTest().getTrades();
    ASSERT_EQ(shared.size(), 2u);
    // Compares addresses: the trade points at the bar inside the series itself, not at an equal
    // copy.
    EXPECT_EQ(shared[0]->getTradeBar().get(), &series->getBar(0));
    EXPECT_EQ(shared[1]->getTradeBar().get(), &series->getBar(1));
  }
  // The trades keep the series alive.
  EXPECT_EQ(shared[1]->getTradeBar()->getBeginTime(), hourBar(1, 0, 0, 0).getBeginTime());

  // TestRun derives directly from BotRunService, so this run shows the base behaviour: the bar has
  // the same values at a different address.
  auto run = makeRun(rows);
  const auto copied = run->runTest().getTrades();
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_NE(copied[0]->getTradeBar().get(), &series_->getBar(0));
  EXPECT_DOUBLE_EQ(copied[1]->getTradeBar()->highValue(), 111);
}

TEST_F(BotRunServiceTest, ExitAttachesTheSeriesAndTheCharts) {
  bot_->setChartList({domain::chart::Chart("rsi")});
  auto run = makeRun({{101, 99, 100}});
  // Calls exit without stepping a bar. The series and the bot's charts are attached even when
  // there are no trades.
  const result::ExitTradeData data = run->exit();
  EXPECT_EQ(data.getMainBarSeries(), series_);
  ASSERT_TRUE(data.getCharts().has_value());
  ASSERT_EQ(data.getCharts()->size(), 1u);
  EXPECT_EQ(data.getCharts()->front().getName(), "rsi");
}

// ---- The debug lines ----

class BotRunServiceLogTest : public BotRunServiceTest {
 protected:
  std::vector<std::string> debugLines() const {
    return logs_.messages("wren.quarry.core.bot.BotRunService", spdlog::level::debug);
  }

  // Declared before the capture, so the logger is already at debug level when capturing begins,
  // and gets its old level back only after the capture is destroyed.
  LogLevel level_{"wren.quarry.core.bot.BotRunService", spdlog::level::debug};
  test_support::LogCapture logs_;
};

TEST_F(BotRunServiceLogTest, MarketEntryAndTakeProfitExit) {
  // A stored precision of 2, rounded half-up on the shortest text.
  coin_ = std::make_shared<const domain::CoinInfo>("ETHUSDT", 2, 3, 2);
  // The values sit on rounding borders. 1.005 is stored slightly below that value, so rounding the
  // binary number would give 1.00, while rounding its decimal text gives 1.01; 0.125 likewise
  // becomes 0.13. The exit line writes its price unrounded, and the tiny volume appears in
  // scientific form.
  bot_->buyAt(0, meta(0, 0.00001, 1.005, 0.125, 30, "cross up"));
  makeRun({{2, 0.5, 1}, {1.2, 0.9, 1.1}})->runTest();
  EXPECT_EQ(debugLines(),
            (std::vector<std::string>{
                "buy : ETHUSDT - [entry : 1.00,TP  1.01, SL : 0.13, Vol : 1.0E-5] at 2024-01-01-10-00 , cross up, "
                "Wait 30",
                "sell : ETHUSDT - [EXIT : 1.005, PNL : 0.00, FEE : 0.00] at 2024-01-01-11-00"}));
}

TEST_F(BotRunServiceLogTest, PrecisionComesFromTheEntryPriceWithoutAStoredOne) {
  // The stored precision is -1, so the entry price of 100.5 sets one decimal: 90 becomes 90.0 and
  // 104.25 becomes 104.3. The exit line keeps the full 104.25, and the loss is 2 x (100.5 -
  // 104.25) = -7.50. An empty trade log leaves the two commas with nothing between them.
  bot_->sellAt(0, meta(0, 2, 90, 104.25));
  makeRun({{101, 99, 100.5}, {105, 99, 104}})->runTest();
  EXPECT_EQ(debugLines(),
            (std::vector<std::string>{
                "sell : BTCUSDT - [entry : 100.5,TP  90.0, SL : 104.3, Vol : 2.0] at 2024-01-01-10-00 , , Wait 120",
                "buy : BTCUSDT - [EXIT : 104.25, PNL : -7.50, FEE : 0.00] at 2024-01-01-11-00"}));
}

TEST_F(BotRunServiceLogTest, NegativeStoredPrecisionWritesWholeNumbers) {
  // Only -1 takes the precision from the entry price. With -3 the prices have no decimals, so
  // 100.5 becomes 101 and 110.5 becomes 111; they are not rounded to thousands.
  coin_ = std::make_shared<const domain::CoinInfo>("BTCUSDT", -3, -1, 1);
  bot_->buyAt(0, meta(0, 1, 110.5, 95));
  makeRun({{101, 99, 100.5}})->runTest();
  EXPECT_EQ(debugLines(),
            std::vector<std::string>{
                "buy : BTCUSDT - [entry : 101,TP  111, SL : 95, Vol : 1.0] at 2024-01-01-10-00 , , Wait 120"});
}

TEST_F(BotRunServiceLogTest, LimitFillAndCloseExit) {
  // Bar 1's low of 98 fills the order at 98.5, and the close signal on bar 2 exits at that bar's
  // close of 103.5, a gain of 5. The three lines are the order, its fill and the close.
  bot_->buyAt(0, meta(98.5, 1, 200, 50, 60)).closeBuyAt(2);
  makeRun({{101, 99, 100}, {101, 98, 99}, {104, 101, 103.5}}, kLimit, true)->runTest();
  const auto lines = debugLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "buy : BTCUSDT - [Entry : 98.5,TP : 200.0, SL : 50.0, Vol 1.0] at 2024-01-01-11-00 ");
  EXPECT_EQ(lines[2], "sell : BTCUSDT - [CLOSE : 103.5, PNL : 5.0] at 2024-01-01-12-00");
}

TEST_F(BotRunServiceLogTest, LimitTimeOut) {
  // With zero wait the order is dropped on bar 1, whose low of 95 does not reach the price. The
  // message writes 90.125 with two decimals, rounded half up.
  bot_->buyAt(0, meta(90.125, 1, 110, 80, 0));
  makeRun({{101, 99, 100}, {101, 95, 100}}, kLimit)->runTest();
  const auto lines = debugLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Clear waiting order due to time_out : 90.13 , after 0");
}

TEST_F(BotRunServiceTest, NoDebugLinesAtTheDefaultLevel) {
  // This fixture leaves the logger's level alone, and the run has both an entry and an exit, each
  // of which writes a line at debug level. The test therefore also relies on LogLevel having
  // restored the level after the tests above.
  test_support::LogCapture logs;
  bot_->buyAt(0, meta(0, 1, 110, 90));
  makeRun({{101, 99, 100}, {111, 99, 110}})->runTest();
  EXPECT_TRUE(logs.messages("wren.quarry.core.bot.BotRunService").empty());
}

}  // namespace
}  // namespace wren::quarry::core::bot
