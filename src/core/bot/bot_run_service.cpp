/*
 * Steps one strategy through a bar series and books its trades, one position or waiting order at a
 * time. The status drives it: WAIT_ORDER asks the bot for a signal, a limit order passes through
 * WAIT_LIMIT_ORDER_FILL, and IN_POSITION watches for stop loss, take profit or a close signal
 * before returning to WAIT_ORDER or ending in EXIT. Each step first settles what is already open,
 * then looks for a new entry. The trader keeps the booked trades and the balance, and exit() turns
 * them into the result together with the series and the charts.
 */
#include "core/bot/bot_run_service.h"

#include <functional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "core/data/date_time_util.h"
#include "core/data/price_precision_detector.h"
#include "core/trader/default_trader.h"
#include "util/logging.h"
#include "util/number_text.h"
#include "util/text.h"

namespace wren::quarry::core::bot {
namespace {

using domain::BotOrderType;
using domain::BotStatus;
using series::Bar;
using trader::Trade;
using trader::TradePtr;

constexpr int64_t kMillisPerMinute = 60'000;
// Bars fetched ahead of the step.
constexpr int64_t kPrefetchDistance = 16;

// Checks a pointer while passing it through, so it can sit in the initializer list: a missing
// argument throws before the trader exists or the bot is initialised.
template <typename T>
T requireArgument(T value, const char* what) {
  if (!value) throw std::logic_error(std::string("A run needs ") + what);
  return value;
}

std::string barTime(const Bar& bar) {
  return data::DateTimeUtil::toDateTimeStr(util::toEpochMillis(bar.getBeginTime()));
}

}  // namespace

BotRunService::BotRunService(Params indicatorParam, domain::SeriesPtr mainSeries, domain::SeriesMap otherBarSeries,
                             domain::SeriesMap btcDomBarSeries, domain::CoinInfoPtr coinInfo,
                             std::shared_ptr<const domain::BotConfig> botConfig, std::shared_ptr<BaseBot> bot)
    : bot_(requireArgument(std::move(bot), "a bot")),
      indicatorParam_(std::move(indicatorParam)),
      mainSeries_(requireArgument(std::move(mainSeries), "a main bar series")),
      otherBarSeries_(std::move(otherBarSeries)),
      btcDomBarSeries_(std::move(btcDomBarSeries)),
      coinInfo_(requireArgument(std::move(coinInfo), "a coin")),
      botConfig_(requireArgument(std::move(botConfig), "a bot configuration")),
      logger_(util::getLogger("wren.quarry.core.bot.BotRunService")) {
  trader_ = std::make_shared<trader::DefaultTrader>(botConfig_->getInitBalance());
  // Comes last because init may be costly or fail, as with a bot that fetches its whole answer
  // here. An exception leaves no run object behind.
  bot_->init(indicatorParam_);
}

// Puts the series pointer behind a reference count of this run's own. Trade bars then count there,
// not on the counter that all holders of the series share, and still keep the series alive.
void BotRunService::shareTradeBars() { tradeBarOwner_ = std::make_shared<const domain::SeriesPtr>(mainSeries_); }

// Returns a pointer into the series when sharing is on and the bar lies in its storage, otherwise
// a copy of the bar. Shared pointers stay valid only while the series' bar vector is not resized,
// so sharing suits a series that no longer changes.
trader::BarPtr BotRunService::tradeBarOf(const Bar& bar) const {
  if (tradeBarOwner_) {
    const std::vector<Bar>& bars = mainSeries_->getBarData();
    const std::less<const Bar*> before;
    // std::less orders even unrelated pointers, which a plain < does not guarantee. The range is
    // half open: the address just past the last bar counts as outside and leads to a copy.
    if (!bars.empty() && !before(&bar, bars.data()) && before(&bar, bars.data() + bars.size())) {
      return trader::BarPtr(tradeBarOwner_, &bar);
    }
  }
  return std::make_shared<const Bar>(bar);
}

// Runs from the configured first bar to the end index inclusive, or until a step asks to stop. If
// the first bar lies beyond the end, no step runs and the result is still built by exit().
result::ExitTradeData BotRunService::runTest() {
  const std::vector<Bar>& bars = mainSeries_->getBarData();
  // 64-bit, so that a series ending at the largest index cannot overflow.
  for (int64_t i = botConfig_->getInitBar(); i <= mainSeries_->getEndIndex(); ++i) {
    // A step does too much work for the processor to run ahead to the next
    // bars, so each bar's first read would wait for memory: fetch ahead.
    if (i >= 0 && i + kPrefetchDistance < static_cast<int64_t>(bars.size())) {
      // With 100 bars the last fetch happens at i = 83, for bar 99. The first and the last hot
      // byte are both touched because the hot part may cross a cache-line border.
      const char* hot = reinterpret_cast<const char*>(&bars[static_cast<size_t>(i + kPrefetchDistance)]);
      __builtin_prefetch(hot);
      __builtin_prefetch(hot + Bar::kHotBytes - 1);
    }
    if (!runTest(static_cast<int32_t>(i))) return exit();
  }
  return exit();
}

// Settling comes before trading. In the other order a limit order placed on this bar would at once
// be tested against the same bar's range. It also means that a bar which closes a position or
// drops an expired order can open the next one. False ends the run: the trader stopped it or no
// capacity is left.
bool BotRunService::runTest(int32_t i) {
  updateTradingFactor(i);
  trade(i);
  return !(botStatus_ == BotStatus::EXIT || trader_->getCapacity() <= 0);
}

result::ExitTradeData BotRunService::exit() {
  result::ExitTradeData data = trader_->exitTrade();
  data.setMainBarSeries(mainSeries_);
  data.setCharts(bot_->getChartList());
  return data;
}

void BotRunService::updateTradingFactor(int32_t i) { updateBotStatus(i); }

void BotRunService::updateBotStatus(int32_t i) {
  if (isWaitingForLimitOrderFill() && !tradeWaitingFillList_.empty()) {
    // Leaves one of three states: filled and in position, timed out and ready for a signal, or
    // still waiting.
    botStatus_ = checkAndUpdateCurrentBotStatus(i);
  }
  // Also right after a fill: the fill's own bar is then skipped by isSameBar.
  if (isInPosition()) handleInPositionStatus(i);
}

bool BotRunService::isWaitingForLimitOrderFill() const { return botStatus_ == BotStatus::WAIT_LIMIT_ORDER_FILL; }

bool BotRunService::isInPosition() const { return botStatus_ == BotStatus::IN_POSITION; }

// The status check is what limits a run to one open position or waiting order, since entries are
// created nowhere else.
void BotRunService::trade(int32_t i) {
  if (botStatus_ != BotStatus::WAIT_ORDER) return;
  const Bar& bar = mainSeries_->getBar(i);
  // Both are always asked, sell first; nothing is built without a signal.
  const bool sell = bot_->isSell(i);
  const bool buy = bot_->isBuy(i);
  if (!sell && !buy) return;

  domain::TradeMetadata metadata;
  std::string_view type;
  if (sell) {
    metadata = bot_->sell(i);
    type = Trade::SELL;
  }
  // When both signals are set, buy overwrites the metadata and type, so the entry is a buy even
  // though sell() was asked as well.
  if (buy) {
    metadata = bot_->buy(i);
    type = Trade::BUY;
  }
  // Any order type other than MARKET takes the waiting path. A market entry is priced at the bar's
  // close and ignores the price in the metadata: with a close of 100.5 and a metadata price of
  // 100, it enters at 100.5.
  const bool market = botConfig_->getBotOrderType() == domain::getValue(BotOrderType::MARKET);
  // The fill and the exits later pass this map on through getMisc().
  auto misc = std::make_shared<trader::MiscMap>();
  misc->put("symbol", coinInfo_->getSymbol());
  misc->put("pricePrecision", std::to_string(coinInfo_->getPricePrecision()));
  TradePtr entry = Trade::TradeBuilder::createTrade()
                       .withStatus(market ? Trade::ENTRY : Trade::WAIT_FILL)
                       .withSymbol(coinInfo_->getSymbol())
                       .withMisc(misc)
                       .withFee(0)
                       .withPnl(0)
                       .withFilled(false)
                       .withTradeBar(tradeBarOf(bar))
                       .withType(type)
                       .withPrice(market ? bar.closeValue() : metadata.getPrice())
                       .withAmount(metadata.getAmount())
                       .withTakeProfitPrice(metadata.getTakeProfitPrice())
                       .withStoplossPrice(metadata.getTakeStopLossPrice())
                       .withWaitingMinutes(metadata.getWaitingMinutes())
                       .withId(metadata.getOrderId())
                       .withTakeProfitId(metadata.getTakeProfitOrderId())
                       .withStoplossId(metadata.getTakeStopLossOrderId())
                       .build();
  misc->put("tradeLog", metadata.getTradeLog());

  if (market) {
    // A trader that places real orders may refuse the entry; then no
    // position is open and the next signal is awaited.
    if (trader_->addTrade(entry, coinInfo_)) {
      botStatus_ = BotStatus::IN_POSITION;
    } else {
      logger_->warn("{} : {} - entry at {} refused by the trader, waiting for the next signal", type,
                    coinInfo_->getSymbol(), barTime(bar));
      onEntryRefused(*entry);
    }
  } else {
    // The trader hears nothing of a limit order until it fills, so one that times out leaves no
    // trade behind.
    tradeWaitingFillList_.push_back(entry);
    botStatus_ = BotStatus::WAIT_LIMIT_ORDER_FILL;
  }
  logEntry(*entry, metadata);
}

// Needs a non-empty waiting list, as it reads the front element; updateBotStatus checks that
// first.
BotStatus BotRunService::checkAndUpdateCurrentBotStatus(int32_t i) {
  const Bar& bar = mainSeries_->getBar(i);
  // Only the first waiting order is tested; the fill test comes first, so a
  // bar past the deadline that reaches the price still fills it.
  const Trade& waiting = *tradeWaitingFillList_.front();
  if (limitOrderFullFilled(waiting, bar)) return fillWaitingOrder(bar);
  if (isWaitingOrderTimedOut(waiting, bar)) dropWaitingOrders();
  return botStatus_;
}

// Touching the price is enough. A buy at 100 fills on a low of 100 or 99.5 but not on 100.5; a
// sell at 100 fills on a high of 100 or more. An order with neither side never fills.
bool BotRunService::limitOrderFullFilled(const Trade& trade, const Bar& bar) {
  if (trade.isBuy()) return trade.getPrice() >= bar.lowValue();
  if (trade.isSell()) return trade.getPrice() <= bar.highValue();
  return false;
}

// The comparison is strict: an order from 10:00 with 15 waiting minutes is still alive on the bar
// that begins at 10:15 and expires on the first one beginning later. The 128-bit arithmetic keeps
// a very large waiting time from overflowing.
bool BotRunService::isWaitingOrderTimedOut(const Trade& waiting, const Bar& bar) {
  const __int128 deadline = static_cast<__int128>(waiting.getTradeTimeMillis()) +
                            static_cast<__int128>(waiting.getWaitingMinutes()) * kMillisPerMinute;
  return deadline < util::toEpochMillis(bar.getBeginTime());
}

// Books the order at its limit price, even when the bar traded beyond it. The new trade carries
// the fill bar, so its trade time is the fill's and isSameBar can recognise that bar.
BotStatus BotRunService::fillWaitingOrder(const Bar& bar) {
  const TradePtr waiting = tradeWaitingFillList_.front();
  // A new trade: the waiting one is never booked, and its ids stay behind.
  Trade::TradeBuilder builder = Trade::TradeBuilder::createTrade();
  if (waiting->getType()) builder.withType(*waiting->getType());
  TradePtr filled = builder.withStatus(Trade::ENTRY)
                        .withSymbol(waiting->getSymbol())
                        .withFee(0)
                        .withPnl(0)
                        .withFilled(true)
                        .withMisc(waiting->getMisc())
                        .withPrice(waiting->getPrice())
                        .withTakeProfitPrice(waiting->getTakeProfitPrice())
                        .withStoplossPrice(waiting->getStoplossPrice())
                        .withWaitingMinutes(waiting->getWaitingMinutes())
                        .withTradeBar(tradeBarOf(bar))
                        .withAmount(waiting->getAmount())
                        .build();
  trader_->addTrade(filled, coinInfo_);
  botStatus_ = BotStatus::IN_POSITION;
  logFill(*filled, *waiting, bar);
  tradeWaitingFillList_.clear();
  return botStatus_;
}

BotStatus BotRunService::dropWaitingOrders() {
  // Must run before the clear, as it reads the waiting orders.
  logTimeOut();
  tradeWaitingFillList_.clear();
  // Back to WAIT_ORDER, so trade() may act on a new signal on this very bar.
  botStatus_ = BotStatus::WAIT_ORDER;
  return botStatus_;
}

void BotRunService::handleInPositionStatus(int32_t i) {
  const TradePtr& last = trader_->getLastTrade(coinInfo_);
  if (!last) {
    throw std::logic_error("In position without a booked entry for " + coinInfo_->getSymbol() + " at bar " +
                           std::to_string(i));
  }
  // The trade itself outlives the booking of its exit; `last` may not.
  const Trade& entry = *last;
  const Bar& bar = mainSeries_->getBar(i);
  // The range of the fill's bar may include prices from before the fill, so it cannot tell whether
  // the stop or target was reached afterwards.
  if (isSameBar(entry, bar)) return;
  const PositionState state(entry, bar);
  // The stop is tested first: a bar that hits both levels counts as a loss, since its high and low
  // do not tell which came first. The bot's close signal is considered only when neither was hit.
  if (state.isHitStopLoss()) {
    botStatus_ = addStopLossTrade(entry, bar);
  } else if (state.isHitTakeProfit()) {
    botStatus_ = addTakeProfitTrade(entry, bar);
  } else if (shouldClosePosition(state, entry, i)) {
    botStatus_ = addClosePositionTrade(entry, bar);
  }
}

// Compares begin times, not addresses, because the trade may hold a copy of the bar. A trade
// without a bar never matches.
bool BotRunService::isSameBar(const Trade& trade, const Bar& bar) {
  return trade.hasTradeBar() && trade.getTradeTimeMillis() == util::toEpochMillis(bar.getBeginTime());
}

bool BotRunService::shouldClosePosition(const PositionState& state, const Trade& entry, int32_t i) {
  // Only in close mode, and only the open side's question is asked.
  if (!botConfig_->isEnableCloseMode() || state.isHitStopLoss() || state.isHitTakeProfit()) return false;
  if (entry.isBuy()) return bot_->isCloseBuyPosition(i);
  if (entry.isSell()) return bot_->isCloseSellPosition(i);
  return false;
}

// Gives the fee per unit for entry and exit together; callers multiply by the amount. With a maker
// fee of 0.0002 and a taker fee of 0.0005, entering at 100 and leaving at 110 costs 0.02 + 0.055 =
// 0.075 for a limit entry and 0.05 + 0.055 = 0.105 otherwise.
double BotRunService::calculateFee(double entryPrice, double exitPrice) const {
  // Only a limit entry pays the maker fee; every exit is a market order.
  if (botConfig_->getBotOrderType() == domain::getValue(BotOrderType::LIMIT_ORDER)) {
    return entryPrice * botConfig_->getMakerFee() + exitPrice * botConfig_->getTakerFee();
  }
  return entryPrice * botConfig_->getTakerFee() + exitPrice * botConfig_->getTakerFee();
}

// The exit carries the fee of both sides, because the entry was booked with a fee of 0. It is
// worked out at the stop price, however far the bar went past it.
BotStatus BotRunService::addStopLossTrade(const Trade& entry, const Bar& bar) {
  const double fee = entry.getAmount() * calculateFee(entry.getPrice(), entry.getStoplossPrice());
  return bookExit(entry.createStopLossTrade(tradeBarOf(bar), entry.getMisc(), fee), bar, false);
}

// Like the stop, the fee rests on the target price and not on the bar's high or low.
BotStatus BotRunService::addTakeProfitTrade(const Trade& entry, const Bar& bar) {
  const double fee = entry.getAmount() * calculateFee(entry.getPrice(), entry.getTakeProfitPrice());
  return bookExit(entry.createTakeProfitTrade(tradeBarOf(bar), entry.getMisc(), fee), bar, false);
}

// A close signal has no price of its own, so the bar's close serves both as exit price and as
// basis for the exit fee.
BotStatus BotRunService::addClosePositionTrade(const Trade& entry, const Bar& bar) {
  const double close = bar.closeValue();
  const double fee = entry.getAmount() * calculateFee(entry.getPrice(), close);
  return bookExit(entry.createExitTrade(tradeBarOf(bar), entry.getMisc(), fee, close), bar, true);
}

// The trader's answer decides what follows: true frees the run for the next signal, false sets
// EXIT, which makes the current step the last one.
BotStatus BotRunService::bookExit(const TradePtr& exit, const Bar& bar, bool closeSignal) {
  botStatus_ = trader_->addTrade(exit, coinInfo_) ? BotStatus::WAIT_ORDER : BotStatus::EXIT;
  logExit(*exit, bar, closeSignal);
  return botStatus_;
}

// The debug lines are built only when they will be written: a back-test
// must not pay for text nobody reads.

void BotRunService::logEntry(const Trade& entry, const domain::TradeMetadata& metadata) const {
  if (!debugEnabled()) return;
  const int32_t precision = data::PricePrecisionDetector::getPricePrecision(*coinInfo_, entry.getPrice());
  logger_->debug(fmt::format(
      "{} : {} - [{} : {},TP  {}, SL : {}, Vol : {}] at {} , {}, Wait {}", util::textOrNull(entry.getType()),
      coinInfo_->getSymbol(), util::textOrNull(entry.getStatus()), util::formatFixed(entry.getPrice(), precision),
      util::formatFixed(entry.getTakeProfitPrice(), precision), util::formatFixed(entry.getStoplossPrice(), precision),
      util::doubleToText(entry.getAmount()), barTime(*entry.getTradeBar()), metadata.getTradeLog(),
      metadata.getWaitingMinutes()));
}

void BotRunService::logFill(const Trade& filled, const Trade& waiting, const Bar& bar) const {
  if (!debugEnabled()) return;
  logger_->debug(fmt::format(
      "{} : {} - [Entry : {},TP : {}, SL : {}, Vol {}] at {} ", util::textOrNull(filled.getType()),
      coinInfo_->getSymbol(), util::doubleToText(waiting.getPrice()), util::doubleToText(waiting.getTakeProfitPrice()),
      util::doubleToText(waiting.getStoplossPrice()), util::doubleToText(waiting.getAmount()), barTime(bar)));
}

// Expects at least one waiting order. Prices are joined with commas, such as "100.00,99.50", while
// the minutes come from the first order, the one whose deadline was tested.
void BotRunService::logTimeOut() const {
  if (!debugEnabled()) return;
  std::string prices;
  for (const TradePtr& waiting : tradeWaitingFillList_) {
    if (!prices.empty()) prices += ',';
    prices += util::formatFixed(waiting->getPrice(), 2);
  }
  logger_->debug(fmt::format("Clear waiting order due to time_out : {} , after {}", prices,
                             tradeWaitingFillList_.front()->getWaitingMinutes()));
}

// The fee appears only in the stop and target form; the close-signal form gives the profit
// unrounded instead of with two decimals.
void BotRunService::logExit(const Trade& exit, const Bar& bar, bool closeSignal) const {
  if (!debugEnabled()) return;
  if (closeSignal) {
    logger_->debug(fmt::format("{} : {} - [CLOSE : {}, PNL : {}] at {}", util::textOrNull(exit.getType()),
                               coinInfo_->getSymbol(), util::doubleToText(exit.getPrice()),
                               util::doubleToText(exit.getPnl()), barTime(bar)));
  } else {
    logger_->debug(fmt::format("{} : {} - [EXIT : {}, PNL : {}, FEE : {}] at {}", util::textOrNull(exit.getType()),
                               coinInfo_->getSymbol(), util::doubleToText(exit.getPrice()),
                               util::formatFixed(exit.getPnl(), 2), util::formatFixed(exit.getFee(), 2), barTime(bar)));
  }
}

}  // namespace wren::quarry::core::bot
