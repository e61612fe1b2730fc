/*
 * Derives a run's ratios, averages and percentages from its stored counts and gross sums. Averages
 * and rates come first, and the payoff, profitability and expectancy figures are built on them.
 * Nothing is cached, so a figure read before the setters have run reflects the zero defaults.
 */
#include "core/result/exit_trade_data.h"

namespace wren::quarry::core::result {

ExitTradeData::ExitTradeData()
    : drawDownVal_(std::make_shared<Drawdown>(Drawdown::DrawdownVal)),
      drawdownPer_(std::make_shared<Drawdown>(Drawdown::DrawdownPer)),
      runUpVal_(std::make_shared<RunUp>(RunUp::RunUpVal)),
      runUpPer_(std::make_shared<RunUp>(RunUp::RunUpPer)),
      looseStreak_(std::make_shared<Streak>(Streak::LOOSE_STREAK)),
      winStreak_(std::make_shared<Streak>(Streak::WIN_STREAK)) {}

int32_t ExitTradeData::getWinLossTradeRatio() const {
  if (numLoss_ <= 0) return 0;
  // Widened before multiplying, since 100 x wins would overflow 32 bits above 21,474,836 wins. The
  // division truncates: 2 wins and 3 losses give 200 / 3 = 66.
  return static_cast<int32_t>(static_cast<int64_t>(numWin_) * 100 / numLoss_);
}

double ExitTradeData::getAvgProfit() const { return numWin_ > 0 ? grossProfit_ / numWin_ : 0; }

double ExitTradeData::getAvgLoss() const { return numLoss_ > 0 ? grossLoss_ / numLoss_ : 0; }

double ExitTradeData::getProfitFactor() const {
  // A run without losses gives 0 here, not infinity, so 0 does not by itself mean that nothing was
  // won.
  return grossProfit_ > 0 && grossLoss_ > 0 ? grossProfit_ / grossLoss_ : 0;
}

double ExitTradeData::getPayoffRatio() const {
  const double avgProfit = getAvgProfit();
  const double avgLoss = getAvgLoss();
  return avgProfit > 0 && avgLoss > 0 ? avgProfit / avgLoss : 0;
}

double ExitTradeData::getExpectedPayoff() const {
  const int32_t total = getTotalTrade();
  return total > 0 ? (grossProfit_ - grossLoss_) / total : 0;
}

double ExitTradeData::getWinRate() const { return numWin_ > 0 ? numWin_ * 100.0 / getTotalTrade() : 0; }

double ExitTradeData::getLossRate() const { return numLoss_ > 0 ? numLoss_ * 100.0 / getTotalTrade() : 0; }

double ExitTradeData::getAvgProfitability() const {
  return getWinRate() * getAvgProfit() - getLossRate() * getAvgLoss();
}

double ExitTradeData::getProfitToDrawdownRatio() const { return getNetProfit() / drawDownVal_->getValue(); }

double ExitTradeData::getExpectancy() const { return (1 + getAvgProfit() / getAvgLoss()) * getWinRate() - 1; }

}  // namespace wren::quarry::core::result
