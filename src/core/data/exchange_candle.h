// One candle as the exchange describes it: the record of the day files, of
// the archive's CSV rows and of the REST answers. Plain value type.
//
// Day files hold one JSON array of these records, each an object with the
// twelve members below in this order; decimals are JSON numbers (plain or
// with an exponent), "ignore" is null when absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/series/decimal.h"

namespace wren::quarry::core::data {

struct ExchangeCandle {
  int64_t openTime = 0;  // epoch ms
  series::Decimal open;
  series::Decimal high;
  series::Decimal low;
  series::Decimal close;
  series::Decimal volume;
  int64_t closeTime = 0;  // epoch ms
  series::Decimal quoteAssetVolume;
  int32_t numTrades = 0;
  series::Decimal takerBuyBaseAssetVolume;
  series::Decimal takerBuyQuoteAssetVolume;
  std::optional<series::Decimal> ignore;
};

// The day-file text of the candles: compact JSON, decimals written exactly.
std::string dayFileText(const std::vector<ExchangeCandle>& candles);

// Reads a day-file text; every number is taken exactly as written. Throws
// util::ParseError naming `source` (the file, when given) and what is wrong
// (not JSON, not an array of objects, an unknown or missing member, a value
// of the wrong kind).
std::vector<ExchangeCandle> parseDayFile(std::string_view text, std::string_view source = {});

}  // namespace wren::quarry::core::data
