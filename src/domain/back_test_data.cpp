/*
 * Turns a received candle history into a bar series, one candle at a time; a candle that toBar
 * refuses ends the whole conversion by exception.
 */
#include "domain/back_test_data.h"

#include <vector>

#include "grpc/service/candle_messages.h"

namespace wren::quarry::domain {

core::series::BarSeries BackTestData::fromCandles(const grpc::service::generated::Candles& candles) {
  std::vector<core::series::Bar> bars;
  bars.reserve(static_cast<size_t>(candles.candles_size()));
  for (const auto& candle : candles.candles()) bars.push_back(grpc::service::toBar(candle));
  return core::series::BarSeries(std::move(bars));
}

}  // namespace wren::quarry::domain
