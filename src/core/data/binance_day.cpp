#include "core/data/binance_day.h"

#include <stdexcept>

#include <fmt/format.h>

namespace wren::quarry::core::data::binance {

// Anything else is a corrupt source, and refusing it keeps a stray time
// (years away, or at the end of the 64-bit range) out of the bars.
void requireCandlesOfDay(const std::vector<ExchangeCandle>& candles, const Day& day, int64_t periodMillis,
                         const std::string& source) {
  constexpr int64_t kMillisPerDay = 86'400'000;
  const int64_t dayStart = day.startMillis;
  for (size_t i = 0; i < candles.size(); ++i) {
    const ExchangeCandle& c = candles[i];
    if (c.openTime < dayStart || c.openTime - dayStart >= kMillisPerDay) {
      throw std::runtime_error(
          fmt::format("{} is corrupt: candle {} opens at {} ms, outside the day {}", source, i, c.openTime, day.text));
    }
    if (c.closeTime < c.openTime || c.closeTime - c.openTime >= periodMillis) {
      throw std::runtime_error(
          fmt::format("{} is corrupt: candle {} opens at {} ms and closes at {} ms, outside its "
                      "period of {} ms",
                      source, i, c.openTime, c.closeTime, periodMillis));
    }
  }
}

}  // namespace wren::quarry::core::data::binance
