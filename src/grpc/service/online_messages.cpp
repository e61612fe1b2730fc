#include "grpc/service/online_messages.h"

#include "domain/back_test_data.h"

namespace wren::quarry::grpc::service {
namespace {

std::map<util::Duration, core::series::BarSeries> readSeriesMap(
    const google::protobuf::Map<int32_t, generated::Candles>& map) {
  std::map<util::Duration, core::series::BarSeries> series;
  for (const auto& [minutes, candles] : map) {
    series.emplace(util::minutes(minutes), domain::BackTestData::fromCandles(candles));
  }
  return series;
}

}  // namespace

generated::CreateOnlineRunRequest toCreateOnlineRunRequest(const OnlineRunSettings& settings) {
  const auto& coin = settings.coin;
  const auto& botConfig = settings.botConfig;
  generated::CreateOnlineRunRequest request;
  request.set_exchange(settings.exchange);
  request.set_symbol(coin.getSymbol());
  request.set_maininterval(settings.mainInterval);
  request.mutable_otherintervals()->Add(settings.otherIntervals.begin(), settings.otherIntervals.end());
  request.mutable_btcdomintervals()->Add(settings.btcDomIntervals.begin(), settings.btcDomIntervals.end());
  request.set_initbalance(botConfig.getInitBalance());
  request.set_initbar(botConfig.getInitBar());
  request.set_isenableclosemode(botConfig.isEnableCloseMode());
  request.set_makerfee(botConfig.getMakerFee());
  request.set_takerfee(botConfig.getTakerFee());
  request.set_priceprecision(coin.getPricePrecision());
  request.set_quantityprecision(coin.getQuantityPrecision());
  request.set_ticksize(coin.getTickSize());
  request.set_botordertype(botConfig.getBotOrderType());
  request.mutable_config()->insert(settings.config.begin(), settings.config.end());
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
