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
#include "web/dto/run_statistics.h"
#include "web/json/codec.h"

namespace wren::quarry::web::dto {

class BackTestResult : public RunStatistics {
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

  // The records of the largest drawdowns, run-ups and longest streaks; the
  // plain numbers are RunStatistics'.
  const std::optional<DrawdownDto>& getDrawDownVal() const { return drawDownVal_; }
  void setDrawDownVal(std::optional<DrawdownDto> v) { drawDownVal_ = std::move(v); }
  const std::optional<DrawdownDto>& getDrawdownPer() const { return drawdownPer_; }
  void setDrawdownPer(std::optional<DrawdownDto> v) { drawdownPer_ = std::move(v); }
  const std::optional<RunUpDto>& getRunUpVal() const { return runUpVal_; }
  void setRunUpVal(std::optional<RunUpDto> v) { runUpVal_ = std::move(v); }
  const std::optional<RunUpDto>& getRunUpPer() const { return runUpPer_; }
  void setRunUpPer(std::optional<RunUpDto> v) { runUpPer_ = std::move(v); }
  const std::optional<StreakDto>& getLossStreak() const { return lossStreak_; }
  void setLossStreak(std::optional<StreakDto> v) { lossStreak_ = std::move(v); }
  const std::optional<StreakDto>& getWinStreak() const { return winStreak_; }
  void setWinStreak(std::optional<StreakDto> v) { winStreak_ = std::move(v); }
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

  std::optional<DrawdownDto> drawDownVal_;
  std::optional<DrawdownDto> drawdownPer_;
  std::optional<RunUpDto> runUpVal_;
  std::optional<RunUpDto> runUpPer_;
  std::optional<StreakDto> lossStreak_;
  std::optional<StreakDto> winStreak_;
  std::optional<std::vector<CandleDto>> candleDtos_;
  std::vector<ChartDto> chartDtos_;
  std::vector<TradePointDto> tradePointDtos_;
  std::vector<BalanceDto> balanceDtos_;
  std::optional<std::string> chartHash_{std::string()};
};

const json::Codec<BackTestResult>& jsonCodec(const BackTestResult*);

}  // namespace wren::quarry::web::dto
