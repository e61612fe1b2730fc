// Candles as the strategy service sends them to an online run: a flat
// history series and one streamed candle.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/series/bar_series.h"
#include "grpc/service/candle_messages.h"
#include "support/bar_factory.h"

namespace wren::quarry::test_support {

// `count` candles of `periodMinutes` from kBaseMillis, each open 100, high
// 101, low 99, close 100.
inline grpc::service::generated::Candles flatCandles(int64_t periodMinutes, int count) {
  std::vector<core::series::Bar> bars;
  for (int k = 0; k < count; ++k) {
    bars.push_back(
        makeBar(kBaseMillis + k * periodMinutes * kMinuteMillis, util::minutes(periodMinutes), 100, 101, 99, 100));
  }
  return grpc::service::toCandles(core::series::BarSeries(std::move(bars)));
}

// A streamed five-minute BTCUSDT candle ending at `endTime`: open 100, high
// 101, low 99, volume 3.
inline grpc::service::generated::Candle streamedCandle(int64_t endTime, double close) {
  grpc::service::generated::Candle c;
  c.set_symbol("BTCUSDT");
  c.set_duration(5);
  c.set_endtime(endTime);
  c.set_starttime(endTime - 5 * kMinuteMillis);
  c.set_open(100);
  c.set_high(101);
  c.set_low(99);
  c.set_close(close);
  c.set_volume(3);
  return c;
}

}  // namespace wren::quarry::test_support
