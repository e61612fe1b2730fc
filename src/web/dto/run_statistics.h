// The plain numbers of one back-test run's trades, shared by its report
// (dto::BackTestResult) and its stored summary (db::BackTestRun). Their
// drawdowns, run-ups and longest streaks differ (records in the report,
// single numbers in the summary) and stay with each. A plain value,
// not synchronised.
#pragma once

#include <cstdint>
#include <vector>

#include "web/json/codec.h"

namespace wren::quarry::web::dto {

class RunStatistics {
 public:
  // The statistics part of a record, to copy into another record.
  const RunStatistics& getStatistics() const { return *this; }
  void setStatistics(const RunStatistics& v) { *this = v; }

  double getProfit() const { return profit_; }
  void setProfit(double v) { profit_ = v; }
  double getFee() const { return fee_; }
  void setFee(double v) { fee_ = v; }
  double getPnl() const { return pnl_; }
  void setPnl(double v) { pnl_ = v; }
  int32_t getNumLoss() const { return numLoss_; }
  void setNumLoss(int32_t v) { numLoss_ = v; }
  int32_t getNumWin() const { return numWin_; }
  void setNumWin(int32_t v) { numWin_ = v; }
  int32_t getTotalTrade() const { return totalTrade_; }
  void setTotalTrade(int32_t v) { totalTrade_ = v; }
  int32_t getWinLossTradeRatio() const { return winLossTradeRatio_; }
  void setWinLossTradeRatio(int32_t v) { winLossTradeRatio_ = v; }
  double getMaximumWinTrade() const { return maximumWinTrade_; }
  void setMaximumWinTrade(double v) { maximumWinTrade_ = v; }
  double getMaximumLossTrade() const { return maximumLossTrade_; }
  void setMaximumLossTrade(double v) { maximumLossTrade_ = v; }
  double getGrossProfit() const { return grossProfit_; }
  void setGrossProfit(double v) { grossProfit_ = v; }
  double getGrossLoss() const { return grossLoss_; }
  void setGrossLoss(double v) { grossLoss_ = v; }
  double getNetProfit() const { return netProfit_; }
  void setNetProfit(double v) { netProfit_ = v; }
  double getAvgProfit() const { return avgProfit_; }
  void setAvgProfit(double v) { avgProfit_ = v; }
  double getAvgLoss() const { return avgLoss_; }
  void setAvgLoss(double v) { avgLoss_ = v; }
  double getProfitFactor() const { return profitFactor_; }
  void setProfitFactor(double v) { profitFactor_ = v; }
  double getPayoffRatio() const { return payoffRatio_; }
  void setPayoffRatio(double v) { payoffRatio_ = v; }
  double getExpectedPayoff() const { return expectedPayoff_; }
  void setExpectedPayoff(double v) { expectedPayoff_ = v; }
  int32_t getMaxLossStreak() const { return maxLossStreak_; }
  void setMaxLossStreak(int32_t v) { maxLossStreak_ = v; }
  double getAvgLossStreak() const { return avgLossStreak_; }
  void setAvgLossStreak(double v) { avgLossStreak_ = v; }
  int32_t getMaxWinStreak() const { return maxWinStreak_; }
  void setMaxWinStreak(int32_t v) { maxWinStreak_ = v; }
  double getAvgWinStreak() const { return avgWinStreak_; }
  void setAvgWinStreak(double v) { avgWinStreak_ = v; }
  double getAvgHoldingHours() const { return avgHoldingHours_; }
  void setAvgHoldingHours(double v) { avgHoldingHours_ = v; }
  double getAvgHoldingWinningHours() const { return avgHoldingWinningHours_; }
  void setAvgHoldingWinningHours(double v) { avgHoldingWinningHours_ = v; }
  double getAvgHoldingLosingHours() const { return avgHoldingLosingHours_; }
  void setAvgHoldingLosingHours(double v) { avgHoldingLosingHours_ = v; }
  double getWinRate() const { return winRate_; }
  void setWinRate(double v) { winRate_ = v; }
  double getLossRate() const { return lossRate_; }
  void setLossRate(double v) { lossRate_ = v; }
  double getStdProfit() const { return stdProfit_; }
  void setStdProfit(double v) { stdProfit_ = v; }
  double getStdLoss() const { return stdLoss_; }
  void setStdLoss(double v) { stdLoss_ = v; }
  double getAvgProfitability() const { return avgProfitability_; }
  void setAvgProfitability(double v) { avgProfitability_ = v; }
  double getProfitToDrawdownRatio() const { return profitToDrawdownRatio_; }
  void setProfitToDrawdownRatio(double v) { profitToDrawdownRatio_ = v; }
  double getExpectancy() const { return expectancy_; }
  void setExpectancy(double v) { expectancy_ = v; }

 protected:
  // Reached by the records' own code (their JSON fields, the summary's sort).
  double profit_ = 0;
  double fee_ = 0;
  double pnl_ = 0;
  int32_t numLoss_ = 0;
  int32_t numWin_ = 0;
  int32_t totalTrade_ = 0;
  int32_t winLossTradeRatio_ = 0;
  double maximumWinTrade_ = 0;
  double maximumLossTrade_ = 0;
  double grossProfit_ = 0;
  double grossLoss_ = 0;
  double netProfit_ = 0;
  double avgProfit_ = 0;
  double avgLoss_ = 0;
  double profitFactor_ = 0;
  double payoffRatio_ = 0;
  double expectedPayoff_ = 0;
  int32_t maxLossStreak_ = 0;
  double avgLossStreak_ = 0;
  int32_t maxWinStreak_ = 0;
  double avgWinStreak_ = 0;
  double avgHoldingHours_ = 0;
  double avgHoldingWinningHours_ = 0;
  double avgHoldingLosingHours_ = 0;
  double winRate_ = 0;
  double lossRate_ = 0;
  double stdProfit_ = 0;
  double stdLoss_ = 0;
  double avgProfitability_ = 0;
  double profitToDrawdownRatio_ = 0;
  double expectancy_ = 0;

 private:
  template <class R>
  friend struct RunStatisticsFields;
};

// The statistics' JSON keys for a record R derived from RunStatistics, as
// JSON numbers. In three runs, so that each record keeps its own keys where
// its stored form has always had them.
template <class R>
struct RunStatisticsFields {
  using Field = typename json::Codec<R>::Field;
  using F = json::Fields<R>;
  using S = RunStatistics;
  static constexpr json::Numbers kStrict = json::Numbers::kStrict;

  // profit .. maximumLossTrade
  static std::vector<Field> trades() {
    return {
        F::of("profit", &S::profit_, kStrict),
        F::of("fee", &S::fee_, kStrict),
        F::of("pnl", &S::pnl_, kStrict),
        F::of("numLoss", &S::numLoss_, kStrict),
        F::of("numWin", &S::numWin_, kStrict),
        F::of("totalTrade", &S::totalTrade_, kStrict),
        F::of("winLossTradeRatio", &S::winLossTradeRatio_, kStrict),
        F::of("maximumWinTrade", &S::maximumWinTrade_, kStrict),
        F::of("maximumLossTrade", &S::maximumLossTrade_, kStrict),
    };
  }
  // grossProfit .. avgWinStreak
  static std::vector<Field> profits() {
    return {
        F::of("grossProfit", &S::grossProfit_, kStrict),
        F::of("grossLoss", &S::grossLoss_, kStrict),
        F::of("netProfit", &S::netProfit_, kStrict),
        F::of("avgProfit", &S::avgProfit_, kStrict),
        F::of("avgLoss", &S::avgLoss_, kStrict),
        F::of("profitFactor", &S::profitFactor_, kStrict),
        F::of("payoffRatio", &S::payoffRatio_, kStrict),
        F::of("expectedPayoff", &S::expectedPayoff_, kStrict),
        F::of("maxLossStreak", &S::maxLossStreak_, kStrict),
        F::of("avgLossStreak", &S::avgLossStreak_, kStrict),
        F::of("maxWinStreak", &S::maxWinStreak_, kStrict),
        F::of("avgWinStreak", &S::avgWinStreak_, kStrict),
    };
  }
  // avgHoldingHours .. expectancy
  static std::vector<Field> rates() {
    return {
        F::of("avgHoldingHours", &S::avgHoldingHours_, kStrict),
        F::of("avgHoldingWinningHours", &S::avgHoldingWinningHours_, kStrict),
        F::of("avgHoldingLosingHours", &S::avgHoldingLosingHours_, kStrict),
        F::of("winRate", &S::winRate_, kStrict),
        F::of("lossRate", &S::lossRate_, kStrict),
        F::of("stdProfit", &S::stdProfit_, kStrict),
        F::of("stdLoss", &S::stdLoss_, kStrict),
        F::of("avgProfitability", &S::avgProfitability_, kStrict),
        F::of("profitToDrawdownRatio", &S::profitToDrawdownRatio_, kStrict),
        F::of("expectancy", &S::expectancy_, kStrict),
    };
  }
};

}  // namespace wren::quarry::web::dto
