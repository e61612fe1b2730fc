/*
 * Builds the requests of an online run from plain values and turns the answers into domain types.
 * A creation request fails if a required value is missing; the other requests copy their arguments
 * unchecked. Candle lists, single or keyed by interval, go through the same conversion to a
 * series, and signal and entry answers go through the converters of decision_messages.
 */
#include "grpc/service/online_messages.h"

#include <stdexcept>

#include "domain/back_test_data.h"
#include "util/errors.h"

namespace wren::quarry::grpc::service {
namespace {

// Protobuf maps have no fixed iteration order; the returned map is sorted by interval. A key of 5
// becomes the five-minute entry, and an empty map gives an empty result.
std::map<util::Duration, core::series::BarSeries> readSeriesMap(
    const google::protobuf::Map<int32_t, generated::Candles>& map) {
  std::map<util::Duration, core::series::BarSeries> series;
  for (const auto& [minutes, candles] : map) {
    series.emplace(util::minutes(minutes), domain::BackTestData::fromCandles(candles));
  }
  return series;
}

}  // namespace

// Returns a reference into the caller's optional, so the result must not outlive it.
const std::string& requireText(const std::optional<std::string>& text, const char* field, const char* request) {
  if (!text) throw util::InvalidRequestError(std::string(request) + " needs a " + field + "; none was given");
  return *text;
}

generated::CreateOnlineRunRequest toCreateOnlineRunRequest(const OnlineRunRequest& run) {
  constexpr const char* kRequest = "CreateOnlineRun";
  // The interval is a number, so requireText cannot check it. It is tested first: when the
  // exchange is missing as well, the error names the interval.
  if (!run.mainInterval) throw util::InvalidRequestError("CreateOnlineRun needs a main interval; none was given");
  generated::CreateOnlineRunRequest request;
  request.set_exchange(requireText(run.exchange, "exchange", kRequest));
  request.set_symbol(requireText(run.symbol, "symbol", kRequest));
  request.set_maininterval(*run.mainInterval);
  request.mutable_otherintervals()->Add(run.otherIntervals.begin(), run.otherIntervals.end());
  request.mutable_btcdomintervals()->Add(run.btcDomIntervals.begin(), run.btcDomIntervals.end());
  request.set_initbalance(run.initBalance);
  request.set_initbar(run.initBar);
  request.set_isenableclosemode(run.isEnableCloseMode);
  request.set_makerfee(run.makerFee);
  request.set_takerfee(run.takerFee);
  request.set_priceprecision(run.pricePrecision);
  request.set_quantityprecision(run.quantityPrecision);
  request.set_ticksize(run.tickSize);
  request.set_botordertype(run.botOrderType);
  request.mutable_config()->insert(run.config.begin(), run.config.end());
  return request;
}

OnlineHistory readOnlineHistory(const generated::CreateOnlineResponse& answer) {
  return OnlineHistory{answer.onlineid(), domain::BackTestData::fromCandles(answer.candles()),
                       readSeriesMap(answer.candlemap()), readSeriesMap(answer.btcdomcandlemap())};
}

generated::StreamCandleRequest toStreamCandleRequest(const std::string& onlineId) {
  generated::StreamCandleRequest request;
  request.set_onlineid(onlineId);
  return request;
}

generated::GetSignalRequest toGetSignalRequest(const std::string& onlineId, int32_t idx) {
  generated::GetSignalRequest request;
  request.set_onlineid(onlineId);
  request.set_idx(idx);
  return request;
}

// Protobuf's accessor returns the default message when the field is unset, so no presence check is
// needed.
SignalFlags readSignal(const generated::GetSignalResponse& answer) { return toSignalFlags(answer.signal()); }

generated::GetTradeMetadataRequest toGetTradeMetadataRequest(const std::string& onlineId, int32_t idx,
                                                             int32_t tradeType) {
  generated::GetTradeMetadataRequest request;
  request.set_onlineid(onlineId);
  request.set_idx(idx);
  request.set_tradetype(tradeType);
  return request;
}

domain::TradeMetadata readTradeMetadata(const generated::GetTradeMetadataResponse& answer) {
  return toTradeMetadata(answer.trademetadata());
}

}  // namespace wren::quarry::grpc::service
