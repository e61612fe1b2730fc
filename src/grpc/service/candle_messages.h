// Bars to candles and back. Stateless and thread-safe.
#pragma once

#include "core/series/bar.h"
#include "core/series/bar_series.h"
#include "domain/back_test_data.h"
#include "grpc/service/coin_service.pb.h"

namespace wren::quarry::grpc::service {

// A bar as the back-test registration sends it: begin and end in epoch
// milliseconds, the four prices as their nearest doubles and the period in
// whole minutes (a remainder below a minute dropped). Volume, symbol and the
// close flag are never set.
generated::Candle toCandleFrom(const core::series::Bar& bar);

// Every bar of the series, in series order.
generated::Candles toCandles(const core::series::BarSeries& series);

// A received candle (history or stream) as a bar: `duration` minutes ending
// at `endTime`, the five doubles made decimals by their shortest text.
// `startTime`, `symbol` and `isCloseCandle` are not read.
core::series::Bar toBar(const generated::Candle& candle);

// domain::BackTestData::fromCandles, the received history as a series, is
// defined with these conversions.

}  // namespace wren::quarry::grpc::service
