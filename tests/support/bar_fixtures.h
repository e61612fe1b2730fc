// Small bar makers for tests and benchmarks: bars placed by their begin time,
// from decimal texts or doubles, and runs of contiguous flat bars to edit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/series/bar.h"
#include "core/series/decimal.h"
#include "util/time.h"

namespace wren::quarry::test_support {

// A price or volume of a test bar: a decimal text ("12.00", kept exactly as
// written) or a double (by its shortest text).
struct BarValue {
  BarValue(double value) : decimal(core::series::Decimal::fromDouble(value)) {}          // NOLINT: implicit
  BarValue(int value) : BarValue(static_cast<double>(value)) {}                          // NOLINT: implicit
  BarValue(const char* text) : decimal(core::series::Decimal::fromText(text)) {}         // NOLINT: implicit
  BarValue(std::string_view text) : decimal(core::series::Decimal::fromText(text)) {}    // NOLINT: implicit
  BarValue(const std::string& text) : decimal(core::series::Decimal::fromText(text)) {}  // NOLINT: implicit
  core::series::Decimal decimal;
};

// The one bar maker of the tests: a bar of `period` that begins at
// `beginMillis` (so it ends at beginMillis + period).
inline core::series::Bar makeBar(int64_t beginMillis, util::Duration period, BarValue open, BarValue high, BarValue low,
                                 BarValue close, BarValue volume = 1.0) {
  return core::series::Bar(period, util::fromEpochMillis(beginMillis) + period, open.decimal, high.decimal, low.decimal,
                           close.decimal, volume.decimal);
}

// `count` contiguous bars of `period` from `beginMillis`, each with open 10,
// high 11, low 9, close 10 and volume 1.
inline std::vector<core::series::Bar> flatBars(int64_t count, util::Duration period, int64_t beginMillis = 0) {
  std::vector<core::series::Bar> bars;
  bars.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    bars.push_back(makeBar(beginMillis + i * period.count(), period, "10", "11", "9", "10", "1"));
  }
  return bars;
}

}  // namespace wren::quarry::test_support
