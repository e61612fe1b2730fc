// Test doubles of an online run's two remote ends, without a network: a
// fake exchange connector and a fake signal client, both writing every
// call into one ordered CallLog so a test can assert the exact sequence.
// Answers are scripted per order type or call; what is not scripted gets a
// plain successful answer. Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <grpcpp/support/status.h>

#include "core/online/exchange_connector.h"
#include "core/online/signal_client.h"

namespace wren::quarry::test_support {

namespace pb = ::wren::quarry::grpc::service::generated;

// Lines such as "CreateOrder(id, BTCUSDT, BUY, MARKET, 43000.46, 0.013)",
// "GetOrderStatus(BTCUSDT, ex-2)", "CancelOrder(BTCUSDT, ex-3)",
// "GetSignal(4)", "GetTradeMetadata(4, 1)", in call order.
class CallLog {
 public:
  void add(std::string line);
  std::vector<std::string> lines() const;
  // The lines that start with `prefix` ("CreateOrder", "CancelOrder(").
  std::vector<std::string> linesStartingWith(const std::string& prefix) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A failure as a remote call raises it: UNAVAILABLE "fake service down".
grpc::service::StrategyCallError fakeCallFailure(const std::string& call);

class FakeExchangeConnector : public core::online::ExchangeConnector {
 public:
  // Thrown in place of an answer.
  struct Outright {};
  using OrderOutcome = std::variant<pb::CreateOrderResponse, Outright>;

  explicit FakeExchangeConnector(std::shared_ptr<CallLog> log = std::make_shared<CallLog>());

  const std::shared_ptr<CallLog>& log() const { return log_; }

  // --- CreateOrder: per order type (0 MARKET ... 3 TP_MARKET), the scripted
  // outcomes in order; then success with the exchange id "ex-N" (N counts
  // every CreateOrder from 1), payload "ok-N" and the request's price as
  // the executed price. ---
  void scriptCreateOrder(int32_t type, std::vector<OrderOutcome> outcomes);
  // `count` unsuccessful answers for `type`, payloads "refused-1", "refused-2"...
  void refuseCreateOrder(int32_t type, int count);
  std::vector<pb::CreateOrderRequest> createOrderRequests() const;

  // --- GetOrderStatus: NEW unless set; may be made to fail. ---
  void setOrderStatus(const std::string& orderId, pb::OrderStatus status);
  void failOrderStatus(bool fail);

  // --- CancelOrder: success unless scripted. ---
  // The next `count` cancellations of `orderId` fail outright.
  void failCancel(const std::string& orderId, int count);
  // Cancellations of `orderId` answer isSuccess false.
  void refuseCancel(const std::string& orderId);

  // --- CreateOnlineRun. ---
  void setOnlineAnswer(pb::CreateOnlineResponse answer);
  std::vector<core::online::OnlineRunRequest> onlineRequests() const;

  // --- The candle stream: the test delivers its events by hand, on its own
  // thread. ---
  void deliver(const pb::Candle& candle);
  void complete();
  void fail(const ::grpc::Status& status);
  bool streamOpened() const;
  bool streamCancelled() const;

  pb::CreateOnlineResponse createOnline(const core::online::OnlineRunRequest& request) override;
  std::unique_ptr<core::online::CandleSubscription> streamCandle(const pb::StreamCandleRequest& request,
                                                                 core::online::CandleCallbacks callbacks) override;
  pb::CreateOrderResponse createOrder(const core::online::OptionalText& orderId,
                                      const core::online::OptionalText& symbol, int32_t side, int32_t type,
                                      const core::online::OptionalText& price,
                                      const core::online::OptionalText& quantity) override;
  pb::OrderStatus getOrderStatus(const core::online::OptionalText& symbol,
                                 const core::online::OptionalText& orderId) override;
  pb::CancelOrderResponse cancelOrder(const core::online::OptionalText& symbol,
                                      const core::online::OptionalText& orderId) override;

 private:
  struct StreamState;
  class Subscription;

  std::shared_ptr<CallLog> log_;
  mutable std::mutex mutex_;
  std::map<int32_t, std::deque<OrderOutcome>> orderScripts_;
  std::vector<pb::CreateOrderRequest> createOrderRequests_;
  int createdOrders_ = 0;
  std::map<std::string, pb::OrderStatus> statuses_;
  bool failOrderStatus_ = false;
  std::map<std::string, int> failingCancels_;
  std::map<std::string, bool> refusedCancels_;
  pb::CreateOnlineResponse onlineAnswer_;
  std::vector<core::online::OnlineRunRequest> onlineRequests_;
  std::shared_ptr<StreamState> stream_;
};

class FakeSignalClient : public core::online::SignalClient {
 public:
  explicit FakeSignalClient(std::shared_ptr<CallLog> log = std::make_shared<CallLog>());

  const std::shared_ptr<CallLog>& log() const { return log_; }

  // The signal answered for every index from now on (an answer without a
  // signal until set), or for one index.
  void setSignal(bool isBuy, bool isSell, bool isCloseBuy = false, bool isCloseSell = false);
  void setSignalAt(int32_t idx, bool isBuy, bool isSell, bool isCloseBuy = false, bool isCloseSell = false);
  void clearSignal();
  // Every later GetSignal fails (UNAVAILABLE) until set back.
  void failSignals(bool fail);
  // GetTradeMetadata of this trade type (1 buy, 2 sell) answers this.
  void setTradeMetadata(int32_t tradeType, pb::TradeMetadata metadata);

  pb::GetSignalResponse getSignal(int32_t idx) override;
  pb::GetTradeMetadataResponse getTradeMetadata(int32_t idx, int32_t tradeType) override;

 private:
  std::shared_ptr<CallLog> log_;
  mutable std::mutex mutex_;
  std::optional<pb::Signal> signal_;
  std::map<int32_t, pb::Signal> signalsAt_;
  bool fail_ = false;
  std::map<int32_t, pb::TradeMetadata> metadata_;
};

}  // namespace wren::quarry::test_support
