// The plain numbers of a back-test run's statistics, each declared once:
// everything that names a statistic (RunStatistics' members and accessors,
// the JSON keys of the report and of the run summary, the run list's sort,
// the report's copy from the trader's figures, the CSV export's columns) is
// expanded from these lists. Header only, without includes, so that code
// that only needs the keys stays light.
//
// Each entry is X(Name, key, type, source, column):
//   Name    the accessors' part: getName() and setName(v);
//   key     the JSON key, the sort member's name, and the member key_;
//   type    double or int32_t (whole numbers are exported without a point);
//   source  how the report gets it from core::result::ExitTradeData:
//           trader (its getName()) or streak (the count of its longest
//           streak record, set where the record is copied);
//   column  the CSV export's header, or nullptr when the export leaves it out.
//
// The statistics come in three runs because the stored records put their
// own fields (drawdowns, run-ups, streaks) between them; the order within
// and of the runs is the order of every JSON text and export line.
#pragma once

// profit .. maximumLossTrade. Three export headers name other keys: "pnl"
// is the profit, "total" the pnl.
#define QUARRY_RUN_TRADE_STATISTICS(X)                              \
  X(Profit, profit, double, trader, "pnl")                          \
  X(Fee, fee, double, trader, "fee")                                \
  X(Pnl, pnl, double, trader, "total")                              \
  X(NumLoss, numLoss, int32_t, trader, "numLoose")                  \
  X(NumWin, numWin, int32_t, trader, "numWin")                      \
  X(TotalTrade, totalTrade, int32_t, trader, nullptr)               \
  X(WinLossTradeRatio, winLossTradeRatio, int32_t, trader, nullptr) \
  X(MaximumWinTrade, maximumWinTrade, double, trader, nullptr)      \
  X(MaximumLossTrade, maximumLossTrade, double, trader, nullptr)

// grossProfit .. avgWinStreak
#define QUARRY_RUN_PROFIT_STATISTICS(X)                               \
  X(GrossProfit, grossProfit, double, trader, "grossProfit")          \
  X(GrossLoss, grossLoss, double, trader, "grossLoss")                \
  X(NetProfit, netProfit, double, trader, "netProfit")                \
  X(AvgProfit, avgProfit, double, trader, "avgProfit")                \
  X(AvgLoss, avgLoss, double, trader, "avgLoss")                      \
  X(ProfitFactor, profitFactor, double, trader, "profitFactor")       \
  X(PayoffRatio, payoffRatio, double, trader, "payoffRatio")          \
  X(ExpectedPayoff, expectedPayoff, double, trader, "expectedPayoff") \
  X(MaxLossStreak, maxLossStreak, int32_t, streak, "maxLossStreak")   \
  X(AvgLossStreak, avgLossStreak, double, trader, "avgLossStreak")    \
  X(MaxWinStreak, maxWinStreak, int32_t, streak, "maxWinStreak")      \
  X(AvgWinStreak, avgWinStreak, double, trader, "avgWinStreak")

// avgHoldingHours .. expectancy
#define QUARRY_RUN_RATE_STATISTICS(X)                                                         \
  X(AvgHoldingHours, avgHoldingHours, double, trader, "avgHoldingHours")                      \
  X(AvgHoldingWinningHours, avgHoldingWinningHours, double, trader, "avgHoldingWinningHours") \
  X(AvgHoldingLosingHours, avgHoldingLosingHours, double, trader, "avgHoldingLosingHours")    \
  X(WinRate, winRate, double, trader, "winRate")                                              \
  X(LossRate, lossRate, double, trader, "lossRate")                                           \
  X(StdProfit, stdProfit, double, trader, "stdProfit")                                        \
  X(StdLoss, stdLoss, double, trader, "stdLoss")                                              \
  X(AvgProfitability, avgProfitability, double, trader, "avgProfitability")                   \
  X(ProfitToDrawdownRatio, profitToDrawdownRatio, double, trader, "profitToDrawdownRatio")    \
  X(Expectancy, expectancy, double, trader, "expectancy")

// Every statistic, the three runs in order.
#define QUARRY_RUN_STATISTICS(X)  \
  QUARRY_RUN_TRADE_STATISTICS(X)  \
  QUARRY_RUN_PROFIT_STATISTICS(X) \
  QUARRY_RUN_RATE_STATISTICS(X)
