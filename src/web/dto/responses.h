// Small answers of the HTTP API. Plain records that live for one answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/coin_info.h"
#include "web/json/codec.h"

namespace wren::quarry::web::dto {

// One tradable symbol, in the answer of the coin list.
class CoinDto {
 public:
  CoinDto() = default;
  // Takes five values from the domain coin and leaves zones_ out, so it stays null. Explicit, so a
  // CoinInfo never turns into an answer by accident.
  explicit CoinDto(const domain::CoinInfo& coin)
      : coin_(coin.getSymbol()),
        deliveryDate_(coin.getDeliveryDate()),
        onboardDate_(coin.getOnboardDate()),
        pricePrecision_(coin.getPricePrecision()),
        quantityPrecision_(coin.getQuantityPrecision()) {}

  // Refers into this record: the reference must not outlive it, and a later setCoin changes what
  // it shows.
  const std::optional<std::string>& getCoin() const { return coin_; }
  int64_t getDeliveryDate() const { return deliveryDate_; }
  int64_t getOnboardDate() const { return onboardDate_; }
  // Never filled: always null.
  const std::optional<std::vector<std::string>>& getZones() const { return zones_; }
  int32_t getPricePrecision() const { return pricePrecision_; }
  int32_t getQuantityPrecision() const { return quantityPrecision_; }
  void setCoin(std::optional<std::string> v) { coin_ = std::move(v); }
  void setDeliveryDate(int64_t v) { deliveryDate_ = v; }
  void setOnboardDate(int64_t v) { onboardDate_ = v; }
  void setPricePrecision(int32_t v) { pricePrecision_ = v; }
  void setQuantityPrecision(int32_t v) { quantityPrecision_ = v; }

 private:
  friend const json::Codec<CoinDto>& jsonCodec(const CoinDto*);
  std::optional<std::string> coin_;
  // Both dates start at 0, not null, so a default-built record cannot tell an unset date from a
  // real 0.
  int64_t deliveryDate_ = 0;
  int64_t onboardDate_ = 0;
  // Has no setter, and neither constructor touches it.
  std::optional<std::vector<std::string>> zones_;
  int32_t pricePrecision_ = 0;
  int32_t quantityPrecision_ = 0;
};

// The answer of a back-test submission.
class BackTestSubmitResponse {
 public:
  BackTestSubmitResponse() = default;
  // Takes the text by value and moves it in, so a caller passing a temporary pays for no copy. An
  // empty string still counts as present; only the default constructor or setIdent(std::nullopt)
  // leaves ident_ null.
  explicit BackTestSubmitResponse(std::string ident) : ident_(std::move(ident)) {}

  const std::optional<std::string>& getIdent() const { return ident_; }
  void setIdent(std::optional<std::string> v) { ident_ = std::move(v); }

 private:
  friend const json::Codec<BackTestSubmitResponse>& jsonCodec(const BackTestSubmitResponse*);
  std::optional<std::string> ident_;
};

// The answer of an online submission.
class OnlineCreateResponse {
 public:
  OnlineCreateResponse() = default;

  const std::optional<std::string>& getIdent() const { return ident_; }
  // Never filled: always null.
  const std::optional<std::string>& getOnlineId() const { return onlineId_; }
  void setIdent(std::optional<std::string> v) { ident_ = std::move(v); }

 private:
  friend const json::Codec<OnlineCreateResponse>& jsonCodec(const OnlineCreateResponse*);
  // Null until setIdent is called, as no constructor here takes an ident.
  std::optional<std::string> ident_;
  std::optional<std::string> onlineId_;
};

// The pointer's type selects the overload, so a call needs a typed pointer such as
// static_cast<const CoinDto*>(nullptr); a bare nullptr would be ambiguous between these
// declarations.
const json::Codec<CoinDto>& jsonCodec(const CoinDto*);
const json::Codec<BackTestSubmitResponse>& jsonCodec(const BackTestSubmitResponse*);
const json::Codec<OnlineCreateResponse>& jsonCodec(const OnlineCreateResponse*);

}  // namespace wren::quarry::web::dto
