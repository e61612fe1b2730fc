// How an online run reaches the strategy service in its role of exchange
// connector: it creates the run, opens the run's candle stream, and creates,
// queries and cancels orders. The connector only builds requests and makes
// the calls: every decision lies with its callers (the online job, the online
// service and the exchange trader).
//
// ExchangeGrpcConnector is the real one; tests put a fake behind this
// interface. One connector serves one run and is shared by the run's service
// and trader; implementations are safe to call from several threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "grpc/service/coin_service.pb.h"
#include "grpc/service/online_messages.h"
#include "grpc/service/strategy_call_error.h"
#include "util/text.h"

namespace wren::quarry::core::online {

namespace pb = ::wren::quarry::grpc::service::generated;

// Texts that a caller may leave unset; an unset one is refused before
// anything is sent (an empty text is sent as it is).
using util::OptionalText;

// The three callbacks of one candle stream. They run on the stream's own
// reader thread, one at a time: any number of onCandle, then exactly one of
// onCompleted (the service ended the stream with OK) and onError (any other
// end; the failure's shortDescription() is "CODE: description"). Nothing
// follows the end. Whatever the callbacks hold is kept alive by the stream
// until its end has been delivered, and released then.
struct CandleCallbacks {
  std::function<void(const pb::Candle&)> onCandle;
  std::function<void(const grpc::service::StrategyCallError&)> onError;
  std::function<void()> onCompleted;
};

// One open candle stream. Thread-safe. Keep it for as long as the stream
// should live: destroying it cancels a stream still open (onError then runs
// with CANCELLED) and waits for the reader thread, unless called from it.
class CandleSubscription {
 public:
  virtual ~CandleSubscription() = default;
  virtual void cancel() = 0;
  // True once the end callback has returned.
  virtual bool hasEnded() const = 0;
  virtual void awaitEnd() const = 0;
};

// The settings an online run is created with (see online_messages.h).
using grpc::service::OnlineRunRequest;

// Every call blocks until its answer and carries no deadline. A call that
// fails (unreachable service, an error status) throws
// grpc::service::StrategyCallError; a request that cannot be built (an unset
// text or main interval, a side or type number without a member) throws
// std::invalid_argument and sends nothing.
class ExchangeConnector {
 public:
  virtual ~ExchangeConnector() = default;

  // CreateOnlineRun: the run's id and its initial candle histories.
  virtual pb::CreateOnlineResponse createOnline(const OnlineRunRequest& request) = 0;

  // Opens the run's candle stream and returns at once, before any candle.
  // A stream failure reaches only callbacks.onError; nothing is thrown here
  // once the stream is started.
  [[nodiscard]] virtual std::unique_ptr<CandleSubscription> streamCandle(const pb::StreamCandleRequest& request,
                                                                         CandleCallbacks callbacks) = 0;

  // CreateOrder. Side 0 BUY, 1 SELL; type 0 MARKET, 1 LIMIT, 2 SL_MARKET,
  // 3 TP_MARKET. The answer as received, successful or not.
  virtual pb::CreateOrderResponse createOrder(const OptionalText& orderId, const OptionalText& symbol, int32_t side,
                                              int32_t type, const OptionalText& price,
                                              const OptionalText& quantity) = 0;
  // GetOrderStatus: the answer's status whatever its isSuccess (NEW when the
  // service set none). Note the order: symbol first.
  virtual pb::OrderStatus getOrderStatus(const OptionalText& symbol, const OptionalText& orderId) = 0;
  // CancelOrder: the answer as received, successful or not.
  virtual pb::CancelOrderResponse cancelOrder(const OptionalText& symbol, const OptionalText& orderId) = 0;
};

}  // namespace wren::quarry::core::online
