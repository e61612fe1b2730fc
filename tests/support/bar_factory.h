// Small hand-made bars and trades for tests of the run loop and the ledger.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/series/bar.h"
#include "core/trader/trade.h"
#include "support/bar_fixtures.h"
#include "util/time.h"

namespace wren::quarry::test_support {

// 2024-01-01 10:00 UTC.
inline constexpr int64_t kBaseMillis = 1'704'103'200'000;
inline constexpr int64_t kHourMillis = 3'600'000;
inline constexpr int64_t kMinuteMillis = 60'000;

// A one-hour bar beginning `hours` after kBaseMillis.
inline core::series::Bar hourBar(int64_t hours, double high, double low, double close) {
  return makeBar(kBaseMillis + hours * kHourMillis, util::minutes(60), close, high, low, close);
}

// A trade of the given status on a one-minute bar that begins at `timeMillis`.
inline core::trader::TradePtr tradeAt(int64_t timeMillis, std::string_view status, double pnl = 0, double fee = 0) {
  return core::trader::Trade::TradeBuilder::createTrade()
      .withType(core::trader::Trade::SELL)
      .withStatus(status)
      .withPnl(pnl)
      .withFee(fee)
      .withTradeBar(makeBar(timeMillis, util::minutes(1), 100, 100, 100, 100))
      .build();
}

}  // namespace wren::quarry::test_support
