/*
 * Exercises the summary that DefaultTrader::exitTrade() builds from booked trades. The fixture
 * holds one trader and one coin; book() puts a trade at an offset from a base time into the
 * ledger, and a test asks for the summary once its bookings are done. Expected figures follow from
 * the starting balance of 1000 and the pnl and fee of the closing trades. The summary is not a
 * frozen copy: its balance extremes are records shared with the trader, so a later booking shows
 * through them.
 */
#include "core/result/exit_trade_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/trader/default_trader.h"
#include "support/bar_factory.h"

namespace wren::quarry::core::result {
namespace {

using test_support::kBaseMillis;
using test_support::kHourMillis;
using test_support::kMinuteMillis;
using test_support::tradeAt;
using trader::DefaultTrader;
using trader::Trade;
using trader::TradePtr;

// Infinity compares equal to itself, so EXPECT_EQ can check it. NaN does not, which is why the
// empty ledger goes through std::isnan instead.
constexpr double kInf = std::numeric_limits<double>::infinity();

class ExitTradeDataTest : public testing::Test {
 protected:
  // Closing trades one hour apart, in the order given.
  ExitTradeData summaryOfExits(const std::vector<double>& pnls) {
    // The offset grows with the index, so list order is also time order and the balance path can
    // be read straight off the list.
    for (size_t k = 0; k < pnls.size(); ++k) book(Trade::EXIT, kHourMillis * static_cast<int64_t>(k), pnls[k]);
    return trader_.exitTrade();
  }
  // Hands back the very pointer it booked, so tests can compare trades by identity. The pnl is
  // given before the fee: 40 with a fee of 2 moves the balance by 38.
  TradePtr book(std::string_view status, int64_t offsetMillis, double pnl = 0, double fee = 0) {
    TradePtr trade = tradeAt(kBaseMillis + offsetMillis, status, pnl, fee);
    trader_.addTrade(trade, coin_);
    return trade;
  }

  // Each booking passes this same object, because the trader keeps a separate book per coin
  // object, not per symbol.
  domain::CoinInfoPtr coin_ = std::make_shared<const domain::CoinInfo>("ETHUSDT", 2, 3, 2);
  DefaultTrader trader_{1000};
};

// With no coin booked the summary still carries a placeholder coin, so callers need no null check.
// Averages and rates fall back to 0, but expectancy and profit to drawdown divide 0 by 0 and come
// out as NaN.
TEST_F(ExitTradeDataTest, EmptyLedger) {
  const ExitTradeData data = trader_.exitTrade();
  ASSERT_NE(data.getCoinInfo(), nullptr);
  EXPECT_EQ(data.getCoinInfo()->getSymbol(), "EmptyTrade");
  EXPECT_EQ(data.getCoinInfo()->getPricePrecision(), 1);
  EXPECT_EQ(data.getCoinInfo()->getQuantityPrecision(), 1);
  EXPECT_EQ(data.getCoinInfo()->getTickSize(), 1);
  EXPECT_EQ(data.getTotalTrade(), 0);
  EXPECT_EQ(data.getProfit(), 0);
  EXPECT_EQ(data.getPnl(), 0);
  EXPECT_TRUE(data.getTrades().empty());
  EXPECT_EQ(data.getAvgHoldingHours(), 0);
  EXPECT_EQ(data.getStdProfit(), 0);
  EXPECT_EQ(data.getStdLoss(), 0);
  EXPECT_EQ(data.getWinRate(), 0);
  EXPECT_EQ(data.getLossRate(), 0);
  EXPECT_EQ(data.getWinLossTradeRatio(), 0);
  EXPECT_EQ(data.getAvgWinStreak(), 0);
  EXPECT_EQ(data.getAvgLossStreak(), 0);
  EXPECT_EQ(data.getWinStreak()->getCount(), 0);
  EXPECT_EQ(data.getLooseStreak()->getType(), "loose");
  EXPECT_TRUE(std::isnan(data.getExpectancy()));
  EXPECT_TRUE(std::isnan(data.getProfitToDrawdownRatio()));
  EXPECT_FALSE(data.getCharts().has_value());
  EXPECT_EQ(data.getMainBarSeries(), nullptr);
}

// Hours are cut to whole ones for each pair before averaging: 3 h 20 min counts as 3 and 45 min as
// 0, giving (3 + 0) / 2 = 1.5. The win alone gives 3 and the loss alone 0.
TEST_F(ExitTradeDataTest, HoldingTimesPairEntriesWithExitsInWholeHours) {
  book(Trade::ENTRY, 0);
  book(Trade::EXIT, 3 * kHourMillis + 20 * kMinuteMillis, 50);
  book(Trade::ENTRY, 5 * kHourMillis);
  book(Trade::EXIT, 5 * kHourMillis + 45 * kMinuteMillis, -20);
  book(Trade::ENTRY, 10 * kHourMillis);  // still open: not paired
  const ExitTradeData data = trader_.exitTrade();
  EXPECT_DOUBLE_EQ(data.getAvgHoldingHours(), 1.5);
  EXPECT_DOUBLE_EQ(data.getAvgHoldingWinningHours(), 3);
  EXPECT_DOUBLE_EQ(data.getAvgHoldingLosingHours(), 0);
}

// Without any loss, payoff ratio and profit factor report 0 rather than dividing by zero, while
// expectancy and profit to drawdown do go to infinity. Code that reads these figures has to cope
// with both conventions.
TEST_F(ExitTradeDataTest, OneWinningExitWithAFee) {
  book(Trade::EXIT, 0, 40, 2);
  const ExitTradeData data = trader_.exitTrade();
  EXPECT_EQ(data.getProfit(), 40);
  EXPECT_EQ(data.getFee(), 2);
  EXPECT_EQ(data.getPnl(), 38);
  EXPECT_EQ(data.getWinRate(), 100);
  EXPECT_EQ(data.getLossRate(), 0);
  EXPECT_EQ(data.getPayoffRatio(), 0);
  EXPECT_EQ(data.getProfitFactor(), 0);
  EXPECT_EQ(data.getExpectancy(), kInf);
  EXPECT_EQ(data.getProfitToDrawdownRatio(), kInf);
  // One sample has no spread; the n - 1 divisor would be 0 here, and the result must be 0 rather
  // than NaN.
  EXPECT_EQ(data.getStdProfit(), 0);
  EXPECT_EQ(data.getWinStreak()->getCount(), 1);
  EXPECT_EQ(data.getCoinInfo(), coin_);
}

// Gross profit is 60 and gross loss 40, so the factor is 1.5, the net 20 and the expected payoff
// 20 / 5 = 4. Average loss is reported as a positive 20, unlike the largest losing trade, which
// keeps its sign.
TEST_F(ExitTradeDataTest, DerivedFiguresOfThreeWinsAndTwoLosses) {
  // Balances 1010, 1030, 1060, 1050, 1020: a money drawdown of 40.
  const ExitTradeData data = summaryOfExits({10, 20, 30, -10, -30});
  EXPECT_EQ(data.getTotalTrade(), 5);
  EXPECT_EQ(data.getWinLossTradeRatio(), 150);
  EXPECT_DOUBLE_EQ(data.getWinRate(), 60);
  EXPECT_DOUBLE_EQ(data.getLossRate(), 40);
  EXPECT_DOUBLE_EQ(data.getAvgProfit(), 20);
  EXPECT_DOUBLE_EQ(data.getAvgLoss(), 20);
  EXPECT_DOUBLE_EQ(data.getNetProfit(), 20);
  EXPECT_DOUBLE_EQ(data.getProfitFactor(), 1.5);
  EXPECT_DOUBLE_EQ(data.getPayoffRatio(), 1);
  EXPECT_DOUBLE_EQ(data.getExpectedPayoff(), 4);
  EXPECT_DOUBLE_EQ(data.getAvgProfitability(), 60 * 20 - 40 * 20);
  // The win rate enters as the percentage 60, not as 0.6, so the expected value is 119.
  EXPECT_DOUBLE_EQ(data.getExpectancy(), (1 + 1) * 60.0 - 1);
  EXPECT_DOUBLE_EQ(data.getDrawDownVal()->getValue(), 40);
  EXPECT_DOUBLE_EQ(data.getProfitToDrawdownRatio(), 0.5);
  // Sample deviations: 10 for 10, 20, 30 (not 8.165); losses keep their sign.
  EXPECT_DOUBLE_EQ(data.getStdProfit(), 10);
  // The losses -10 and -30 have mean -20; the squared deviations add up to 200 and are divided by
  // n - 1 = 1.
  EXPECT_DOUBLE_EQ(data.getStdLoss(), std::sqrt(200.0));
  EXPECT_DOUBLE_EQ(data.getMaximumWinTrade(), 30);
  EXPECT_DOUBLE_EQ(data.getMaximumLossTrade(), -30);
}

// The ratio is wins times 100 over losses in whole numbers: 200 / 3 gives 66, not 67. No losses
// give 0 instead of a division by zero. It needs only the two counts, so no ledger is involved.
TEST(ExitTradeDataRatioTest, WinLossTradeRatioIsTruncatedInteger) {
  ExitTradeData data;
  data.setNumWin(2);
  data.setNumLoss(3);
  EXPECT_EQ(data.getWinLossTradeRatio(), 66);
  data.setNumWin(3);
  data.setNumLoss(2);
  EXPECT_EQ(data.getWinLossTradeRatio(), 150);
  data.setNumLoss(0);
  EXPECT_EQ(data.getWinLossTradeRatio(), 0);
}

// With a win rate of 0 the expectancy formula leaves only its trailing -1.
TEST_F(ExitTradeDataTest, LossesOnly) {
  const ExitTradeData data = summaryOfExits({-10});
  EXPECT_EQ(data.getExpectancy(), -1);
  // The first loss only sets the peak: no drawdown, so the ratio is -infinity.
  EXPECT_EQ(data.getDrawDownVal()->getValue(), 0);
  EXPECT_EQ(data.getProfitToDrawdownRatio(), -kInf);
}

// No loss ever ends this streak, so it enters the longest and the average only because taking the
// summary closes it.
TEST_F(ExitTradeDataTest, FourWinsMakeOneStreak) {
  const ExitTradeData data = summaryOfExits({1, 2, 3, 4});
  EXPECT_EQ(data.getWinStreak()->getCount(), 4);
  EXPECT_EQ(data.getWinStreak()->getTrades().size(), 4u);
  EXPECT_DOUBLE_EQ(data.getAvgWinStreak(), 4);
  EXPECT_EQ(data.getLooseStreak()->getCount(), 0);
}

// The entry pairs with the exit two hours later, stepping over the waiting trade between them. Had
// the waiting pnl of 50 been sampled next to the 10, the deviation would not be 0.
TEST_F(ExitTradeDataTest, WaitingTradesAreListedButLeftOutOfHoldingAndSpreads) {
  const TradePtr entry = book(Trade::ENTRY, 0);
  const TradePtr waiting = book(Trade::WAIT_FILL, kHourMillis, 50);
  const TradePtr exit = book(Trade::EXIT, 2 * kHourMillis, 10);
  const ExitTradeData data = trader_.exitTrade();
  EXPECT_DOUBLE_EQ(data.getAvgHoldingHours(), 2);
  EXPECT_DOUBLE_EQ(data.getStdProfit(), 0);
  EXPECT_EQ(data.getTrades(), (std::vector<TradePtr>{entry, waiting, exit}));
}

// Booked out of time order on purpose. The two trades at hour 1 share a time, so only a stable
// sort keeps the exit ahead of the entry booked after it.
TEST_F(ExitTradeDataTest, TradesAreSortedByTimeKeepingBookingOrderWithinABar) {
  const TradePtr late = book(Trade::ENTRY, 2 * kHourMillis);
  const TradePtr early = book(Trade::ENTRY, 0);
  const TradePtr sameBarFirst = book(Trade::EXIT, kHourMillis, 1);
  const TradePtr sameBarSecond = book(Trade::ENTRY, kHourMillis);
  const ExitTradeData data = trader_.exitTrade();
  EXPECT_EQ(data.getTrades(), (std::vector<TradePtr>{early, sameBarFirst, sameBarSecond, late}));
}

// The second exit is booked after the summary was taken, yet its fall from 1010 to 1005 appears in
// that summary's drawdown. Replacing the shared record by a copy would break this.
TEST_F(ExitTradeDataTest, SharesTheLedgersRecords) {
  book(Trade::EXIT, 0, 10);
  const ExitTradeData data = trader_.exitTrade();
  book(Trade::EXIT, kHourMillis, -5);
  EXPECT_DOUBLE_EQ(data.getDrawDownVal()->getValue(), 5);
}

}  // namespace
}  // namespace wren::quarry::core::result
