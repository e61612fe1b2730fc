// What a user submits for a back-test: the market data, the strategy and its
// parameter grid, and the run configuration. A plain record that owns its
// defaults; stored whole inside the back-test's record. Not synchronised: it
// is no longer written once submitted, so any number of threads may read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/enums.h"
#include "util/text.h"
#include "util/time.h"
#include "web/json/codec.h"

namespace wren::quarry::web::dto {

using util::OptionalText;

class BackTestRequest {
 public:
  using OptionalTexts = std::optional<std::vector<std::string>>;

  // Defaults; the dates are 1 January of this year and today, on the local
  // calendar of the machine at the system clock's time.
  BackTestRequest();
  // The same, at `now`.
  explicit BackTestRequest(util::Instant now);

  const OptionalText& getBotName() const { return botName_; }
  // The strategy service's gRPC target, "host:port".
  const OptionalText& getBotPath() const { return botPath_; }
  // Absent only when a submission gave null.
  const std::optional<domain::BotOrderType>& getBotOrderType() const { return botOrderType_; }
  bool isEnableCloseMode() const { return enableCloseMode_; }
  // Warm-up bars; 0 is replaced on submission.
  int32_t getPreFetchBar() const { return preFetchBar_; }
  double getInitBalance() const { return initBalance_; }
  double getMakerFee() const { return makerFee_; }
  double getTakerFee() const { return takerFee_; }
  // Each parameter's comma-separated candidate values, in the submission's order.
  const std::optional<json::TextMap>& getIndicatorParam() const { return indicatorParam_; }
  // "yyyy-MM-dd"; the key is spelled "starDateStr".
  const OptionalText& getStarDateStr() const { return starDateStr_; }
  const OptionalText& getEndDateStr() const { return endDateStr_; }
  const OptionalText& getCoin() const { return coin_; }
  // An interval name for "binance_future", else the path of a CSV file.
  const OptionalText& getMainInterval() const { return mainInterval_; }
  const OptionalText& getExchange() const { return exchange_; }
  const OptionalTexts& getOtherIntervals() const { return otherIntervals_; }
  const OptionalTexts& getBtcDomIntervals() const { return btcDomIntervals_; }
  int32_t getNumberWorker() const { return numberWorker_; }

  void setBotName(OptionalText v) { botName_ = std::move(v); }
  void setBotPath(OptionalText v) { botPath_ = std::move(v); }
  void setBotOrderType(std::optional<domain::BotOrderType> v) { botOrderType_ = v; }
  void setEnableCloseMode(bool v) { enableCloseMode_ = v; }
  void setPreFetchBar(int32_t v) { preFetchBar_ = v; }
  void setInitBalance(double v) { initBalance_ = v; }
  void setMakerFee(double v) { makerFee_ = v; }
  void setTakerFee(double v) { takerFee_ = v; }
  void setIndicatorParam(std::optional<json::TextMap> v) { indicatorParam_ = std::move(v); }
  void setStarDateStr(OptionalText v) { starDateStr_ = std::move(v); }
  void setEndDateStr(OptionalText v) { endDateStr_ = std::move(v); }
  void setCoin(OptionalText v) { coin_ = std::move(v); }
  void setMainInterval(OptionalText v) { mainInterval_ = std::move(v); }
  void setExchange(OptionalText v) { exchange_ = std::move(v); }
  void setOtherIntervals(OptionalTexts v) { otherIntervals_ = std::move(v); }
  void setBtcDomIntervals(OptionalTexts v) { btcDomIntervals_ = std::move(v); }
  void setNumberWorker(int32_t v) { numberWorker_ = v; }

 private:
  friend const json::Codec<BackTestRequest>& jsonCodec(const BackTestRequest*);

  OptionalText botName_;
  OptionalText botPath_;
  std::optional<domain::BotOrderType> botOrderType_ = domain::BotOrderType::MARKET;
  bool enableCloseMode_ = true;
  int32_t preFetchBar_ = 0;
  double initBalance_ = 0;
  double makerFee_ = 0.0002;
  double takerFee_ = 0.0004;
  std::optional<json::TextMap> indicatorParam_ = json::TextMap{};
  OptionalText starDateStr_;
  OptionalText endDateStr_;
  OptionalText coin_;
  OptionalText mainInterval_;
  OptionalText exchange_;
  OptionalTexts otherIntervals_ = std::vector<std::string>{};
  OptionalTexts btcDomIntervals_ = std::vector<std::string>{};
  int32_t numberWorker_ = 1;
};

const json::Codec<BackTestRequest>& jsonCodec(const BackTestRequest*);

// "yyyy-MM-dd" of `now` on the machine's local calendar (the TZ setting).
std::string localDateText(util::Instant now);
// "yyyy-01-01" of the local year of `now`.
std::string localYearStartText(util::Instant now);

}  // namespace wren::quarry::web::dto
