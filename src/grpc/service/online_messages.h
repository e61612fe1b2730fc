// The messages of an online run: its creation, the candle stream, and the
// per-candle signal and entry-parameter questions, built from plain values,
// and the readers of their answers. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/series/bar_series.h"
#include "domain/trade_metadata.h"
#include "grpc/service/coin_service.pb.h"
#include "grpc/service/decision_messages.h"
#include "util/time.h"

namespace wren::quarry::grpc::service {

// The text, or util::InvalidRequestError naming what is missing from which
// request. An empty text is sent as it is.
const std::string& requireText(const std::optional<std::string>& text, const char* field, const char* request);

// What an online run tells the strategy service when it starts, in the order
// the protocol lists them: the coin's symbol and precisions, the run's order
// and account settings, and the intervals in whole minutes, in the request's
// order, repeats kept.
struct OnlineRunRequest {
  std::optional<std::string> exchange;
  std::optional<std::string> symbol;
  std::optional<int32_t> mainInterval;
  std::vector<int32_t> otherIntervals;
  std::vector<int32_t> btcDomIntervals;
  double initBalance = 0;
  int32_t initBar = 0;
  bool isEnableCloseMode = false;
  double makerFee = 0;
  double takerFee = 0;
  int32_t pricePrecision = 0;
  int32_t quantityPrecision = 0;
  int32_t tickSize = 0;
  int32_t botOrderType = 0;
  std::map<std::string, std::string> config;
};

// An unset main interval, exchange or symbol throws util::InvalidRequestError.
generated::CreateOnlineRunRequest toCreateOnlineRunRequest(const OnlineRunRequest& run);

// The run's id and its initial histories, each list a series in the order
// received; map keys become intervals of that many minutes, unchecked.
struct OnlineHistory {
  std::string onlineId;
  core::series::BarSeries mainSeries;
  std::map<util::Duration, core::series::BarSeries> otherSeries;
  std::map<util::Duration, core::series::BarSeries> btcDomSeries;
};

OnlineHistory readOnlineHistory(const generated::CreateOnlineResponse& answer);

generated::StreamCandleRequest toStreamCandleRequest(const std::string& onlineId);

// `idx` is the index of the newest bar of the run's main series (-1 while empty).
generated::GetSignalRequest toGetSignalRequest(const std::string& onlineId, int32_t idx);
// An absent signal reads as four false flags.
SignalFlags readSignal(const generated::GetSignalResponse& answer);

// `tradeType` is 1 for a buy entry, 2 for a sell entry.
generated::GetTradeMetadataRequest toGetTradeMetadataRequest(const std::string& onlineId, int32_t idx,
                                                             int32_t tradeType);
// Absent parameters read as the default message (every number 0, empty text).
domain::TradeMetadata readTradeMetadata(const generated::GetTradeMetadataResponse& answer);

}  // namespace wren::quarry::grpc::service
