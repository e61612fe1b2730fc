// The real exchange connector: one gRPC channel of its own to the strategy
// service (the online profile: plaintext, keep-alive, large answers, no
// deadline), an asynchronous stub for the candle stream and a blocking stub
// for the unary calls. Its fields never change after construction, so it is
// safe from any thread; the channel closes once the connector and the
// handles of the streams opened through it are gone. Blocking calls may be
// made from inside a stream callback.
#pragma once

#include <memory>
#include <string>

#include <spdlog/logger.h>

#include "core/online/exchange_connector.h"
#include "grpc/service/strategy_channel.h"
#include "grpc/service/strategy_stubs.h"

namespace wren::quarry::core::online {

class ExchangeGrpcConnector : public ExchangeConnector {
 public:
  // `target` is handed to gRPC unchanged ("host:port"); nothing connects
  // until the first call.
  explicit ExchangeGrpcConnector(const std::string& target);

  pb::CreateOnlineResponse createOnline(const OnlineRunRequest& request) override;
  // The stream is read on a thread of its own, named "candle-stream-N".
  std::unique_ptr<CandleSubscription> streamCandle(const pb::StreamCandleRequest& request,
                                                   CandleCallbacks callbacks) override;
  pb::CreateOrderResponse createOrder(const OptionalText& orderId, const OptionalText& symbol, int32_t side,
                                      int32_t type, const OptionalText& price, const OptionalText& quantity) override;
  // Logs "Order {} status: {}, payload: {}" for every answer.
  pb::OrderStatus getOrderStatus(const OptionalText& symbol, const OptionalText& orderId) override;
  pb::CancelOrderResponse cancelOrder(const OptionalText& symbol, const OptionalText& orderId) override;

 private:
  grpc::service::StrategyChannel channel_;
  grpc::service::WrenQuarryServiceStub stub_;
  grpc::service::WrenQuarryServiceBlockingStub blockingStub_;
  std::shared_ptr<spdlog::logger> log_;
};

}  // namespace wren::quarry::core::online
