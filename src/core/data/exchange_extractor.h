// A source of exchange market data: the tradable coins and the candles of a
// symbol over a range of days. Implementations are safe to call from any
// thread; the lists they hand out are shared and must not be changed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/interval_names.h"
#include "core/series/bar.h"
#include "domain/coin_info.h"
#include "util/time.h"

namespace wren::quarry::core::data {

using CoinList = std::shared_ptr<const std::vector<std::shared_ptr<const domain::CoinInfo>>>;
using BarList = std::shared_ptr<const std::vector<series::Bar>>;

class ExchangeExtractor {
 public:
  // The exchange identifier that selects the exchange download.
  static constexpr std::string_view BINANCE_FUTURE = "binance_future";

  virtual ~ExchangeExtractor() = default;

  // Every tradable symbol, in the exchange's order.
  virtual CoinList getCoins() = 0;
  // The bars of `symbol` from the start day (included) to the end day
  // (excluded), both "yyyy-MM-dd", ascending by time, one per candle of
  // `interval`.
  virtual BarList getCandles(const std::string& symbol, const std::string& startDate, const std::string& endDate,
                             util::Duration interval) = 0;

  // Interval name to duration; any unknown name reads as 5 minutes.
  static util::Duration fromString(std::string_view name) { return intervalFromName(name); }
};

}  // namespace wren::quarry::core::data
