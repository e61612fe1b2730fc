/*
 * Sends the market and protective orders of an unfilled entry or exit to the exchange and books
 * the trade in the inherited ledger once they have succeeded. addTrade picks the path by status;
 * both paths format their texts once, send them through createOrder, which retries refusals, and
 * write the answer's id, payload and executed price back into the trade. An entry whose protection
 * is refused is closed again at once. What a failure leaves behind outlives the call in members,
 * and the caller has to read them after a false result or an exception, since neither tells what
 * is still open.
 */
#include "core/trader/exchange_trader.h"

#include <cmath>
#include <exception>
#include <stdexcept>

#include "core/data/price_precision_detector.h"
#include "grpc/service/strategy_call_error.h"
#include "util/failure_text.h"
#include "util/logging.h"
#include "util/number_text.h"

namespace wren::quarry::core::trader {
namespace {

constexpr int32_t kBuySide = online::pb::BUY;
constexpr int32_t kSellSide = online::pb::SELL;
constexpr int32_t kMarketType = online::pb::MARKET;
constexpr int32_t kStopLossType = online::pb::SL_MARKET;
constexpr int32_t kTakeProfitType = online::pb::TP_MARKET;
constexpr const char* kMarket = "market";

// Used for orders that undo a position: the stop-loss, take-profit and emergency close of a long
// are sells, those of a short are buys.
int32_t oppositeSide(int32_t side) { return side == kBuySide ? kSellSide : kBuySide; }

// An order's id followed by what became of it ("ex-2 cancelled"); the
// outcome alone when the order has no id.
std::string orderOutcome(const std::string& id, const std::string& outcome) {
  return id.empty() ? outcome : id + " " + outcome;
}

// The trade's own id when it has a non-empty one, else a new one: the
// exchange then knows a retried order as the same order.
std::string clientOrderIdOf(const Trade& trade) {
  // The result is a copy, so it still names the order as it was sent after setId has put the
  // exchange's own id into the trade.
  const OptionalText& id = trade.getId();
  return id && !id->empty() ? *id : Trade::generateRandomId();
}

}  // namespace

// What every order of one trade says alike.
struct ExchangeTrader::OrderText {
  std::string symbol;
  int32_t side;          // of the trade itself
  std::string sideName;  // "buy" or "sell"
  // Must stay declared before price: members are initialised in declaration order, and the
  // initialiser of price reads pricePrecision.
  int32_t pricePrecision;
  std::string price;
  std::string quantity;

  // The texts are fixed here, before an executed price replaces the planned one in the trade. An
  // emergency close therefore sends the planned price text, and the entry, its protective orders
  // and its close all carry the identical quantity text.
  OrderText(const Trade& trade, const domain::CoinInfo& coin)
      : symbol(coin.getSymbol()),
        side(trade.isBuy() ? kBuySide : kSellSide),
        sideName(trade.isBuy() ? "buy" : "sell"),
        pricePrecision(data::PricePrecisionDetector::getPricePrecision(coin, trade.getPrice())),
        price(formatPrecision(trade.getPrice(), pricePrecision)),
        quantity(formatPrecision(trade.getAmount(), coin.getQuantityPrecision())) {}
};

std::string UnmanagedPosition::describe() const {
  std::string text = symbol + " " + side + " " + quantity + " (";
  for (size_t k = 0; k < orders.size(); ++k) {
    if (k > 0) text += ", ";
    text += orders[k].first + " order " + orders[k].second;
  }
  return text + ")";
}

ExchangeTrader::ExchangeTrader(double initBalance, std::shared_ptr<online::ExchangeConnector> exchangeGrpcConnector,
                               const util::Sleeper& sleeper)
    : DefaultTrader(initBalance),
      exchangeGrpcConnector_(std::move(exchangeGrpcConnector)),
      sleeper_(&sleeper),
      log_(util::getLogger("wren.quarry.core.trader.ExchangeTrader")) {
  // The member is tested, not the parameter: the parameter has been moved from by now and would be
  // null even for a valid connector.
  if (!exchangeGrpcConnector_) throw std::logic_error("An exchange trader needs a connector");
}

std::string ExchangeTrader::formatPrecision(double value, int32_t decimals) {
  return util::formatFixed(value, decimals);
}

// Orders come first and booking last, so a refusal or an exception leaves the ledger without the
// trade. An exception also skips the reset below, which keeps the id of an unsettled closing order
// for the next try.
bool ExchangeTrader::addTrade(const TradePtr& trade, const domain::CoinInfoPtr& coin) {
  if (!trade || !coin) throw std::logic_error("An exchange trader books a trade of a coin: one is missing");
  // The run's list exists even when its first trade is refused.
  traderMap_.getOrCreate(coin);
  // A trade that is filled, or that has neither status tested here, falls through to the booking
  // without touching the exchange.
  if (!trade->isFilled()) {
    if (trade->hasStatus(Trade::ENTRY)) {
      if (!processEntryTrade(trade, *coin)) return false;
    } else if (trade->hasStatus(Trade::EXIT)) {
      if (!processExitTrade(*trade, *coin)) return false;
    }
  }
  // Whatever closed or opened since, an earlier closing order's id is no
  // longer the next closing order's.
  unsettledClosingId_.reset();
  return DefaultTrader::addTrade(trade, coin);
}

// Runs in three stages: the market order, the two protective orders, and the clean-up if one of
// those is refused. Returning false or throwing keeps addTrade from booking the trade. Takes the
// shared pointer because an emergency close hands this same trade object on to the caller.
bool ExchangeTrader::processEntryTrade(const TradePtr& placed, const domain::CoinInfo& coin) {
  Trade& trade = *placed;
  const OrderText order(trade, coin);
  const std::string clientId = clientOrderIdOf(trade);
  online::pb::CreateOrderResponse entry;
  try {
    entry = createOrder(clientId, order.symbol, order.side, kMarketType, order.price, order.quantity);
  } catch (const grpc::service::StrategyCallError& failure) {
    // The call may have reached the exchange: a position may be open that
    // nothing protects or books, and a later entry would open a second one.
    recordUnmanaged(order, {{"entry", clientId + " failed, outcome unknown: " + failure.shortDescription()}});
    log_->error("Entry order of {} {} {} failed and may have been carried out: {}", order.sideName, order.quantity,
                order.symbol, getUnmanagedPosition()->describe());
    throw;
  }
  // Set before the success check, so a refused entry also carries the id and payload of its last
  // answer. From here on the trade's id is the exchange's, which the records of a failed
  // protection quote.
  trade.setId(entry.orderid());
  trade.setPayload(entry.payload());
  // Protective orders of an entry that is not open would be live stop orders
  // without a position, able to open one.
  if (!entry.issuccess()) return false;
  // Has to happen before the booking: the exits made from this entry compute their pnl from its
  // price. The stop-loss and take-profit prices stay as planned and do not shift with the executed
  // price.
  trade.setPrice(executedPriceOf(entry, trade.getPrice()));

  // Declared outside the try so that the handler can tell how far the placing got: true here with
  // an exception means the stop-loss is live and the take-profit call failed.
  bool stopLossPlaced = false;
  bool takeProfitPlaced = false;
  try {
    // A refused stop-loss does not stop the take-profit from being tried; the two results are
    // judged together below. Only an exception skips the second order.
    stopLossPlaced = createStopLossOrder(trade, order);
    takeProfitPlaced = createTakeProfitOrder(trade, order);
  } catch (...) {
    // The entry is open and the state of its protection unknown.
    std::vector<std::pair<std::string, std::string>> orders = {{"entry", entry.orderid()}};
    if (stopLossPlaced) orders.emplace_back("stop-loss", trade.getStoplossId().value_or(""));
    recordUnmanaged(order, std::move(orders));
    log_->error("Entry {} of {} {} {} is open and an order protecting it failed: {}", entry.orderid(), order.sideName,
                order.quantity, order.symbol, getUnmanagedPosition()->describe());
    throw;
  }
  // Both calls were answered, so it is known which orders exist, and the entry can be unwound. One
  // refusal is enough: an entry with a stop-loss but no take-profit is closed too.
  if (!stopLossPlaced || !takeProfitPlaced) {
    closeUnprotectedEntry(placed, order, stopLossPlaced, takeProfitPlaced);
    return false;
  }
  log_->info(
      "Trade {} created successfully : place {} order {} {} {} at {} , place SL order {} at {} , place TP "
      "order {} at {}",
      entry.orderid(), kMarket, order.sideName, order.quantity, order.symbol, util::doubleToText(trade.getPrice()),
      trade.getStoplossId().value_or(""), util::doubleToText(trade.getStoplossPrice()),
      trade.getTakeProfitId().value_or(""), util::doubleToText(trade.getTakeProfitPrice()));
  return true;
}

// Sends one market order on the trade's own side, not the opposite one: an exit of a long is
// already a "sell" trade. If the call throws, the trade's id, payload and price stay untouched.
bool ExchangeTrader::processExitTrade(Trade& trade, const domain::CoinInfo& coin) {
  const OrderText order(trade, coin);
  const bool ownId = trade.getId() && !trade.getId()->empty();
  // The trade's own id wins, then the id of an unsettled closing order, then a new random one. For
  // example, an exit without an id is sent as X and the call fails; the next exit, a new trade
  // without an id, is sent as X again, so the exchange can recognise the repeat.
  const std::string clientId = !ownId && unsettledClosingId_ ? *unsettledClosingId_ : clientOrderIdOf(trade);
  online::pb::CreateOrderResponse answer;
  try {
    answer = createOrder(clientId, order.symbol, order.side, kMarketType, order.price, order.quantity);
  } catch (...) {
    // The exchange may have closed the position: the next try must be
    // known to it as this same order.
    unsettledClosingId_ = clientId;
    throw;
  }
  // Any answer settles the question, a refusal included: the outcome is known, so the next closing
  // order may go out under a fresh id.
  unsettledClosingId_.reset();
  if (answer.issuccess()) {
    // pnl and fee stay as the run loop computed them at the bar's close.
    trade.setPrice(executedPriceOf(answer, trade.getPrice()));
    log_->info("Trade {} created successfully : place {} order {} {} {} at {}", clientId, kMarket, order.sideName,
               order.quantity, order.symbol, util::doubleToText(trade.getPrice()));
  }
  // Done for a refusal as well, after the log line above has named the order by its client id.
  trade.setId(answer.orderid());
  trade.setPayload(answer.payload());
  return answer.issuccess();
}

// Sends the trade's full quantity on the opposite side under a fresh id: a long bought at 100 with
// its stop at 95 gets a sell stop order at 95. The answer's id and payload are stored even when it
// is a refusal, so that closeUnprotectedEntry can name the failed order.
bool ExchangeTrader::createStopLossOrder(Trade& trade, const OrderText& order) {
  const online::pb::CreateOrderResponse answer =
      createOrder(Trade::generateRandomId(), order.symbol, oppositeSide(order.side), kStopLossType,
                  formatPrecision(trade.getStoplossPrice(), order.pricePrecision), order.quantity);
  trade.setStoplossId(answer.orderid());
  trade.setStoplossPayload(answer.payload());
  return answer.issuccess();
}

// Mirrors createStopLossOrder with the take-profit price and type; the fresh id keeps the two
// protective orders distinct for the exchange.
bool ExchangeTrader::createTakeProfitOrder(Trade& trade, const OrderText& order) {
  const online::pb::CreateOrderResponse answer =
      createOrder(Trade::generateRandomId(), order.symbol, oppositeSide(order.side), kTakeProfitType,
                  formatPrecision(trade.getTakeProfitPrice(), order.pricePrecision), order.quantity);
  trade.setTakeProfitId(answer.orderid());
  trade.setTakeProfitPayload(answer.payload());
  return answer.issuccess();
}

online::pb::CreateOrderResponse ExchangeTrader::createOrder(const std::string& orderId, const std::string& symbol,
                                                            int32_t side, int32_t type, const std::string& price,
                                                            const std::string& quantity) {
  // This first attempt is outside the loop, so an order is sent at most six times, each time with
  // the same id. Nothing here catches an exception, so one from any attempt ends the retries at
  // once.
  online::pb::CreateOrderResponse answer =
      exchangeGrpcConnector_->createOrder(orderId, symbol, side, type, price, quantity);
  for (int k = 1; k <= kMaxRetries && !answer.issuccess(); ++k) {
    // The first retry follows without a pause (k = 1 gives 0) and the fifth after 2000 ms; the
    // waits add up to at most 5000 ms, during which the calling thread is blocked.
    const int64_t wait = (k - 1) * kRetryStepMillis;
    sleeper_->sleepFor(util::Duration(wait));
    log_->error("Failed to create order {} ,wait {} millis then retrying... {}", answer.payload(), wait, k);
    answer = exchangeGrpcConnector_->createOrder(orderId, symbol, side, type, price, quantity);
  }
  if (!answer.issuccess()) log_->error("Failed to create order {} after {} retries", answer.payload(), kMaxRetries);
  return answer;
}

// Cancels the protective orders before closing, because one left live after the close could open a
// new position. Each step adds its outcome to one list, which ends up either in the emergency
// close or in the unmanaged record.
void ExchangeTrader::closeUnprotectedEntry(const TradePtr& entry, const OrderText& order, bool stopLossPlaced,
                                           bool takeProfitPlaced) {
  const Trade& trade = *entry;
  std::vector<std::pair<std::string, std::string>> orders = {{"entry", trade.getId().value_or("")}};
  const auto cancelPlaced = [&](const char* label, bool placed, const OptionalText& id) {
    // A refused order has nothing to cancel; it is only listed, with its id if the answer brought
    // one.
    if (!placed) {
      orders.emplace_back(label, orderOutcome(id.value_or(""), "failed"));
      return;
    }
    std::string outcome = "cancelled";
    try {
      // Cancels by the id that the exchange returned, not by the client id the order was sent
      // under.
      const online::pb::CancelOrderResponse answer = exchangeGrpcConnector_->cancelOrder(order.symbol, id);
      if (!answer.issuccess()) outcome = "cancel refused: " + answer.payload();
    } catch (const std::exception& failure) {
      // The position comes first: it is closed all the same.
      outcome = "cancel failed: " + util::shortDescription(failure);
      // Kept apart from the text outcome so that the caller can cancel again; ids pile up here
      // until takeFailedCancellations empties the list.
      failedCancellations_.push_back(id.value_or(""));
    }
    orders.emplace_back(label, orderOutcome(id.value_or(""), outcome));
  };
  cancelPlaced("stop-loss", stopLossPlaced, trade.getStoplossId());
  cancelPlaced("take-profit", takeProfitPlaced, trade.getTakeProfitId());

  // Held in a variable because a call that throws leaves no answer, and the record then needs this
  // id to name the order.
  const std::string closingId = Trade::generateRandomId();
  online::pb::CreateOrderResponse closing;
  try {
    closing = createOrder(closingId, order.symbol, oppositeSide(order.side), kMarketType, order.price, order.quantity);
  } catch (...) {
    orders.emplace_back("closing", closingId + " failed");
    recordUnmanaged(order, orders);
    log_->error("Entry of {} {} {} lost its protection and could not be closed: {}", order.sideName, order.quantity,
                order.symbol, getUnmanagedPosition()->describe());
    throw;
  }
  if (closing.issuccess()) {
    orders.emplace_back("closing", orderOutcome(closing.orderid(), "placed"));
    // Filled in directly and not through recordUnmanaged: the position is closed, so
    // getUnmanagedPosition must not report it.
    UnmanagedPosition closed{order.symbol, order.sideName, order.quantity, orders};
    log_->error("Entry of {} {} {} lost its protection and was closed: {}", order.sideName, order.quantity,
                order.symbol, closed.describe());
    // Comes after the log line because `closed` is moved away here. The entry is shared, not
    // copied, and a second emergency close would replace one that has not been taken yet.
    emergencyClose_ = EmergencyClose{entry, closing.orderid(), closing.payload(),
                                     executedPriceOf(closing, trade.getPrice()), std::move(closed)};
    return;
  }
  // The close was refused on every attempt. This path returns normally and addTrade yields false,
  // so the unmanaged record is what tells the caller that the position is still open.
  orders.emplace_back("closing", closingId + " failed: " + closing.payload());
  recordUnmanaged(order, std::move(orders));
  log_->error("Entry of {} {} {} lost its protection and could not be closed: {}", order.sideName, order.quantity,
              order.symbol, getUnmanagedPosition()->describe());
}

// Falls back to the planned price in two cases: the text is not a number, or it parses to an
// infinity or NaN, which would spoil every later sum in the ledger.
double ExchangeTrader::executedPriceOf(const online::pb::CreateOrderResponse& answer, double planned) const {
  try {
    const double executed = util::parseDouble(answer.executedprice());
    if (std::isfinite(executed)) return executed;
  } catch (const std::invalid_argument&) {
  }
  // The order is placed: failing here would make the run send it again.
  log_->warn("Order {} was placed without a usable executed price \"{}\"; keeping the planned price {}",
             answer.orderid(), answer.executedprice(), util::doubleToText(planned));
  return planned;
}

// Replaces any earlier record and always leaves one set, which is why the callers may dereference
// getUnmanagedPosition() right afterwards in their log lines.
void ExchangeTrader::recordUnmanaged(const OrderText& order, std::vector<std::pair<std::string, std::string>> orders) {
  unmanagedPosition_ = UnmanagedPosition{order.symbol, order.sideName, order.quantity, std::move(orders)};
}

}  // namespace wren::quarry::core::trader
