// Small bar makers for tests and benchmarks: bars from decimal texts placed by
// their begin time, and runs of contiguous flat bars to edit.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/series/bar.h"
#include "core/series/decimal.h"
#include "util/time.h"

namespace wren::quarry::test_support {

inline core::series::Bar makeBar(util::Duration period, int64_t beginMillis, std::string_view open,
                                 std::string_view high, std::string_view low, std::string_view close,
                                 std::string_view volume) {
  using core::series::Decimal;
  return core::series::Bar(period, util::fromEpochMillis(beginMillis) + period, Decimal::fromText(open),
                           Decimal::fromText(high), Decimal::fromText(low), Decimal::fromText(close),
                           Decimal::fromText(volume));
}

// `count` contiguous bars of `period` from `beginMillis`, each with open 10,
// high 11, low 9, close 10 and volume 1.
inline std::vector<core::series::Bar> flatBars(int64_t count, util::Duration period, int64_t beginMillis = 0) {
  std::vector<core::series::Bar> bars;
  bars.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    bars.push_back(makeBar(period, beginMillis + i * period.count(), "10", "11", "9", "10", "1"));
  }
  return bars;
}

}  // namespace wren::quarry::test_support
