// The bot type the run loop holds: the contract plus the run's series, coin,
// configuration and charts. Subclasses (the back-test and online bots) answer
// the questions; nothing in the system sets the series, coin or configuration.
#pragma once

#include <memory>
#include <vector>

#include "core/bot/bot_controller.h"
#include "core/series/bar_series.h"
#include "domain/back_test_data.h"
#include "domain/chart/chart.h"

namespace wren::quarry::core::bot {

class BaseBot : public BotController {
 public:
  virtual std::vector<domain::chart::Chart> getChartList() { return chartList_; }

  const domain::SeriesPtr& getBarSeries() const { return barSeries_; }
  const domain::SeriesMap& getBtcDomBarSeries() const { return btcDomBarSeries_; }
  const domain::SeriesMap& getOtherBarSeries() const { return otherBarSeries_; }
  const std::shared_ptr<const domain::CoinInfo>& getCoinInfo() const { return coinInfo_; }
  const std::shared_ptr<const domain::BotConfig>& getBotConfig() const { return botConfig_; }

  void setBarSeries(domain::SeriesPtr v) { barSeries_ = std::move(v); }
  void setBtcDomBarSeries(domain::SeriesMap v) { btcDomBarSeries_ = std::move(v); }
  void setOtherBarSeries(domain::SeriesMap v) { otherBarSeries_ = std::move(v); }
  void setCoinInfo(std::shared_ptr<const domain::CoinInfo> v) { coinInfo_ = std::move(v); }
  void setBotConfig(std::shared_ptr<const domain::BotConfig> v) { botConfig_ = std::move(v); }
  void setChartList(std::vector<domain::chart::Chart> v) { chartList_ = std::move(v); }

  // The index of the bar holding the instant, or -1 (see core::series).
  static int32_t getIndexOfBarSeriesByTime(const series::BarSeries& series, int64_t epochMillis) {
    return series::getIndexOfBarSeriesByTime(series, epochMillis);
  }

 protected:
  domain::SeriesPtr barSeries_;
  domain::SeriesMap btcDomBarSeries_;
  domain::SeriesMap otherBarSeries_;
  std::shared_ptr<const domain::CoinInfo> coinInfo_;
  std::shared_ptr<const domain::BotConfig> botConfig_;
  std::vector<domain::chart::Chart> chartList_;
};

}  // namespace wren::quarry::core::bot
