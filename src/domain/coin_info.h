// One tradable symbol of the exchange. No equality of its own: the trade
// ledger keys its books by the very object, so one run shares one
// std::shared_ptr<const CoinInfo> among all its parts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wren::quarry::domain {

class CoinInfo {
 public:
  CoinInfo() = default;
  CoinInfo(std::string symbol, int32_t pricePrecision, int32_t quantityPrecision, int32_t tickSize)
      : symbol_(std::move(symbol)),
        pricePrecision_(pricePrecision),
        quantityPrecision_(quantityPrecision),
        tickSize_(tickSize) {}
  CoinInfo(std::string symbol, int64_t deliveryDate, int64_t onboardDate, int32_t pricePrecision,
           int32_t quantityPrecision, int32_t tickSize, std::vector<std::string> underlyingSubType)
      : symbol_(std::move(symbol)),
        deliveryDate_(deliveryDate),
        onboardDate_(onboardDate),
        pricePrecision_(pricePrecision),
        quantityPrecision_(quantityPrecision),
        tickSize_(tickSize),
        underlyingSubType_(std::move(underlyingSubType)) {}

  // No stored precision: the decimals of each price's own text are used.
  static constexpr int32_t kNoPrecision = -1;

  const std::string& getSymbol() const { return symbol_; }
  int64_t getDeliveryDate() const { return deliveryDate_; }
  int64_t getOnboardDate() const { return onboardDate_; }
  int32_t getPricePrecision() const { return pricePrecision_; }
  int32_t getQuantityPrecision() const { return quantityPrecision_; }
  int32_t getTickSize() const { return tickSize_; }
  // Absent for coins made from the four-value constructor.
  const std::optional<std::vector<std::string>>& getUnderlyingSubType() const { return underlyingSubType_; }

  void setSymbol(std::string v) { symbol_ = std::move(v); }
  void setDeliveryDate(int64_t v) { deliveryDate_ = v; }
  void setOnboardDate(int64_t v) { onboardDate_ = v; }
  void setPricePrecision(int32_t v) { pricePrecision_ = v; }
  void setQuantityPrecision(int32_t v) { quantityPrecision_ = v; }
  void setTickSize(int32_t v) { tickSize_ = v; }
  void setUnderlyingSubType(std::optional<std::vector<std::string>> v) { underlyingSubType_ = std::move(v); }

 private:
  std::string symbol_;
  int64_t deliveryDate_ = 0;
  int64_t onboardDate_ = 0;
  int32_t pricePrecision_ = 0;
  int32_t quantityPrecision_ = 0;
  int32_t tickSize_ = 0;
  std::optional<std::vector<std::string>> underlyingSubType_;
};

// How the parts of a run share their one coin.
using CoinInfoPtr = std::shared_ptr<const CoinInfo>;

}  // namespace wren::quarry::domain
