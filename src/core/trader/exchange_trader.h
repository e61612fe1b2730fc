// Layer quarry_runs, not quarry_core like the rest of core/trader: it needs core/online.
// The trader of an online run: the default trader's ledger, plus real orders.
// Before a trade that is not yet filled is booked, its orders are placed
// through the run's exchange connector:
//   - an entry ("entry"): a market order, then (only once it succeeded) its
//     stop-loss and take-profit orders; booked only when all three succeeded;
//   - a closing trade ("exit"): one market order; booked only when it succeeded.
// A filled trade (a stop-loss or take-profit the exchange already executed)
// and any other status are booked without an order.
//
// Every order carries a client order id (the trade's own id when it has a
// non-empty one, else a new random id) that its retries reuse, so a retry
// after a failure the exchange had in fact carried out cannot place the
// order twice. A closing order whose call failed outright may have been
// carried out too: the next closing order of the same position (the run
// tries again at its next status step) is sent under the same id. An answer that does not report success is retried up
// to 5 times, after waits of 0, 500, 1000, 1500 and 2000 ms; a call that fails outright is not retried and leaves
// addTrade as that failure.
//
// An entry placed whose protection could not be placed is closed at once
// (the placed protective order cancelled, one closing market order); the
// entry is then not booked, and what it cost is handed over once (see
// takeEmergencyClose) for the caller to book and to stop trading: an
// exchange that refuses protective orders refuses them again. When that
// closing order fails too, the position is open on the exchange with
// nothing managing it: the trader keeps a record of it (see
// getUnmanagedPosition) and its caller must stop trading. So it does when
// the entry order's call failed outright: the exchange may have opened the
// position all the same.
//
// Driven by the run's candle thread, one call at a time; every order call
// and every wait blocks that thread. Shares the connector with the run's
// service; takes no lock of its own (the booking runs under the default
// trader's).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/online/exchange_connector.h"
#include "core/trader/default_trader.h"
#include "util/time.h"

namespace wren::quarry::core::trader {

// A position left open on the exchange that no order protects and no trade
// books: its coin, side ("buy" a long, "sell" a short), quantity as sent, and
// every order of it that was placed or tried, labelled ("entry", "stop-loss",
// "take-profit", "closing").
struct UnmanagedPosition {
  std::string symbol;
  std::string side;
  std::string quantity;
  std::vector<std::pair<std::string, std::string>> orders;

  // "BTCUSDT buy 0.013 (entry order E1, take-profit order T1 cancelled, closing order C1 failed)"
  std::string describe() const;
};

// An entry that lost its protection and was closed at once: the entry as
// placed (its executed price and order ids; not booked), the closing order's
// answer, and what became of every order of it (as UnmanagedPosition lists
// them, the closing order last).
struct EmergencyClose {
  TradePtr entry;
  std::string closingOrderId;
  std::string closingPayload;
  double closingPrice = 0;
  UnmanagedPosition orders;
};

class ExchangeTrader : public DefaultTrader {
 public:
  static constexpr int kMaxRetries = 5;
  static constexpr int64_t kRetryStepMillis = 500;

  // `sleeper` makes the waits between retries; it must outlive the trader.
  ExchangeTrader(double initBalance, std::shared_ptr<online::ExchangeConnector> exchangeGrpcConnector,
                 const util::Sleeper& sleeper = util::ThreadSleeper::instance());

  // Places the trade's orders (see above), then books it. False when an
  // order of the trade was not placed (nothing is booked) or when the
  // booking leaves the balance below 0 (the trade stays booked).
  bool addTrade(const TradePtr& trade, const domain::CoinInfoPtr& coin) override;

  // Set once a position was left open unmanaged (and then kept).
  const std::optional<UnmanagedPosition>& getUnmanagedPosition() const { return unmanagedPosition_; }

  // The last emergency close since the previous call, handed over once.
  std::optional<EmergencyClose> takeEmergencyClose() { return std::exchange(emergencyClose_, std::nullopt); }

  // The protective orders of a closed unprotected entry whose cancellation
  // call failed: still live on the exchange, able to open a position. Handed
  // over once, to be cancelled again by the caller.
  std::vector<std::string> takeFailedCancellations() { return std::exchange(failedCancellations_, {}); }

  // `value` in fixed-point text with exactly `decimals` digits after the
  // point, rounded half up on its shortest text (2.675 -> "2.68").
  static std::string formatPrecision(double value, int32_t decimals);

 private:
  struct OrderText;

  bool processEntryTrade(const TradePtr& trade, const domain::CoinInfo& coin);
  bool processExitTrade(Trade& trade, const domain::CoinInfo& coin);
  bool createStopLossOrder(Trade& trade, const OrderText& order);
  bool createTakeProfitOrder(Trade& trade, const OrderText& order);
  // One order with its retries; the last answer, successful or not.
  online::pb::CreateOrderResponse createOrder(const std::string& orderId, const std::string& symbol, int32_t side,
                                              int32_t type, const std::string& price, const std::string& quantity);
  // After a placed entry lost its protection: cancels what was placed, then
  // sends one closing market order. Records the position when that fails.
  void closeUnprotectedEntry(const TradePtr& trade, const OrderText& order, bool stopLossPlaced, bool takeProfitPlaced);
  // The executed price of a successful answer; the planned price (and a
  // WARN) when the answer's text is not a number.
  double executedPriceOf(const online::pb::CreateOrderResponse& answer, double planned) const;
  void recordUnmanaged(const OrderText& order, std::vector<std::pair<std::string, std::string>> orders);

  std::shared_ptr<online::ExchangeConnector> exchangeGrpcConnector_;
  const util::Sleeper* sleeper_;
  std::shared_ptr<spdlog::logger> log_;
  std::optional<UnmanagedPosition> unmanagedPosition_;
  // The client id of a closing order whose call failed outright, until a
  // closing order gets an answer or a trade of the coin is booked.
  std::optional<std::string> unsettledClosingId_;
  std::vector<std::string> failedCancellations_;
  std::optional<EmergencyClose> emergencyClose_;
};

}  // namespace wren::quarry::core::trader
