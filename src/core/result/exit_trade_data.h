// The summary statistics of one finished run: made by the trader's
// exitTrade(), completed by the run loop with the main series and the
// strategy's charts, and read by the result report. The drawdown, run-up and
// streak records are the ledger's own objects, so they reflect any later
// booking. Derived figures are computed on every call. Not synchronised.
// core/result stands below core/trader: it holds trades by pointer only
// (declared in streak.h) and the ledger that makes these records includes it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/result/drawdown.h"
#include "core/result/streak.h"
#include "core/series/bar_series.h"
#include "domain/chart/chart.h"
#include "domain/coin_info.h"

namespace wren::quarry::core::result {

class ExitTradeData {
 public:
  ExitTradeData();

  // Sums over the closing trades of their pnl (fee not deducted) and fee.
  double getProfit() const { return profit_; }
  double getFee() const { return fee_; }
  double getPnl() const { return profit_ - fee_; }
  // Closing trades with pnl <= 0, and with pnl > 0.
  int32_t getNumLoss() const { return numLoss_; }
  int32_t getNumWin() const { return numWin_; }
  int32_t getTotalTrade() const { return numLoss_ + numWin_; }
  // 100 x wins / losses in integer arithmetic; 0 without losses.
  int32_t getWinLossTradeRatio() const;
  double getMaximumWinTrade() const { return maximumWinTrade_; }
  double getMaximumLossTrade() const { return maximumLossTrade_; }
  const std::shared_ptr<Drawdown>& getDrawDownVal() const { return drawDownVal_; }
  const std::shared_ptr<Drawdown>& getDrawdownPer() const { return drawdownPer_; }
  const std::shared_ptr<RunUp>& getRunUpVal() const { return runUpVal_; }
  const std::shared_ptr<RunUp>& getRunUpPer() const { return runUpPer_; }
  double getGrossProfit() const { return grossProfit_; }
  // A positive amount.
  double getGrossLoss() const { return grossLoss_; }
  double getNetProfit() const { return grossProfit_ - grossLoss_; }
  double getAvgProfit() const;
  double getAvgLoss() const;
  double getProfitFactor() const;
  double getPayoffRatio() const;
  double getExpectedPayoff() const;
  double getAvgHoldingHours() const { return avgHoldingHours_; }
  double getAvgHoldingWinningHours() const { return avgHoldingWinningHours_; }
  double getAvgHoldingLosingHours() const { return avgHoldingLosingHours_; }
  // Percentages from 0 to 100.
  double getWinRate() const;
  double getLossRate() const;
  double getStdProfit() const { return stdProfit_; }
  double getStdLoss() const { return stdLoss_; }
  // Rates enter as percentages. The last two have no guard: NaN and
  // infinities are ordinary results here.
  double getAvgProfitability() const;
  double getProfitToDrawdownRatio() const;
  double getExpectancy() const;
  // Every booked trade of every coin, by trade time (booking order within a bar).
  const std::vector<trader::TradePtr>& getTrades() const { return trades_; }
  const std::shared_ptr<const domain::CoinInfo>& getCoinInfo() const { return coinInfo_; }
  const std::shared_ptr<Streak>& getLooseStreak() const { return looseStreak_; }
  const std::shared_ptr<Streak>& getWinStreak() const { return winStreak_; }
  // Mean length of the winning (losing) runs, 0 when there is none.
  double getAvgWinStreak() const { return avgWinStreak_; }
  double getAvgLossStreak() const { return avgLossStreak_; }
  // Absent until the run loop sets them.
  const std::optional<std::vector<domain::chart::Chart>>& getCharts() const { return charts_; }
  const series::SeriesPtr& getMainBarSeries() const { return mainBarSeries_; }

  void setProfit(double v) { profit_ = v; }
  void setFee(double v) { fee_ = v; }
  void setNumLoss(int32_t v) { numLoss_ = v; }
  void setNumWin(int32_t v) { numWin_ = v; }
  void setMaximumWinTrade(double v) { maximumWinTrade_ = v; }
  void setMaximumLossTrade(double v) { maximumLossTrade_ = v; }
  void setDrawDownVal(std::shared_ptr<Drawdown> v) { drawDownVal_ = std::move(v); }
  void setDrawdownPer(std::shared_ptr<Drawdown> v) { drawdownPer_ = std::move(v); }
  void setRunUpVal(std::shared_ptr<RunUp> v) { runUpVal_ = std::move(v); }
  void setRunUpPer(std::shared_ptr<RunUp> v) { runUpPer_ = std::move(v); }
  void setGrossProfit(double v) { grossProfit_ = v; }
  void setGrossLoss(double v) { grossLoss_ = v; }
  void setAvgHoldingHours(double v) { avgHoldingHours_ = v; }
  void setAvgHoldingWinningHours(double v) { avgHoldingWinningHours_ = v; }
  void setAvgHoldingLosingHours(double v) { avgHoldingLosingHours_ = v; }
  void setStdProfit(double v) { stdProfit_ = v; }
  void setStdLoss(double v) { stdLoss_ = v; }
  void setTrades(std::vector<trader::TradePtr> v) { trades_ = std::move(v); }
  void setCoinInfo(std::shared_ptr<const domain::CoinInfo> v) { coinInfo_ = std::move(v); }
  void setLooseStreak(std::shared_ptr<Streak> v) { looseStreak_ = std::move(v); }
  void setWinStreak(std::shared_ptr<Streak> v) { winStreak_ = std::move(v); }
  void setAvgWinStreak(double v) { avgWinStreak_ = v; }
  void setAvgLossStreak(double v) { avgLossStreak_ = v; }
  void setCharts(std::optional<std::vector<domain::chart::Chart>> v) { charts_ = std::move(v); }
  void setMainBarSeries(series::SeriesPtr v) { mainBarSeries_ = std::move(v); }

 private:
  double profit_ = 0;
  double fee_ = 0;
  int32_t numLoss_ = 0;
  int32_t numWin_ = 0;
  double maximumWinTrade_ = 0;
  double maximumLossTrade_ = 0;
  std::shared_ptr<Drawdown> drawDownVal_;
  std::shared_ptr<Drawdown> drawdownPer_;
  std::shared_ptr<RunUp> runUpVal_;
  std::shared_ptr<RunUp> runUpPer_;
  double grossProfit_ = 0;
  double grossLoss_ = 0;
  double avgHoldingHours_ = 0;
  double avgHoldingWinningHours_ = 0;
  double avgHoldingLosingHours_ = 0;
  double stdProfit_ = 0;
  double stdLoss_ = 0;
  std::vector<trader::TradePtr> trades_;
  std::shared_ptr<const domain::CoinInfo> coinInfo_;
  std::shared_ptr<Streak> looseStreak_;
  std::shared_ptr<Streak> winStreak_;
  double avgWinStreak_ = 0;
  double avgLossStreak_ = 0;
  std::optional<std::vector<domain::chart::Chart>> charts_;
  series::SeriesPtr mainBarSeries_;
};

}  // namespace wren::quarry::core::result
