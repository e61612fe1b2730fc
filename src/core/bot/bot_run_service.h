// The bar-by-bar run loop: walks a strategy over the bars of one main
// interval and turns its answers into trades booked with a trader. It opens
// a position on a buy or sell signal (at the bar's close, or as a limit order
// that waits to be filled), watches it for its stop-loss and take-profit
// prices or a close signal, books the exit with the fee of both legs, and at
// the end hands back the run's summary.
//
// Abstract: the back-test service runs the loop as it is (runTest()); the
// online service replaces the trader and the status step
// (updateTradingFactor) and drives trade(i) itself, one candle at a time.
//
// Ownership: the service owns its waiting list and shares the series, coin,
// configuration, bot and trader. The series are only read here (a subclass
// that feeds a live series keeps its own writable handle to it). One service
// serves one run and is driven by one thread at a time; it takes no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <spdlog/logger.h>

#include "core/bot/base_bot.h"
#include "core/result/exit_trade_data.h"
#include "core/series/bar.h"
#include "core/trader/trade.h"
#include "core/trader/trader.h"
#include "domain/back_test_data.h"
#include "domain/bot_config.h"
#include "domain/coin_info.h"
#include "domain/enums.h"

namespace wren::quarry::core::bot {

class BotRunService {
 public:
  // The test of an open entry against the bar under test, for one step.
  // Prices are read as doubles; every comparison is strict.
  class PositionState {
   public:
    PositionState(const trader::Trade& trade, const series::Bar& currentBar) : trade_(trade), currentBar_(currentBar) {}

    const trader::Trade& trade() const { return trade_; }
    const series::Bar& currentBar() const { return currentBar_; }
    bool isBuy() const { return trade_.isBuy(); }
    // A long: low below the stop-loss; any other side: high above it.
    bool isHitStopLoss() const {
      return isBuy() ? currentBar_.lowValue() < trade_.getStoplossPrice()
                     : currentBar_.highValue() > trade_.getStoplossPrice();
    }
    // A long: high above the take-profit; any other side: low below it.
    bool isHitTakeProfit() const {
      return isBuy() ? currentBar_.highValue() > trade_.getTakeProfitPrice()
                     : currentBar_.lowValue() < trade_.getTakeProfitPrice();
    }

   private:
    const trader::Trade& trade_;
    const series::Bar& currentBar_;
  };

  virtual ~BotRunService() = default;
  BotRunService(const BotRunService&) = delete;
  BotRunService& operator=(const BotRunService&) = delete;

  // Steps from the configuration's first bar to the last bar of the main
  // series, or until a step says stop, and returns exit().
  result::ExitTradeData runTest();
  // One step at bar i: the status step, then the trading step. False once the
  // status is EXIT or the balance is 0 or below.
  bool runTest(int32_t i);
  // The trader's summary with the main series and the strategy's charts. It
  // closes nothing: an open position keeps only its entry, a waiting limit
  // order is dropped unbooked.
  result::ExitTradeData exit();

  domain::BotStatus getBotStatus() const { return botStatus_; }
  const std::shared_ptr<trader::Trader>& getTrader() const { return trader_; }

 protected:
  // Keeps the arguments, makes a default trader with the configuration's
  // initial balance, then calls bot->init(indicatorParam); a failing init
  // fails the construction. Null series, coin, configuration or bot throw
  // std::invalid_argument.
  BotRunService(Params indicatorParam, domain::SeriesPtr mainSeries, domain::SeriesMap otherBarSeries,
                domain::SeriesMap btcDomBarSeries, domain::CoinInfoPtr coinInfo,
                std::shared_ptr<const domain::BotConfig> botConfig, std::shared_ptr<BaseBot> bot);

  // The status step: a waiting limit order is filled or timed out, then an
  // open position is tested for its exits (never on its own entry's bar).
  virtual void updateTradingFactor(int32_t i);
  // The trading step: in WAIT_ORDER, a sell or buy signal (buy wins when both
  // hold; both are asked, sell first) opens a market entry or queues a limit
  // entry.
  void trade(int32_t i);
  // Book the entry's exit at its stop-loss, at its take-profit or at the
  // bar's close; the status becomes WAIT_ORDER, or EXIT when the trader
  // refuses the exit. Each returns the new status.
  domain::BotStatus addStopLossTrade(const trader::Trade& entry, const series::Bar& bar);
  domain::BotStatus addTakeProfitTrade(const trader::Trade& entry, const series::Bar& bar);
  domain::BotStatus addClosePositionTrade(const trader::Trade& entry, const series::Bar& bar);
  // The fee per unit of amount of a position entered and left at these prices.
  double calculateFee(double entryPrice, double exitPrice) const;
  // Called by the trading step when the trader refused a market entry; the
  // status stays WAIT_ORDER.
  virtual void onEntryRefused(const trader::Trade& /*entry*/) {}

  // Pieces of the limit-order step, for subclasses that decide the fill
  // elsewhere. fillWaitingOrder books the first waiting trade as filled on
  // `bar` (IN_POSITION); dropWaitingOrders clears the list (WAIT_ORDER).
  domain::BotStatus fillWaitingOrder(const series::Bar& bar);
  domain::BotStatus dropWaitingOrders();
  // The order's bar begin plus its waiting minutes is strictly before the
  // bar's begin; exact for any 64-bit waiting minutes.
  static bool isWaitingOrderTimedOut(const trader::Trade& waiting, const series::Bar& bar);

  // For a run whose main series nobody changes while its trades live: trades
  // then share the series' bars instead of copying them (a run books tens
  // of thousands of trades). A live series must not use it.
  void shareTradeBars();

  std::shared_ptr<BaseBot> bot_;
  Params indicatorParam_;
  domain::SeriesPtr mainSeries_;
  domain::SeriesMap otherBarSeries_;
  domain::SeriesMap btcDomBarSeries_;
  // The limit entries waiting to be filled: one while WAIT_LIMIT_ORDER_FILL.
  std::vector<trader::TradePtr> tradeWaitingFillList_;
  domain::BotStatus botStatus_ = domain::BotStatus::WAIT_ORDER;
  std::shared_ptr<trader::Trader> trader_;
  domain::CoinInfoPtr coinInfo_;
  std::shared_ptr<const domain::BotConfig> botConfig_;
  std::shared_ptr<spdlog::logger> logger_;

 private:
  // Holds the main series for the trades that share its bars; one per run,
  // so that counting its users contends with no other run.
  std::shared_ptr<const domain::SeriesPtr> tradeBarOwner_;

  void updateBotStatus(int32_t i);
  bool isWaitingForLimitOrderFill() const;
  bool isInPosition() const;
  void handleInPositionStatus(int32_t i);
  static bool isSameBar(const trader::Trade& trade, const series::Bar& bar);
  bool shouldClosePosition(const PositionState& state, const trader::Trade& entry, int32_t i);
  domain::BotStatus checkAndUpdateCurrentBotStatus(int32_t i);
  static bool limitOrderFullFilled(const trader::Trade& trade, const series::Bar& bar);
  domain::BotStatus bookExit(const trader::TradePtr& exit, const series::Bar& bar, bool closeSignal);
  // The bar for a trade: shared when it is one of the main series' bars and
  // they are shared, else a copy.
  trader::BarPtr tradeBarOf(const series::Bar& bar) const;

  void logEntry(const trader::Trade& entry, const domain::TradeMetadata& metadata) const;
  void logFill(const trader::Trade& filled, const trader::Trade& waiting, const series::Bar& bar) const;
  void logTimeOut() const;
  void logExit(const trader::Trade& exit, const series::Bar& bar, bool closeSignal) const;
  bool debugEnabled() const { return logger_->should_log(spdlog::level::debug); }
};

}  // namespace wren::quarry::core::bot
