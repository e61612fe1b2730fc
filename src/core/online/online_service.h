// One strategy run live on the candles the strategy service streams: the run
// loop driven by a candle stream instead of a bar index. Every candle
// updates the run's bar series, asks the strategy for its signal, makes the
// status step (at most every 30 seconds: the exchange's state of the run's
// orders, and the cancellation of protective orders no longer needed) and
// one trading step at the main series' last bar; entries and exits become
// real orders through the exchange trader.
//
// Refusals: an entry the trader refused (its orders not placed, after their
// retries) is not tried again on the same signal: an entry on that side
// waits until the strategy's flag of it has dropped and risen again (one on
// the other side may come first). An entry that was placed but whose protective order was refused is
// closed at once by the trader; the run then books the entry and its closing
// order (so the loss shows) and stops trading for good, ending the run with
// a note that says so.
//
// Use: make it with std::make_shared, set the listeners, then call run()
// and keep the handle it returns for as long as the run should live
// (destroying it cancels the stream). The stream's reader thread holds the
// service until the stream is over: callers need keep no reference.
//
// Threads: run() from any thread, once. accept() runs on the stream's reader
// thread, one candle at a time; the service's state is touched only there,
// so it takes no lock. The listeners run on that thread too. Set the
// listeners before run().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "core/bot/bot_run_service.h"
#include "core/online/exchange_connector.h"
#include "core/online/online_bot.h"
#include "core/series/bar_series.h"
#include "core/trader/exchange_trader.h"
#include "util/time.h"

namespace wren::quarry::core::online {

// The run's series, written by the service as candles arrive.
using LiveSeries = std::shared_ptr<series::BarSeries>;
using LiveSeriesMap = std::map<util::Duration, LiveSeries>;

class OnlineService : public bot::BotRunService, public std::enable_shared_from_this<OnlineService> {
 public:
  static constexpr int64_t kStatusStepMillis = 30'000;
  static constexpr int64_t kHeartbeatMillis = 120'000;

  // Gets the coin's booked trades after every candle: the trader's own list,
  // valid only during the call (copy what you keep).
  using TradeConsumer = std::function<void(const std::vector<trader::TradePtr>&)>;
  // Called once when the run ends: the stream completed (no text), the
  // stream failed (the failure's text), or trading stopped: beside a
  // position left open on the exchange unmanaged (what is open), or after a
  // protective order was refused and the position closed (what was placed).
  using RunEndListener = std::function<void(const std::optional<std::string>& failure)>;

  // Takes over the series (each holding at least one bar), the coin as the
  // exchange lists it, the configuration, the bot and the connector, which
  // it shares with its new exchange trader. No remote call is made. A limit
  // order configuration is refused (util::InvalidRequestError): online entries
  // are market orders. `clock` and `sleeper` (the order retries' waits) must
  // outlive the service.
  OnlineService(bot::Params indicatorParam, LiveSeries mainSeries, LiveSeriesMap otherBarSeries,
                LiveSeriesMap btcDomBarSeries, domain::CoinInfoPtr coinInfo,
                std::shared_ptr<const domain::BotConfig> botConfig, std::shared_ptr<OnlineBot> bot,
                std::shared_ptr<ExchangeConnector> exchangeConnector,
                const util::Clock& clock = util::SystemClock::instance(),
                const util::Sleeper& sleeper = util::ThreadSleeper::instance());

  void setTradeConsumer(TradeConsumer consumer) { tradeConsumer_ = std::move(consumer); }
  void setRunEndListener(RunEndListener listener) { runEndListener_ = std::move(listener); }

  // Opens the run's candle stream and returns at once. The service must be
  // owned by a std::shared_ptr (std::logic_error otherwise).
  [[nodiscard]] std::unique_ptr<CandleSubscription> run(const std::string& onlineId);

  // One candle's step. Never throws: a failure ends this candle's step and
  // is logged; the next candle starts afresh.
  void accept(const pb::Candle& candle);

  // The status step at bar i, due at 30 s after the last one that completed.
  void updateTradingFactor(int32_t i) override;

  // Cancellations whose call failed, waiting for the next status step.
  const std::vector<std::string>& pendingCancellations() const { return pendingCancellations_; }

 private:
  bool isTimeToUpdate(int64_t now) const;
  void handleInPositionStatus(int32_t i);
  bool shouldClosePosition(const trader::Trade& trade, int32_t i);
  static void updateBarSeries(series::BarSeries& series, const pb::Candle& candle);
  void updateSeries(const pb::Candle& candle);
  // Cancels an order no longer needed; a call that fails is kept for the
  // next status step.
  void cancel(const std::string& orderId);
  void retryPendingCancellations();
  void stopOnUnmanagedPosition();
  void onEntryRefused(const trader::Trade& entry) override;
  // True while the signal of the last refused entry is still up and the
  // trading step would try that side again.
  bool awaitingNewSignal(int32_t i);
  // Books an entry the trader closed for want of protection, with its
  // closing order, and stops trading (emergencyStop_ says why).
  void bookEmergencyClose(int32_t i);
  void heartbeat(int32_t i);
  void logCandleFailure(const pb::Candle& candle, std::exception_ptr failure) const;
  void endRun(const std::optional<std::string>& failure);
  int64_t nowMillis() const { return util::toEpochMillis(clock_->now()); }

  std::shared_ptr<OnlineBot> onlineBot_;
  std::shared_ptr<ExchangeConnector> exchangeConnector_;
  std::shared_ptr<trader::ExchangeTrader> exchangeTrader_;
  LiveSeries liveMainSeries_;
  LiveSeriesMap liveOtherSeries_;
  LiveSeriesMap liveBtcDomSeries_;
  const util::Clock* clock_;
  TradeConsumer tradeConsumer_;
  RunEndListener runEndListener_;
  int64_t lastUpdateTradingFactor_;
  int64_t pingTime_;
  std::vector<std::string> pendingCancellations_;
  // The side ("buy" or "sell") of the last refused entry, until its signal drops.
  std::optional<std::string> refusedSide_;
  std::optional<std::string> emergencyStop_;
  bool unmanagedReported_ = false;
  bool runEnded_ = false;
  std::shared_ptr<spdlog::logger> log_;
};

}  // namespace wren::quarry::core::online
