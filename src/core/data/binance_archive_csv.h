// The CSV of a day in the exchange's daily archive: one candle a row, eleven
// columns (open time, open, high, low, close, volume, close time, quote
// volume, trade count, taker buy base and quote volumes). Stateless, safe
// from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/exchange_candle.h"

namespace wren::quarry::core::data::binance {

inline constexpr size_t kArchiveColumns = 11;

// The candles of an archive CSV text read from `path` (named in errors).
// Older files have no header row: the first row is skipped only when its
// first cell is not a number. Numbers pass through a double, as the
// archive's own readers do. Throws util::ParseError naming the line, the
// column and the bad value, or a row with too few columns.
std::vector<ExchangeCandle> readArchiveCsv(std::string_view text, const std::string& path);

}  // namespace wren::quarry::core::data::binance
