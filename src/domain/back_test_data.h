// The prepared market data of a back-test run. A prepared set is shared as
// std::shared_ptr<const BackTestData> by every run of the back-test; the series
// are shared pointers, so "the same series" is pointer identity.
#pragma once

#include <memory>

#include "core/series/bar_series.h"
#include "domain/bot_config.h"
#include "domain/coin_info.h"

namespace wren::quarry::grpc::service::generated {
class Candles;
}

namespace wren::quarry::domain {

using core::series::SeriesMap;
using core::series::SeriesPtr;

class BackTestData {
 public:
  // A candle history received from the strategy service as a series: one bar
  // per candle, in the order received (no sorting, no gap filling). A protocol
  // conversion: defined beside the other candle messages in quarry_grpc, so
  // only code of that layer or above can call it.
  static core::series::BarSeries fromCandles(const grpc::service::generated::Candles& candles);

  const SeriesPtr& getBarSeries() const { return barSeries_; }
  const SeriesMap& getBtcDomBarSeries() const { return btcDomBarSeries_; }
  const SeriesMap& getOtherBarSeries() const { return otherBarSeries_; }
  const std::shared_ptr<const CoinInfo>& getCoinInfo() const { return coinInfo_; }
  const std::shared_ptr<const BotConfig>& getBotConfig() const { return botConfig_; }

  void setBarSeries(SeriesPtr v) { barSeries_ = std::move(v); }
  void setBtcDomBarSeries(SeriesMap v) { btcDomBarSeries_ = std::move(v); }
  void setOtherBarSeries(SeriesMap v) { otherBarSeries_ = std::move(v); }
  void setCoinInfo(std::shared_ptr<const CoinInfo> v) { coinInfo_ = std::move(v); }
  void setBotConfig(std::shared_ptr<const BotConfig> v) { botConfig_ = std::move(v); }

 private:
  SeriesPtr barSeries_;
  SeriesMap btcDomBarSeries_;
  SeriesMap otherBarSeries_;
  std::shared_ptr<const CoinInfo> coinInfo_;
  std::shared_ptr<const BotConfig> botConfig_;
};

}  // namespace wren::quarry::domain
