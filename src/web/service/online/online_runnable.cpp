/*
 * Starts one online trading run from its record and keeps that record current while the run lives.
 * run() wraps start(), which finds the coin, has the connector create the run, builds the series,
 * bot and service from the answer and opens the candle stream; a failure on the way is noted on
 * the record as ERROR. Once the stream is open, the run reports back through two listeners that
 * share ownership of the record. Status changes are made under the lock of the record's ident, and
 * each save comes after that lock is released.
 */
#include "web/service/online/online_runnable.h"

#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/data/binance_extractor.h"
#include "core/online/exchange_grpc_connector.h"
#include "core/online/online_bot.h"
#include "core/online/online_grpc_client.h"
#include "core/online/online_service.h"
#include "domain/bot_config.h"
#include "grpc/service/online_messages.h"
#include "util/errors.h"
#include "util/failure_text.h"
#include "util/logging.h"
#include "util/number_text.h"
#include "util/text.h"

namespace wren::quarry::web::service::online {
namespace {

using core::online::LiveSeries;
using core::online::LiveSeriesMap;
using core::trader::Trade;

// "k=v" pairs joined by ",", in the map's order; "" for no map.
std::string paramsText(const std::optional<json::TextMap>& params) {
  return params ? util::joinNameValues(*params, ",") : std::string();
}

// The result refers into the optional passed in, so that optional must outlive it and stay
// unchanged while the result is used.
const std::string& required(const std::optional<std::string>& text, const char* key) {
  if (!text) throw util::InvalidRequestError(std::string("The online request has no ") + key);
  return *text;
}

int32_t toMinutes(const std::string& intervalName) {
  return static_cast<int32_t>(util::wholeMinutes(core::data::ExchangeExtractor::fromString(intervalName)));
}

// A missing list is refused, but an empty one is accepted and gives no minutes.
std::vector<int32_t> toMinutes(const std::optional<std::vector<std::string>>& names, const char* key) {
  if (!names) throw util::InvalidRequestError(std::string("The online request has no ") + key);
  std::vector<int32_t> minutes;
  minutes.reserve(names->size());
  for (const std::string& name : *names) minutes.push_back(toMinutes(name));
  return minutes;
}

// A received history as a live series; a history without a candle cannot
// carry a run (every candle updates the series' last bar).
LiveSeries liveSeriesOf(core::series::BarSeries& series, const std::string& what) {
  if (series.getBarData().empty()) throw std::runtime_error("CreateOnlineRun answered no candle for " + what);
  // Moves the bars out, so the caller must not read its history afterwards.
  return std::make_shared<core::series::BarSeries>(std::move(series));
}

// An empty map is fine and gives an empty result; only an interval that is present without candles
// throws. The message then names it, as in "the interval of 15 minutes".
LiveSeriesMap liveSeriesOf(std::map<util::Duration, core::series::BarSeries>& histories, const std::string& what) {
  LiveSeriesMap out;
  for (auto& [interval, series] : histories) {
    out.emplace(interval,
                liveSeriesOf(series, what + " of " + std::to_string(util::wholeMinutes(interval)) + " minutes"));
  }
  return out;
}

double rounded(double value, int32_t decimals) {
  return util::parseDoubleAllowingSpecial(util::formatFixed(value, decimals));
}

}  // namespace

OnlineRunEnvironment OnlineRunEnvironment::real(util::FileStore dataFolder) {
  OnlineRunEnvironment environment;
  // One extractor serves every call of coins, kept alive by the lambda's shared pointer, while
  // connectors and signal clients are made anew for each call.
  auto extractor = std::make_shared<core::data::BinanceExtractor>(std::move(dataFolder));
  environment.coins = [extractor] { return extractor->getCoins(); };
  environment.connectors = [](const std::string& botPath) {
    return std::make_shared<core::online::ExchangeGrpcConnector>(botPath);
  };
  environment.signalClients = [](const std::string& botPath, const std::string& onlineId) {
    return std::make_shared<core::online::OnlineGrpcClient>(botPath, onlineId);
  };
  return environment;
}

// Swallows a failed save after logging it, so a storage error neither stops a run nor turns it
// into a failed start. The record in memory keeps its changes.
void saveOrLog(const db::OnlineCollection& collection, const db::Online& record, spdlog::logger& log) {
  try {
    collection.save(record);
  } catch (const std::exception& e) {
    util::logWithTrace(log, spdlog::level::err, "Error when persit online : " + util::shortDescription(e),
                       std::current_exception());
  }
}

OnlineRunnable::OnlineRunnable(std::shared_ptr<db::Online> online, const OnlineRunEnvironment& environment,
                               const db::OnlineCollection& collection, KeepStream keepStream)
    : online_(std::move(online)),
      environment_(environment),
      collection_(collection),
      keepStream_(std::move(keepStream)),
      log_(util::getLogger("wren.quarry.web.service.online.OnlineRunnable")) {
  if (!online_) throw std::logic_error("An online runnable needs a record");
  // This is a working copy: later changes to request_ do not reach the record, which has to be
  // updated separately. A record without a request gets an empty one, so start() fails on the
  // missing coin and run() notes that on the record.
  request_ = online_->getOnlineRequest().value_or(dto::OnlineRequest());
}

// Runs `change` while holding the lock of this record's ident. `change` must not save the record
// or call underLock() itself, because both take the same lock. The handle is declared before the
// guard so that it outlives the guard's unlock.
template <class F>
void OnlineRunnable::underLock(F change) {
  auto lock = db::onlineLocks().lockFor(online_->getIdent());
  util::MutexLock guard(lock.get());
  change(*online_);
}

void OnlineRunnable::run() {
  try {
    start();
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    const std::string trace = util::printableTrace(failure);
    try {
      // The fields are printed through textOrNull because a missing field may be the very failure
      // being reported.
      log_->error(
          "Error running online request with botName: {}, botPath: {}, indicatorParam: {}, symbol: {}, exchange: {}, "
          "Error: {}",
          util::textOrNull(request_.getBotName()), util::textOrNull(request_.getBotPath()),
          paramsText(request_.getIndicatorParam()), util::textOrNull(request_.getCoin()),
          util::textOrNull(request_.getExchange()), trace);
      markFailed("Error:" + trace);
    } catch (...) {
      // Nothing may leave a pool task.
    }
  }
}

// Status, note and end time change in one hold of the lock, so a reader that takes the lock never
// sees ERROR without its reason. The save waits until the lock is released because it takes that
// lock too.
void OnlineRunnable::markFailed(const std::string& note) {
  const int64_t now = util::toEpochMillis(environment_.clock->now());
  underLock([&](db::Online& online) {
    online.setStatus(db::OnlineStatus::ERROR);
    online.setNote(note);
    online.setEndTime(now);
  });
  saveOrLog(collection_, *online_, *log_);
}

// The order of the steps matters: the coin's precisions go into request_ before the create call
// reads them, the answer's id is needed for the signal client and the stream, and both listeners
// are set before the stream opens. An exception from any step is caught in run(), which marks the
// record failed.
void OnlineRunnable::start() {
  // The coin by its exact symbol (case counts) from the exchange's list,
  // whatever the request's exchange: online runs trade on the exchange.
  const std::string& symbol = required(request_.getCoin(), "coin");
  const core::data::CoinList coins = environment_.coins();
  domain::CoinInfoPtr coin;
  // A null list counts as a list without the coin, and null entries are skipped, so both end in
  // the error below.
  if (coins) {
    for (const auto& candidate : *coins) {
      if (candidate && candidate->getSymbol() == symbol) {
        coin = candidate;
        break;
      }
    }
  }
  if (!coin) throw util::InvalidRequestError("No coin " + symbol + " on the exchange");

  // The coin's precisions into the request, under the lock save takes.
  request_.setPricePrecision(coin->getPricePrecision());
  // Both copies need the precisions: getCreateOnlineResponse() reads request_, while the record is
  // what gets saved.
  request_.setQuantityPrecision(coin->getQuantityPrecision());
  request_.setTickSize(coin->getTickSize());
  underLock([&](db::Online& online) {
    online.setRequestPrecisions(coin->getPricePrecision(), coin->getQuantityPrecision(), coin->getTickSize());
  });

  // The run's connector and CreateOnlineRun; the record keeps the run's id.
  const std::string& botPath = required(request_.getBotPath(), "botPath");
  const std::shared_ptr<core::online::ExchangeConnector> connector = environment_.connectors(botPath);
  if (!connector) throw std::runtime_error("No exchange connector for " + botPath);
  const pb::CreateOnlineResponse answer = getCreateOnlineResponse(*connector);
  const std::string onlineId = answer.onlineid();
  // Set as soon as the run exists, so that a failure in a later step is saved on a record that
  // already names the run.
  underLock([&](db::Online& online) { online.setOnlineId(onlineId); });

  log_->info("Run online request with botName: {}, botPath: {}, indicatorParam: {}, symbol: {}, exchange: {}, cxid: {}",
             util::textOrNull(request_.getBotName()), botPath, paramsText(request_.getIndicatorParam()), symbol,
             util::textOrNull(request_.getExchange()), onlineId);

  // The series come from the answer's histories, whatever was asked for.
  grpc::service::OnlineHistory history = grpc::service::readOnlineHistory(answer);
  LiveSeries mainSeries = liveSeriesOf(history.mainSeries, "the main interval");
  LiveSeriesMap otherSeries = liveSeriesOf(history.otherSeries, "the interval");
  LiveSeriesMap btcDomSeries = liveSeriesOf(history.btcDomSeries, "the dominance index");

  // The bot on its signal client, and the run's service.
  const std::shared_ptr<core::online::SignalClient> signals = environment_.signalClients(botPath, onlineId);
  auto bot = std::make_shared<core::online::OnlineBot>(signals);
  core::bot::Params params;
  if (const auto& given = request_.getIndicatorParam()) {
    for (const auto& [key, value] : *given) params[key] = value;
  }
  // The order type can be dereferenced here because getCreateOnlineResponse() has already thrown
  // for a request without one.
  auto config = std::make_shared<const domain::BotConfig>(
      domain::getValue(*request_.getBotOrderType()), request_.isEnableCloseMode(), request_.getPreFetchBar(),
      request_.getInitBalance(), request_.getMakerFee(), request_.getTakerFee());
  auto service = std::make_shared<core::online::OnlineService>(
      std::move(params), std::move(mainSeries), std::move(otherSeries), std::move(btcDomSeries), coin,
      std::move(config), std::move(bot), connector, *environment_.clock, *environment_.sleeper);

  // The listeners, bound to this record.
  const int32_t pricePrecision = std::max(coin->getPricePrecision(), 0);
  // Captures the record and the precision rather than the runnable. The precision is a number of
  // decimals, so a negative one has been raised to 0.
  service->setTradeConsumer([online = online_, pricePrecision](const std::vector<core::trader::TradePtr>& trades) {
    updateTradePoints(*online, trades, pricePrecision);
  });
  const db::OnlineCollection* collection = &collection_;
  const util::Clock* clock = environment_.clock;
  // The collection and the clock are captured as plain pointers, so both must stay valid for as
  // long as the service may call this listener.
  service->setRunEndListener(
      [online = online_, collection, clock, log = log_](const std::optional<std::string>& failure) {
        // Any end of the stream counts as ERROR, even one without a failure; only the note tells
        // the two apart.
        const std::string note = failure.value_or("Stream candle completed");
        const std::string ident = online->getIdent();
        {
          // Does what underLock() does without needing the runnable. The block ends before the
          // save, which takes this lock itself.
          auto lock = db::onlineLocks().lockFor(ident);
          util::MutexLock guard(lock.get());
          online->setStatus(db::OnlineStatus::ERROR);
          online->setNote(note);
          online->setEndTime(util::toEpochMillis(clock->now()));
        }
        log->error("Online run {} stopped: {}; its orders on the exchange may still be open", ident, note);
        saveOrLog(*collection, *online, *log);
      });

  // The stream: the run goes on on its thread. RUNNING never covers the
  // ERROR of a stream that ended at once.
  std::unique_ptr<core::online::CandleSubscription> stream = service->run(onlineId);
  // The local pointer is the subscription's only owner, so without this hand-over the subscription
  // would be destroyed when start() returns.
  keepStream_(std::move(stream));
  underLock([](db::Online& online) { online.markRunningUnlessFailed(); });
  // Stores whichever status now stands, RUNNING or the ERROR set by the end listener.
  saveOrLog(collection_, *online_, *log_);
}

// Copies the request into the connector's own form and makes the call last, so a missing order
// type or interval throws before any run is created.
pb::CreateOnlineResponse OnlineRunnable::getCreateOnlineResponse(core::online::ExchangeConnector& connector) const {
  const std::optional<domain::BotOrderType>& orderType = request_.getBotOrderType();
  if (!orderType) throw util::InvalidRequestError("The online request has no botOrderType");
  core::online::OnlineRunRequest run;
  run.exchange = request_.getExchange();
  run.symbol = request_.getCoin();
  run.mainInterval = toMinutes(required(request_.getMainInterval(), "mainInterval"));
  run.otherIntervals = toMinutes(request_.getOtherIntervals(), "otherIntervals");
  run.btcDomIntervals = toMinutes(request_.getBtcDomIntervals(), "btcDomIntervals");
  run.initBalance = request_.getInitBalance();
  run.initBar = request_.getPreFetchBar();
  run.isEnableCloseMode = request_.isEnableCloseMode();
  run.makerFee = request_.getMakerFee();
  run.takerFee = request_.getTakerFee();
  // These three are the coin's values, which start() must have put into request_ before this call.
  run.pricePrecision = request_.getPricePrecision();
  run.quantityPrecision = request_.getQuantityPrecision();
  run.tickSize = request_.getTickSize();
  run.botOrderType = domain::getValue(*orderType);
  if (const auto& params = request_.getIndicatorParam()) {
    for (const auto& [key, value] : *params) run.config[key] = value;
  }
  return connector.createOnline(run);
}

// The price becomes text with a fixed number of decimals, while profit, fee and amount stay
// numbers rounded to that same price precision. With precision 2, a price of 101.5 gives "101.50"
// and a profit of 3.14159 gives 3.14.
dto::TradePointDto OnlineRunnable::createTradePointDto(const Trade& trade, int32_t pricePrecision) {
  std::string log = util::joinNameValues(trade.getMisc()->entries(), ",");
  dto::TradePointDto point(trade.getTradeTimeMillis(), util::formatFixed(trade.getPrice(), pricePrecision),
                           trade.getStatus(), trade.getType(), rounded(trade.getPnl(), pricePrecision),
                           rounded(trade.getFee(), pricePrecision), rounded(trade.getAmount(), pricePrecision),
                           std::move(log));
  // An entry carries its order payload and those of its stop-loss and take-profit, an exit only
  // its order payload, and a trade with neither status none.
  const bool entry = trade.hasStatus(Trade::ENTRY);
  if (entry || trade.hasStatus(Trade::EXIT)) point.setOrderPayload(trade.getPayload());
  if (entry) {
    point.setStoplossOrderPayload(trade.getStoplossPayload());
    point.setTakeProfitOrderPayload(trade.getTakeProfitPayload());
  }
  return point;
}

// Expects the run's whole list of trades, without null entries, since the points made from it
// replace the old ones. With 3 points on the record, a list of 3 changes nothing, while a list of
// 4 rebuilds all 4. A change to an earlier trade therefore shows only once the list has grown.
void OnlineRunnable::updateTradePoints(db::Online& online, const std::vector<core::trader::TradePtr>& trades,
                                       int32_t pricePrecision) {
  if (trades.size() <= online.tradePointCount()) return;
  std::vector<dto::TradePointDto> points;
  points.reserve(trades.size());
  for (const core::trader::TradePtr& trade : trades) points.push_back(createTradePointDto(*trade, pricePrecision));
  online.setTradePointDtos(std::move(points));
}

}  // namespace wren::quarry::web::service::online
