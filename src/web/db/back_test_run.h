// The summary of one finished parameter combination of a back-test: its
// statistics and where its result piece lies in the result file. One line of
// the run-summary file. A plain record, made and appended by one run thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "web/json/json.h"

namespace wren::quarry::web::db {

class BackTestRun {
 public:
  BackTestRun() = default;

  // The stored id, or for a record without one the ident, "_" and the
  // config's pairs "name=value" joined by "_" in the config's order.
  std::string getId() const;
  const std::optional<std::string>& getStoredId() const { return id_; }
  const std::optional<std::string>& getIdent() const { return ident_; }
  const std::optional<json::TextMap>& getConfig() const { return config_; }
  bool isDone() const { return isDone_; }
  // Never set: always "".
  const std::optional<std::string>& getPath() const { return Path_; }
  int64_t getPosition() const { return position_; }
  int64_t getLen() const { return len_; }

  void setId(std::optional<std::string> v) { id_ = std::move(v); }
  void setIdent(std::optional<std::string> v) { ident_ = std::move(v); }
  void setConfig(std::optional<json::TextMap> v) { config_ = std::move(v); }
  void setDone(bool v) { isDone_ = v; }
  void setPosition(int64_t v) { position_ = v; }
  void setLen(int64_t v) { len_ = v; }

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
  int32_t getWinStreak() const { return winStreak_; }
  void setWinStreak(int32_t v) { winStreak_ = v; }
  int32_t getLossStreak() const { return lossStreak_; }
  void setLossStreak(int32_t v) { lossStreak_ = v; }
  double getDrawDownVal() const { return drawDownVal_; }
  void setDrawDownVal(double v) { drawDownVal_ = v; }
  double getDrawDownPer() const { return drawDownPer_; }
  void setDrawDownPer(double v) { drawDownPer_ = v; }
  double getRunUpVal() const { return runUpVal_; }
  void setRunUpVal(double v) { runUpVal_ = v; }
  double getRunUpPer() const { return runUpPer_; }
  void setRunUpPer(double v) { runUpPer_ = v; }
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

 private:
  friend const json::Codec<BackTestRun>& jsonCodec(const BackTestRun*);
  friend class BackTestRunSort;

  std::optional<std::string> id_;
  std::optional<std::string> ident_;
  std::optional<json::TextMap> config_;
  bool isDone_ = false;                               // key "done"
  std::optional<std::string> Path_{std::string()};    // key "path"
  int64_t position_ = 0;
  int64_t len_ = 0;
  double profit_ = 0;
  double fee_ = 0;
  double pnl_ = 0;
  int32_t numLoss_ = 0;
  int32_t numWin_ = 0;
  int32_t totalTrade_ = 0;
  int32_t winLossTradeRatio_ = 0;
  double maximumWinTrade_ = 0;
  double maximumLossTrade_ = 0;
  int32_t winStreak_ = 0;
  int32_t lossStreak_ = 0;
  double drawDownVal_ = 0;
  double drawDownPer_ = 0;
  double runUpVal_ = 0;
  double runUpPer_ = 0;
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
};

// Keys as the members, but "done" for isDone and "path" for Path.
const json::Codec<BackTestRun>& jsonCodec(const BackTestRun*);

}  // namespace wren::quarry::web::db
