// One UTC day of candles as the exchange serves them, and the check that a
// source's candles truly belong to that day. Plain value and a stateless
// function, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/data/exchange_candle.h"

namespace wren::quarry::core::data::binance {

struct Day {
  std::string text;     // "yyyy-MM-dd"
  int64_t startMillis;  // epoch ms of its 00:00 UTC
};

// Throws std::runtime_error "<source> is corrupt: ..." unless every candle
// opens within `day` and closes within its own period of `periodMillis`.
void requireCandlesOfDay(const std::vector<ExchangeCandle>& candles, const Day& day, int64_t periodMillis,
                         const std::string& source);

}  // namespace wren::quarry::core::data::binance
