// Every plain number of dto::RunStatistics with its JSON key and accessors,
// in the order both the report and the run summary write them, for tests
// that check each key against its own member. A record's own numbers go
// between the runs where the record writes them.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "web/dto/run_statistics.h"

namespace wren::quarry::test_support {

template <class R>
struct StatisticsNumber {
  const char* key;
  std::function<void(R&, double)> set;
  std::function<double(const R&)> get;
};

// The runs: profit .. maximumLossTrade, grossProfit .. avgWinStreak, then
// avgHoldingHours .. expectancy.
inline constexpr size_t kTradeNumbers = 9;
inline constexpr size_t kProfitNumbers = 12;

template <class R>
std::vector<StatisticsNumber<R>> statisticsNumbers() {
#define QUARRY_NUMBER(key, Name)                                                                    \
  StatisticsNumber<R> {                                                                             \
    key, [](R& r, double v) { r.set##Name(v); }, [](const R& r) -> double { return r.get##Name(); } \
  }
  return {
      QUARRY_NUMBER("profit", Profit),
      QUARRY_NUMBER("fee", Fee),
      QUARRY_NUMBER("pnl", Pnl),
      QUARRY_NUMBER("numLoss", NumLoss),
      QUARRY_NUMBER("numWin", NumWin),
      QUARRY_NUMBER("totalTrade", TotalTrade),
      QUARRY_NUMBER("winLossTradeRatio", WinLossTradeRatio),
      QUARRY_NUMBER("maximumWinTrade", MaximumWinTrade),
      QUARRY_NUMBER("maximumLossTrade", MaximumLossTrade),
      QUARRY_NUMBER("grossProfit", GrossProfit),
      QUARRY_NUMBER("grossLoss", GrossLoss),
      QUARRY_NUMBER("netProfit", NetProfit),
      QUARRY_NUMBER("avgProfit", AvgProfit),
      QUARRY_NUMBER("avgLoss", AvgLoss),
      QUARRY_NUMBER("profitFactor", ProfitFactor),
      QUARRY_NUMBER("payoffRatio", PayoffRatio),
      QUARRY_NUMBER("expectedPayoff", ExpectedPayoff),
      QUARRY_NUMBER("maxLossStreak", MaxLossStreak),
      QUARRY_NUMBER("avgLossStreak", AvgLossStreak),
      QUARRY_NUMBER("maxWinStreak", MaxWinStreak),
      QUARRY_NUMBER("avgWinStreak", AvgWinStreak),
      QUARRY_NUMBER("avgHoldingHours", AvgHoldingHours),
      QUARRY_NUMBER("avgHoldingWinningHours", AvgHoldingWinningHours),
      QUARRY_NUMBER("avgHoldingLosingHours", AvgHoldingLosingHours),
      QUARRY_NUMBER("winRate", WinRate),
      QUARRY_NUMBER("lossRate", LossRate),
      QUARRY_NUMBER("stdProfit", StdProfit),
      QUARRY_NUMBER("stdLoss", StdLoss),
      QUARRY_NUMBER("avgProfitability", AvgProfitability),
      QUARRY_NUMBER("profitToDrawdownRatio", ProfitToDrawdownRatio),
      QUARRY_NUMBER("expectancy", Expectancy),
  };
#undef QUARRY_NUMBER
}

}  // namespace wren::quarry::test_support
