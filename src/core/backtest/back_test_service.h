// The back-test run of one strategy-parameter combination: the run loop as
// it is, driven over the whole main series by runTest(). One per combination,
// each with its own bot and trader; the series, coin and configuration are
// shared read-only with the back-test's other runs, so its trades share the
// series' bars.
#pragma once

#include <memory>

#include "core/bot/bot_run_service.h"

namespace wren::quarry::core::backtest {

class BackTestService : public bot::BotRunService {
 public:
  BackTestService(bot::Params indicatorParam, domain::SeriesPtr mainSeries, domain::SeriesMap otherBarSeries,
                  domain::SeriesMap btcDomBarSeries, domain::CoinInfoPtr coinInfo,
                  std::shared_ptr<const domain::BotConfig> botConfig, std::shared_ptr<bot::BaseBot> bot)
      : BotRunService(std::move(indicatorParam), std::move(mainSeries), std::move(otherBarSeries),
                      std::move(btcDomBarSeries), std::move(coinInfo), std::move(botConfig), std::move(bot)) {
    // A back-test's series are prepared once and only read.
    shareTradeBars();
  }
};

}  // namespace wren::quarry::core::backtest
