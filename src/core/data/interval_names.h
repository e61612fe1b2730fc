// The sixteen interval names and their durations, both ways. Any other name
// reads as five minutes, any other duration writes as "5m". Stateless.
// The market-data source offers them as ExchangeExtractor::fromString and
// BinanceExtractor::toString.
#pragma once

#include <string>
#include <string_view>

#include "util/time.h"

namespace wren::quarry::core::data {

// Exact match, letter case and all; no trimming.
util::Duration intervalFromName(std::string_view name);
// By the duration's whole minutes (cut toward zero).
std::string intervalToName(util::Duration interval);

}  // namespace wren::quarry::core::data
