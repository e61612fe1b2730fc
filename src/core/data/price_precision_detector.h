// How many decimals a price is shown with. Stateless; safe from any thread.
#pragma once

#include <cstdint>

#include "domain/coin_info.h"

namespace wren::quarry::core::data {

class PricePrecisionDetector {
 public:
  // The coin's stored precision unless it is -1; then the price decides.
  static int32_t getPricePrecision(const domain::CoinInfo& coin, double price);
  // Decimals of the price's shortest round-trip text in plain notation, with
  // at least one digit after the point (43000.0 gives 1, 0.00001 gives 5);
  // 0 for NaN and infinities.
  static int32_t getPricePrecision(double price);
};

}  // namespace wren::quarry::core::data
