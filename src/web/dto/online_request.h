// What a user submits for an online run. A plain record; stored whole inside
// the online run's record. The run's start writes the three precision fields
// once (under the run's lock, see the online job); otherwise read only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/enums.h"
#include "util/text.h"
#include "web/json/codec.h"

namespace wren::quarry::web::dto {

using util::OptionalText;

class OnlineRequest {
 public:
  using OptionalTexts = std::optional<std::vector<std::string>>;

  OnlineRequest() = default;

  const OptionalText& getBotName() const { return botName_; }
  const OptionalText& getBotPath() const { return botPath_; }
  const std::optional<domain::BotOrderType>& getBotOrderType() const { return botOrderType_; }
  bool isEnableCloseMode() const { return enableCloseMode_; }
  // The four numbers a submission must give: each getter throws
  // util::InvalidRequestError naming the key while it is unset.
  int32_t getPreFetchBar() const;
  double getInitBalance() const;
  double getMakerFee() const;
  double getTakerFee() const;
  bool hasPreFetchBar() const { return preFetchBar_.has_value(); }
  bool hasInitBalance() const { return initBalance_.has_value(); }
  bool hasMakerFee() const { return makerFee_.has_value(); }
  bool hasTakerFee() const { return takerFee_.has_value(); }
  // Throws util::InvalidRequestError naming the first of the four that is
  // unset: such a request cannot be written (stored or answered).
  void requireNumbers() const;
  // One value per parameter, handed to the strategy unchanged.
  const std::optional<json::TextMap>& getIndicatorParam() const { return indicatorParam_; }
  const OptionalText& getCoin() const { return coin_; }
  const OptionalText& getMainInterval() const { return mainInterval_; }
  const OptionalText& getExchange() const { return exchange_; }
  const OptionalTexts& getOtherIntervals() const { return otherIntervals_; }
  const OptionalTexts& getBtcDomIntervals() const { return btcDomIntervals_; }
  int32_t getPricePrecision() const { return pricePrecision_; }
  int32_t getQuantityPrecision() const { return quantityPrecision_; }
  int32_t getTickSize() const { return tickSize_; }

  void setBotName(OptionalText v) { botName_ = std::move(v); }
  void setBotPath(OptionalText v) { botPath_ = std::move(v); }
  void setBotOrderType(std::optional<domain::BotOrderType> v) { botOrderType_ = v; }
  void setEnableCloseMode(bool v) { enableCloseMode_ = v; }
  void setPreFetchBar(std::optional<int32_t> v) { preFetchBar_ = v; }
  void setInitBalance(std::optional<double> v) { initBalance_ = v; }
  void setMakerFee(std::optional<double> v) { makerFee_ = v; }
  void setTakerFee(std::optional<double> v) { takerFee_ = v; }
  void setIndicatorParam(std::optional<json::TextMap> v) { indicatorParam_ = std::move(v); }
  void setCoin(OptionalText v) { coin_ = std::move(v); }
  void setMainInterval(OptionalText v) { mainInterval_ = std::move(v); }
  void setExchange(OptionalText v) { exchange_ = std::move(v); }
  void setOtherIntervals(OptionalTexts v) { otherIntervals_ = std::move(v); }
  void setBtcDomIntervals(OptionalTexts v) { btcDomIntervals_ = std::move(v); }
  void setPricePrecision(int32_t v) { pricePrecision_ = v; }
  void setQuantityPrecision(int32_t v) { quantityPrecision_ = v; }
  void setTickSize(int32_t v) { tickSize_ = v; }

 private:
  friend const json::Codec<OnlineRequest>& jsonCodec(const OnlineRequest*);

  OptionalText botName_;
  OptionalText botPath_;
  std::optional<domain::BotOrderType> botOrderType_ = domain::BotOrderType::MARKET;
  bool enableCloseMode_ = false;
  std::optional<int32_t> preFetchBar_;
  std::optional<double> initBalance_;
  std::optional<double> makerFee_;
  std::optional<double> takerFee_;
  std::optional<json::TextMap> indicatorParam_ = json::TextMap{};
  OptionalText coin_;
  OptionalText mainInterval_;
  OptionalText exchange_;
  OptionalTexts otherIntervals_ = std::vector<std::string>{};
  OptionalTexts btcDomIntervals_ = std::vector<std::string>{};
  int32_t pricePrecision_ = 0;
  int32_t quantityPrecision_ = 0;
  int32_t tickSize_ = 0;
};

// Writing a record with any of the four required numbers unset throws
// util::InvalidRequestError naming the key, so such a record is never stored.
const json::Codec<OnlineRequest>& jsonCodec(const OnlineRequest*);

}  // namespace wren::quarry::web::dto
