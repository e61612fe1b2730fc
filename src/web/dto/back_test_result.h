// The complete outcome of one back-test run (one parameter combination): its
// statistics, every booked trade as a trade point, the daily balance, the
// longest streaks, the largest drawdowns and run-ups, and the strategy's
// charts. Built by `from` on the run's pool thread; the report owns copies of
// everything and keeps no reference to the run. Not synchronised.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result/exit_trade_data.h"
#include "core/series/bar_series.h"
#include "core/trader/trade.h"
#include "domain/coin_info.h"
#include "web/dto/back_test_request.h"
#include "web/dto/report_records.h"
#include "web/json/json.h"

namespace wren::quarry::web::dto {

class BackTestResult {
 public:
  // An empty report: numbers 0, the drawdown, run-up and streak records and
  // the candles absent, the other lists empty, chartHash "".
  BackTestResult() = default;

  // The report of a finished run. Reads only the request's initial balance.
  // Throws std::invalid_argument when the main bar series is absent or empty.
  static BackTestResult from(const core::result::ExitTradeData& statistics, const BackTestRequest& request);

  // One trade as a point: the price as price text, pnl, fee and amount
  // rounded to the same decimals, the trade's notes as "k=v,k=v".
  static TradePointDto fromTrade(const domain::CoinInfo& coin, const core::trader::Trade& trade);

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
  const std::optional<DrawdownDto>& getDrawDownVal() const { return drawDownVal_; }
  void setDrawDownVal(std::optional<DrawdownDto> v) { drawDownVal_ = std::move(v); }
  const std::optional<DrawdownDto>& getDrawdownPer() const { return drawdownPer_; }
  void setDrawdownPer(std::optional<DrawdownDto> v) { drawdownPer_ = std::move(v); }
  const std::optional<RunUpDto>& getRunUpVal() const { return runUpVal_; }
  void setRunUpVal(std::optional<RunUpDto> v) { runUpVal_ = std::move(v); }
  const std::optional<RunUpDto>& getRunUpPer() const { return runUpPer_; }
  void setRunUpPer(std::optional<RunUpDto> v) { runUpPer_ = std::move(v); }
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
  const std::optional<StreakDto>& getLossStreak() const { return lossStreak_; }
  void setLossStreak(std::optional<StreakDto> v) { lossStreak_ = std::move(v); }
  const std::optional<StreakDto>& getWinStreak() const { return winStreak_; }
  void setWinStreak(std::optional<StreakDto> v) { winStreak_ = std::move(v); }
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
  const std::optional<std::vector<CandleDto>>& getCandleDtos() const { return candleDtos_; }
  void setCandleDtos(std::optional<std::vector<CandleDto>> v) { candleDtos_ = std::move(v); }
  const std::vector<ChartDto>& getChartDtos() const { return chartDtos_; }
  void setChartDtos(std::vector<ChartDto> v) { chartDtos_ = std::move(v); }
  const std::vector<TradePointDto>& getTradePointDtos() const { return tradePointDtos_; }
  void setTradePointDtos(std::vector<TradePointDto> v) { tradePointDtos_ = std::move(v); }
  const std::vector<BalanceDto>& getBalanceDtos() const { return balanceDtos_; }
  void setBalanceDtos(std::vector<BalanceDto> v) { balanceDtos_ = std::move(v); }
  const std::optional<std::string>& getChartHash() const { return chartHash_; }
  void setChartHash(std::optional<std::string> v) { chartHash_ = std::move(v); }
  std::optional<std::vector<CandleDto>>& mutableCandleDtos() { return candleDtos_; }
  std::vector<ChartDto>& mutableChartDtos() { return chartDtos_; }

 private:
  friend const json::Codec<BackTestResult>& jsonCodec(const BackTestResult*);

  // The price text: p decimals (the coin's price precision, or for -1 the
  // decimals of the value's own shortest text), rounded half up.
  static std::string formatPrice(const domain::CoinInfo& coin, double value);
  // The price text read back as a number.
  static double parseFormattedValue(const domain::CoinInfo& coin, double value);
  // One running balance per UTC day from the first bar's day while before
  // the last bar's begin.
  static std::vector<BalanceDto> buildBalanceOvertime(const core::series::BarSeries& mainSeries,
                                                      const std::vector<TradePointDto>& points, double initBalance);

  double profit_ = 0;
  double fee_ = 0;
  double pnl_ = 0;
  int32_t numLoss_ = 0;
  int32_t numWin_ = 0;
  int32_t totalTrade_ = 0;
  int32_t winLossTradeRatio_ = 0;
  double maximumWinTrade_ = 0;
  double maximumLossTrade_ = 0;
  std::optional<DrawdownDto> drawDownVal_;
  std::optional<DrawdownDto> drawdownPer_;
  std::optional<RunUpDto> runUpVal_;
  std::optional<RunUpDto> runUpPer_;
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
  std::optional<StreakDto> lossStreak_;
  std::optional<StreakDto> winStreak_;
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
  std::optional<std::vector<CandleDto>> candleDtos_;
  std::vector<ChartDto> chartDtos_;
  std::vector<TradePointDto> tradePointDtos_;
  std::vector<BalanceDto> balanceDtos_;
  std::optional<std::string> chartHash_{std::string()};
};

const json::Codec<BackTestResult>& jsonCodec(const BackTestResult*);

}  // namespace wren::quarry::web::dto
