/*
 * Drives one live run from its candle stream: run() opens the stream and each candle goes through
 * accept(). There the series are updated first, then the signal, the periodic order check and the
 * trading step, and last the bookkeeping for positions the trader had to close or could not close.
 * The steps share botStatus_, the booked trades and the series' last bar, so their order matters.
 * Reasons to stop meet in endRun, which reports only the first.
 */
#include "core/online/online_service.h"

#include <exception>
#include <stdexcept>

#include <fmt/format.h>

#include "core/data/date_time_util.h"
#include "grpc/service/candle_messages.h"
#include "grpc/service/online_messages.h"
#include "grpc/service/order_messages.h"
#include "util/errors.h"
#include "util/failure_text.h"
#include "util/logging.h"
#include "util/number_text.h"
#include "util/text.h"

namespace wren::quarry::core::online {
namespace {

using domain::BotStatus;
using trader::Trade;
using trader::TradePtr;

// Copies the pointers, not the series: the base class and this service look at the same bars, so a
// candle written through the live map is seen by both.
domain::SeriesMap readOnly(const LiveSeriesMap& live) {
  domain::SeriesMap view;
  for (const auto& [interval, series] : live) view.emplace(interval, series);
  return view;
}

const char* flag(bool value) { return value ? "true" : "false"; }

// The candle's values as the receive and failure lines write them.
std::string candleText(const pb::Candle& candle) {
  return fmt::format("time:{},symbol:{},open:{},high:{},low:{},close:{},volume:{} ",
                     data::DateTimeUtil::toFullDateTime(candle.starttime()), candle.symbol(),
                     util::doubleToText(candle.open()), util::doubleToText(candle.high()),
                     util::doubleToText(candle.low()), util::doubleToText(candle.close()),
                     util::doubleToText(candle.volume()));
}

}  // namespace

// The base class is initialised before the members, so it gets its copies of the series and bot
// pointers before the moves below empty the parameters.
OnlineService::OnlineService(bot::Params indicatorParam, LiveSeries mainSeries, LiveSeriesMap otherBarSeries,
                             LiveSeriesMap btcDomBarSeries, domain::CoinInfoPtr coinInfo,
                             std::shared_ptr<const domain::BotConfig> botConfig, std::shared_ptr<OnlineBot> bot,
                             std::shared_ptr<ExchangeConnector> exchangeConnector, const util::Clock& clock,
                             const util::Sleeper& sleeper)
    : BotRunService(std::move(indicatorParam), mainSeries, readOnly(otherBarSeries), readOnly(btcDomBarSeries),
                    std::move(coinInfo), std::move(botConfig), bot),
      onlineBot_(std::move(bot)),
      exchangeConnector_(std::move(exchangeConnector)),
      liveMainSeries_(std::move(mainSeries)),
      liveOtherSeries_(std::move(otherBarSeries)),
      liveBtcDomSeries_(std::move(btcDomBarSeries)),
      clock_(&clock),
      log_(util::getLogger("wren.quarry.core.online.OnlineService")) {
  if (!exchangeConnector_) throw std::logic_error("An online run needs an exchange connector");
  if (botConfig_->getBotOrderType() != domain::getValue(domain::BotOrderType::MARKET)) {
    throw util::InvalidRequestError("An online run places market entries only; order type " +
                                    std::to_string(botConfig_->getBotOrderType()) + " is refused");
  }
  for (const auto* map : {&liveOtherSeries_, &liveBtcDomSeries_}) {
    for (const auto& [interval, series] : *map) {
      if (!series) throw std::logic_error("An online run's series map holds no series for an interval");
    }
  }
  // Both timers start at construction: the first status step is due 30 seconds later, and the
  // first heartbeat once more than 120 seconds have passed.
  lastUpdateTradingFactor_ = nowMillis();
  pingTime_ = lastUpdateTradingFactor_;
  exchangeTrader_ = std::make_shared<trader::ExchangeTrader>(botConfig_->getInitBalance(), exchangeConnector_, sleeper);
  // The same trader under two pointers: trader_ is the inherited one, exchangeTrader_ gives access
  // to the calls that only the exchange trader has.
  trader_ = exchangeTrader_;
}

std::unique_ptr<CandleSubscription> OnlineService::run(const std::string& onlineId) {
  // lock() gives null when no shared_ptr owns the service, which allows the clear error below.
  // Each callback then captures self, and that keeps the service alive until the stream drops its
  // callbacks.
  std::shared_ptr<OnlineService> self = weak_from_this().lock();
  if (!self) throw std::logic_error("An online service runs only when a std::shared_ptr owns it");
  CandleCallbacks callbacks;
  callbacks.onCandle = [self](const pb::Candle& candle) { self->accept(candle); };
  callbacks.onError = [self](const grpc::service::StrategyCallError& failure) {
    const std::string text = util::shortDescription(failure);
    self->log_->error("Error when stream candle {}\n{}", text, util::printableTrace(std::make_exception_ptr(failure)));
    self->endRun(text);
  };
  callbacks.onCompleted = [self] {
    self->log_->info("Stream candle completed");
    self->endRun(std::nullopt);
  };
  return exchangeConnector_->streamCandle(grpc::service::toStreamCandleRequest(onlineId), std::move(callbacks));
}

void OnlineService::accept(const pb::Candle& candle) {
  try {
    // The level is tested first so that the candle's text is not formatted for every candle when
    // debug logging is off.
    if (log_->should_log(spdlog::level::debug)) log_->debug("Receive candle " + candleText(candle));
    updateSeries(candle);
    // Read after the series update, because the candle may have appended a bar. All later steps of
    // this candle use this one index.
    const int32_t i = liveMainSeries_->getEndIndex();
    onlineBot_->updateSignal(i);
    // Runs before the trading step, so a position whose protective order has filled is booked as
    // closed, and botStatus_ updated, before trade(i) acts on this candle.
    updateTradingFactor(i);
    if (!awaitingNewSignal(i)) trade(i);
    // Placed after the trading step, where an entry can be opened and closed again at once, and
    // before the listener, so that both booked legs reach it with this candle.
    bookEmergencyClose(i);
    stopOnUnmanagedPosition();
    if (tradeConsumer_) tradeConsumer_(trader_->getTrades(coinInfo_));
    // After the listener, so that the record that ends carries the trades.
    if (emergencyStop_) endRun(*emergencyStop_);
    heartbeat(i);
  } catch (...) {
    logCandleFailure(candle, std::current_exception());
    try {
      // A throwing trade consumer skips the endRun above although the stop is already decided, so
      // it is reported here. If it was reported before, endRun ignores the repeat.
      if (emergencyStop_) endRun(*emergencyStop_);
      // A failure can leave a position open on the exchange unmanaged.
      stopOnUnmanagedPosition();
    } catch (...) {
      log_->error("Error when stopping beside an unmanaged position: {}",
                  util::shortDescription(std::current_exception()));
    }
  }
}

void OnlineService::updateSeries(const pb::Candle& candle) {
  if (util::equalsIgnoreCase(candle.symbol(), coinInfo_->getSymbol())) {
    updateBarSeries(*liveMainSeries_, candle);
    for (const auto& [interval, series] : liveOtherSeries_) updateBarSeries(*series, candle);
  }
  // Not an else branch: when the traded coin is itself a btcdom symbol, its candle feeds both
  // groups of series.
  if (util::asciiLowerCase(candle.symbol()).find("btcdom") != std::string::npos) {
    for (const auto& [interval, series] : liveBtcDomSeries_) updateBarSeries(*series, candle);
  }
}

void OnlineService::updateBarSeries(series::BarSeries& series, const pb::Candle& candle) {
  // Needs at least one bar in the series, as the last bar supplies both the interval and the end
  // time to compare with.
  const series::Bar& last = series.getLastBar();
  // A candle reaches only the series of its own interval.
  if (candle.duration() != util::wholeMinutes(last.getTimePeriod())) return;
  // A candle that ends no later than the last bar is an update of it; a later end starts a new
  // bar. With a last bar ending at 600000 ms, a candle ending at 600000 replaces it and one ending
  // at 900000 is appended.
  const bool replace = candle.endtime() <= util::toEpochMillis(last.getEndTime());
  series.addBar(grpc::service::toBar(candle), replace);
}

// Due at exactly 30 seconds: after a step stamped 1000000, the next is due from 1030000.
bool OnlineService::isTimeToUpdate(int64_t now) const { return now >= lastUpdateTradingFactor_ + kStatusStepMillis; }

void OnlineService::updateTradingFactor(int32_t i) {
  const int64_t now = nowMillis();
  if (!isTimeToUpdate(now)) return;
  // Done whatever the bot's status, because orders can still wait for cancellation after the
  // position is closed.
  retryPendingCancellations();
  if (botStatus_ == BotStatus::IN_POSITION) handleInPositionStatus(i);
  // Stamped only when the step got through. If a status query throws, the old time stays and the
  // next candle tries the whole step again without waiting 30 seconds.
  lastUpdateTradingFactor_ = now;
}

// Both protective orders are queried before anything is booked, so a failed query leaves the
// status and the trades as they were. At most one exit is then booked, in the order stop-loss,
// take-profit, strategy close.
void OnlineService::handleInPositionStatus(int32_t i) {
  const TradePtr entry = trader_->getLastTrade(coinInfo_);
  if (!entry) {
    throw std::logic_error("In position without a booked entry for " + coinInfo_->getSymbol() + " at bar " +
                           std::to_string(i));
  }
  const series::Bar& bar = liveMainSeries_->getBar(i);
  const std::string& symbol = coinInfo_->getSymbol();
  const trader::OptionalText stoplossId = entry->getStoplossId();
  const trader::OptionalText takeProfitId = entry->getTakeProfitId();
  // Both are asked at every check; the stop-loss wins when both filled.
  const bool isHitStopLoss = grpc::service::isFilled(exchangeConnector_->getOrderStatus(symbol, stoplossId));
  const bool isHitTakeProfit = grpc::service::isFilled(exchangeConnector_->getOrderStatus(symbol, takeProfitId));
  if (isHitStopLoss) {
    botStatus_ = addStopLossTrade(*entry, bar);
    // The position is gone, so the other protective order must go too, or it could still fill.
    // cancel() keeps a failed call for later, so the exit just booked stands. An unset id does not
    // get this far: the status query above refuses it.
    cancel(takeProfitId.value_or(""));
  } else if (isHitTakeProfit) {
    botStatus_ = addTakeProfitTrade(*entry, bar);
    cancel(stoplossId.value_or(""));
  } else if (shouldClosePosition(*entry, i)) {
    botStatus_ = addClosePositionTrade(*entry, bar);
    // A close the trader did not book was not placed: the position is still
    // open and its protective orders are all that guard it.
    if (trader_->getLastTrade(coinInfo_) != entry) {
      cancel(stoplossId.value_or(""));
      cancel(takeProfitId.value_or(""));
    }
  }
  log_->info("Trade {} : isHitStopLoss {}, isHitTakeProfit {}, StopLossId {}, TakeProfitId {}",
             util::textOrNull(entry->getId()), flag(isHitStopLoss), flag(isHitTakeProfit), util::textOrNull(stoplossId),
             util::textOrNull(takeProfitId));
}

bool OnlineService::shouldClosePosition(const Trade& trade, int32_t i) {
  if (!botConfig_->isEnableCloseMode()) return false;
  if (trade.hasType(Trade::BUY)) return onlineBot_->isCloseBuyPosition(i);
  if (trade.hasType(Trade::SELL)) return onlineBot_->isCloseSellPosition(i);
  return false;
}

// Three outcomes: an accepted cancellation is finished, a refused one is logged and dropped, and a
// call that throws puts the id in pendingCancellations_. Since the exception is caught here,
// callers can cancel several orders in a row and each gets its attempt.
void OnlineService::cancel(const std::string& orderId) {
  try {
    const pb::CancelOrderResponse answer = exchangeConnector_->cancelOrder(coinInfo_->getSymbol(), orderId);
    // The order may be gone already: not asked again.
    if (!answer.issuccess()) {
      log_->warn("Cancel order {} of {} was refused: {}", orderId, coinInfo_->getSymbol(), answer.payload());
    }
  } catch (const std::exception& failure) {
    log_->error("Cancel order {} of {} failed, retrying at the next status step: {}", orderId, coinInfo_->getSymbol(),
                util::shortDescription(failure));
    pendingCancellations_.push_back(orderId);
  }
}

void OnlineService::retryPendingCancellations() {
  // Protective orders of an entry the trader closed at once, left live.
  for (std::string& orderId : exchangeTrader_->takeFailedCancellations()) {
    pendingCancellations_.push_back(std::move(orderId));
  }
  if (pendingCancellations_.empty()) return;
  std::vector<std::string> pending;
  // Works on a swapped-out list because cancel() appends failures to the member, which would
  // invalidate a loop over it. With A and B pending and only A failing again, the member ends up
  // holding just A for the next step.
  pending.swap(pendingCancellations_);
  for (const std::string& orderId : pending) cancel(orderId);
}

void OnlineService::stopOnUnmanagedPosition() {
  if (unmanagedReported_) return;
  const auto& position = exchangeTrader_->getUnmanagedPosition();
  if (!position) return;
  // Set once and never cleared: later candles find the same position still reported by the trader
  // and must not log or end the run again.
  unmanagedReported_ = true;
  const std::string text = "Position open on the exchange and unmanaged: " + position->describe();
  log_->error("{}; trading stops", text);
  botStatus_ = BotStatus::EXIT;
  endRun(text);
}

void OnlineService::onEntryRefused(const Trade& entry) {
  // Only one side is remembered; a later refusal on the other side replaces it.
  refusedSide_ = std::string(entry.isBuy() ? Trade::BUY : Trade::SELL);
}

// Decides whether accept() skips the trading step for this candle. It reads the flags, so it has
// to run after updateSignal. The dropped signal is noticed only here, on the first candle whose
// flag for that side is down.
bool OnlineService::awaitingNewSignal(int32_t i) {
  if (!refusedSide_) return false;
  const bool stillUp = *refusedSide_ == Trade::BUY ? onlineBot_->isBuy(i) : onlineBot_->isSell(i);
  if (!stillUp) {
    log_->info("The {} signal of {} has dropped: the next signal opens a position again", *refusedSide_,
               coinInfo_->getSymbol());
    refusedSide_.reset();
    return false;
  }
  // Held back only when the trading step would try the refused side again
  // (a buy wins when both flags are up).
  const std::string_view next = onlineBot_->isBuy(i) ? Trade::BUY : Trade::SELL;
  return next == *refusedSide_;
}

void OnlineService::bookEmergencyClose(int32_t i) {
  // Takes the close out of the trader, so that one emergency close is booked once and later
  // candles find nothing.
  std::optional<trader::EmergencyClose> closed = exchangeTrader_->takeEmergencyClose();
  if (!closed) return;
  // Both legs are booked as the exchange carried them out: no order is
  // placed for a filled trade.
  const TradePtr& entry = closed->entry;
  entry->setFilled(true);
  exchangeTrader_->addTrade(entry, coinInfo_);
  // The fee is worked out from the actual closing price, which is also passed to the exit trade,
  // so the booked result follows the fill and not the bar's close.
  const double fee = entry->getAmount() * calculateFee(entry->getPrice(), closed->closingPrice);
  const TradePtr exit = entry->createExitTrade(liveMainSeries_->getBar(i), entry->getMisc(), fee, closed->closingPrice);
  exit->setFilled(true);
  exit->setId(closed->closingOrderId);
  exit->setPayload(closed->closingPayload);
  // Booked after its entry, so that the exit is the coin's last trade.
  exchangeTrader_->addTrade(exit, coinInfo_);
  // Set after the trading step has run, so it replaces whatever status that step left. The reason
  // is only stored here: accept() passes it to endRun after the trade consumer has seen both
  // trades.
  botStatus_ = BotStatus::EXIT;
  emergencyStop_ = "A protective order was refused and the position was closed: " + closed->orders.describe();
  log_->error("{}; trading stops", *emergencyStop_);
}

void OnlineService::heartbeat(int32_t i) {
  const int64_t now = nowMillis();
  // Checked only when a candle has been processed without failure, so a silent stream or failing
  // candles give no heartbeat. Exactly 120 seconds is not yet enough.
  if (now - pingTime_ <= kHeartbeatMillis) return;
  const series::Bar& bar = liveMainSeries_->getBar(i);
  log_->info(
      "PingPong : Receive candle time:{},symbol:{},open:{},high:{},low:{},close:{},volume:{} . IsBuy : {}, "
      "isSell: {}, isBuyClose {}, isSellClose {}",
      data::DateTimeUtil::toDateTimeStr(util::toEpochMillis(bar.getBeginTime())), coinInfo_->getSymbol(),
      util::doubleToText(bar.openValue()), util::doubleToText(bar.highValue()), util::doubleToText(bar.lowValue()),
      util::doubleToText(bar.closeValue()), util::doubleToText(bar.volumeValue()), flag(onlineBot_->isBuy(i)),
      flag(onlineBot_->isSell(i)), flag(onlineBot_->isCloseBuyPosition(i)), flag(onlineBot_->isCloseSellPosition(i)));
  pingTime_ = now;
}

void OnlineService::logCandleFailure(const pb::Candle& candle, std::exception_ptr failure) const {
  try {
    log_->info("Error candle " + candleText(candle));
    log_->error("Error when process candle {}\n{}", util::shortDescription(failure), util::printableTrace(failure));
  } catch (...) {
    // Nothing may leave the candle callback.
  }
}

void OnlineService::endRun(const std::optional<std::string>& failure) {
  if (runEnded_) return;
  // Set before the listener is called, so a listener that throws is not called a second time. The
  // first reason wins: after an emergency stop, the later completion of the stream is no longer
  // reported.
  runEnded_ = true;
  if (!runEndListener_) return;
  try {
    runEndListener_(failure);
  } catch (const std::exception& e) {
    log_->error("The run-end listener failed: {}", util::shortDescription(e));
  }
}

}  // namespace wren::quarry::core::online
