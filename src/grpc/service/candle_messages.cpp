/*
 * Converts bars to protobuf candles for sending and received candles back to bars. Single candles
 * and whole series are filled by one shared routine, so both carry the same fields. The round trip
 * loses data: volume is not written, so a bar sent and read back has volume 0.
 */
#include "grpc/service/candle_messages.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/errors.h"
#include "util/time.h"

namespace wren::quarry::grpc::service {
namespace {

void fillCandle(const core::series::Bar& bar, generated::Candle* candle) {
  candle->set_starttime(util::toEpochMillis(bar.getBeginTime()));
  candle->set_endtime(util::toEpochMillis(bar.getEndTime()));
  candle->set_open(bar.openValue());
  candle->set_high(bar.highValue());
  candle->set_low(bar.lowValue());
  candle->set_close(bar.closeValue());
  candle->set_duration(util::wholeMinutes(bar.getTimePeriod()));
}

}  // namespace

generated::Candle toCandleFrom(const core::series::Bar& bar) {
  generated::Candle candle;
  fillCandle(bar, &candle);
  return candle;
}

generated::Candles toCandles(const core::series::BarSeries& series) {
  generated::Candles candles;
  const auto& bars = series.getBarData();
  candles.mutable_candles()->Reserve(static_cast<int>(bars.size()));
  // add_candles appends an empty candle and returns a pointer to it, so each one is filled in
  // place and nothing is copied.
  for (const auto& bar : bars) fillCandle(bar, candles.add_candles());
  return candles;
}

core::series::Bar toBar(const generated::Candle& candle) {
  // The service is the user's program: refuse periods whose milliseconds (or
  // the begin time derived from them) would not fit in 64 bits.
  constexpr int64_t kLongestPeriodMinutes = 10LL * 366 * 24 * 60;
  // The order of the tests matters: the first two bound the duration, so the product in the third
  // cannot overflow. The longest period is 5,270,400 minutes, or 316,224,000,000 ms. The third
  // test then keeps end minus period at or above INT64_MIN. A duration of 0 is accepted.
  if (candle.duration() < 0 || candle.duration() > kLongestPeriodMinutes ||
      candle.endtime() < INT64_MIN + candle.duration() * 60'000) {
    throw util::InvalidRequestError("Candle period out of range: " + std::to_string(candle.duration()) +
                                    " minutes ending at " + std::to_string(candle.endtime()));
  }
  return core::series::Bar::fromDoubles(util::minutes(candle.duration()), util::fromEpochMillis(candle.endtime()),
                                        candle.open(), candle.high(), candle.low(), candle.close(), candle.volume());
}

}  // namespace wren::quarry::grpc::service

namespace wren::quarry::domain {

// An empty history gives a series built from no bars.
core::series::BarSeries BackTestData::fromCandles(const grpc::service::generated::Candles& candles) {
  std::vector<core::series::Bar> bars;
  bars.reserve(static_cast<size_t>(candles.candles_size()));
  for (const auto& candle : candles.candles()) bars.push_back(grpc::service::toBar(candle));
  return core::series::BarSeries(std::move(bars));
}

}  // namespace wren::quarry::domain
