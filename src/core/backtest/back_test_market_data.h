// Where back-test preparation gets its market data: the exchange's coin list
// and one-minute candles, and the user's CSV files. The default source is the
// real exchange extractor and CSV reader; tests put a counting fake in place.
// Implementations are safe to call from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/data/exchange_extractor.h"
#include "core/series/bar.h"
#include "util/file_store.h"

namespace wren::quarry::core::backtest {

class BackTestMarketData {
 public:
  virtual ~BackTestMarketData() = default;
  virtual data::CoinList getCoins() = 0;
  // The extractor's own cached list: callers copy it before building on it.
  virtual data::BarList getCandles(const std::string& symbol, const std::string& startDate, const std::string& endDate,
                                   util::Duration interval) = 0;
  virtual std::vector<series::Bar> readBarsFromCSV(const std::string& path) = 0;
};

// The exchange extractor (a new one per call, as its state is process-wide)
// keeping its day files in `dataFiles`, and the CSV reader.
std::shared_ptr<BackTestMarketData> makeDefaultMarketData(util::FileStore dataFiles);

}  // namespace wren::quarry::core::backtest
