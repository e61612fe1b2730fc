/*
 * Turns the calls of an online run into gRPC requests on one channel and hands the streamed
 * answers back through the caller's callbacks. The order and run-creation calls go through the
 * blocking stub and return its answer on the calling thread. The candle stream goes through the
 * other stub: an observer passes its events to the callbacks, and the returned subscription wraps
 * the stream's handle. Texts that may be unset go through requireText while the request is being
 * built, so an unset one throws before the stub is called.
 */
#include "core/online/exchange_grpc_connector.h"

#include <atomic>

#include "grpc/service/online_messages.h"
#include "grpc/service/order_messages.h"
#include "util/logging.h"
#include "util/thread_name.h"

namespace wren::quarry::core::online {
namespace {

using grpc::service::requireText;
using grpc::service::StrategyCallError;

// Hands the stream's events to the caller's callbacks on the reader thread,
// names that thread, and drops the callbacks (and what they hold) once the
// end has been delivered.
class CallbackObserver : public grpc::service::StreamCandleObserver {
 public:
  CallbackObserver(CandleCallbacks callbacks, std::string address, std::string threadName)
      : callbacks_(std::move(callbacks)), address_(std::move(address)), threadName_(std::move(threadName)) {}

  void onNext(const pb::StreamCandleResponse& answer) override {
    // Each event names the thread first, because any of the three can be the first to arrive: a
    // stream that fails at once never gets here.
    nameThread();
    if (callbacks_.onCandle) callbacks_.onCandle(answer.candle());
  }

  void onError(const ::grpc::Status& status) override {
    nameThread();
    // Moving the callbacks into a local ties their lifetime to this call, so whatever they
    // captured is released when it returns, not when the observer dies. The reset that follows is
    // needed because a moved-from std::function has no guaranteed state.
    CandleCallbacks callbacks = std::move(callbacks_);
    callbacks_ = {};
    if (callbacks.onError) callbacks.onError(StrategyCallError("StreamCandle", address_, status));
  }

  void onCompleted() override {
    nameThread();
    // Same hand-over as in onError: the captured objects live through the end callback and are
    // dropped right after it.
    CandleCallbacks callbacks = std::move(callbacks_);
    callbacks_ = {};
    if (callbacks.onCompleted) callbacks.onCompleted();
  }

 private:
  void nameThread() {
    // The observer is built on the thread that opens the stream, so the name can only be set from
    // inside an event. A plain bool is enough because events come one at a time on the reader
    // thread.
    if (!named_) {
      util::setCurrentThreadName(threadName_);
      named_ = true;
    }
  }

  CandleCallbacks callbacks_;
  std::string address_;
  std::string threadName_;
  bool named_ = false;
};

class GrpcCandleSubscription : public CandleSubscription {
 public:
  explicit GrpcCandleSubscription(std::unique_ptr<grpc::service::CandleStream> stream) : stream_(std::move(stream)) {}
  void cancel() override { stream_->cancel(); }
  bool hasEnded() const override { return stream_->hasEnded(); }
  void awaitEnd() const override { stream_->awaitEnd(); }

 private:
  std::unique_ptr<grpc::service::CandleStream> stream_;
};

std::string nextStreamThreadName() {
  // One counter for the whole process, atomic because several connectors or threads may open
  // streams at once. It is incremented before use, so the first stream is "candle-stream-1".
  static std::atomic<int64_t> streams{0};
  return "candle-stream-" + std::to_string(++streams);
}

}  // namespace

// Both stubs are built from channel_, which therefore has to stay declared ahead of them in the
// class.
ExchangeGrpcConnector::ExchangeGrpcConnector(const std::string& target)
    : channel_(grpc::service::openStrategyChannel(target, grpc::service::ChannelProfile::ONLINE)),
      stub_(grpc::service::newStub(channel_)),
      blockingStub_(grpc::service::newBlockingStub(channel_)),
      log_(util::getLogger("wren.quarry.core.online.ExchangeGrpcConnector")) {}

pb::CreateOnlineResponse ExchangeGrpcConnector::createOnline(const OnlineRunRequest& request) {
  return blockingStub_.createOnlineRun(grpc::service::toCreateOnlineRunRequest(request));
}

std::unique_ptr<CandleSubscription> ExchangeGrpcConnector::streamCandle(const pb::StreamCandleRequest& request,
                                                                        CandleCallbacks callbacks) {
  // The observer gets its own copy of the address, so the text of a late stream failure does not
  // depend on this connector still existing.
  auto observer = std::make_shared<CallbackObserver>(std::move(callbacks), channel_.address, nextStreamThreadName());
  return std::make_unique<GrpcCandleSubscription>(stub_.streamCandle(request, std::move(observer)));
}

pb::CreateOrderResponse ExchangeGrpcConnector::createOrder(const OptionalText& orderId, const OptionalText& symbol,
                                                           int32_t side, int32_t type, const OptionalText& price,
                                                           const OptionalText& quantity) {
  constexpr const char* kRequest = "CreateOrder";
  // C++ does not fix the order in which these arguments are evaluated, so when several texts are
  // unset, which of them the exception names is not fixed either.
  return blockingStub_.createOrder(grpc::service::toCreateOrderRequest(
      requireText(orderId, "order id", kRequest), requireText(symbol, "symbol", kRequest), side, type,
      requireText(price, "price", kRequest), requireText(quantity, "quantity", kRequest)));
}

pb::OrderStatus ExchangeGrpcConnector::getOrderStatus(const OptionalText& symbol, const OptionalText& orderId) {
  constexpr const char* kRequest = "GetOrderStatus";
  // Checked in a statement of its own because the log line below needs the id too. With both texts
  // unset, the failure therefore names the order id.
  const std::string& id = requireText(orderId, "order id", kRequest);
  const pb::GetOrderStatusResponse answer =
      blockingStub_.getOrderStatus(grpc::service::toGetOrderStatusRequest(requireText(symbol, "symbol", kRequest), id));
  log_->info("Order {} status: {}, payload: {}", id, grpc::service::orderStatusName(answer.status()), answer.payload());
  return answer.status();
}

pb::CancelOrderResponse ExchangeGrpcConnector::cancelOrder(const OptionalText& symbol, const OptionalText& orderId) {
  constexpr const char* kRequest = "CancelOrder";
  return blockingStub_.cancelOrder(grpc::service::toCancelOrderRequest(requireText(symbol, "symbol", kRequest),
                                                                       requireText(orderId, "order id", kRequest)));
}

}  // namespace wren::quarry::core::online
