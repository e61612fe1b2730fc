/*
 * Uses a coin's stored precision or counts the decimals in the price's plain text.
 */
#include "core/data/price_precision_detector.h"

#include "util/number_text.h"

namespace wren::quarry::core::data {

int32_t PricePrecisionDetector::getPricePrecision(const domain::CoinInfo& coin, double price) {
  if (coin.getPricePrecision() != domain::CoinInfo::kNoPrecision) return coin.getPricePrecision();
  return getPricePrecision(price);
}

int32_t PricePrecisionDetector::getPricePrecision(double price) {
  const std::string text = util::doubleToPlainText(price);
  const size_t point = text.find('.');
  if (point == std::string::npos) return 0;
  // For "0.00001" the size is 7 and the point is at index 1, giving 7 - 1 - 1 = 5.
  return static_cast<int32_t>(text.size() - point - 1);
}

}  // namespace wren::quarry::core::data
