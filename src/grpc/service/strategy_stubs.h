// The client side of the strategy service: a blocking stub for the eight
// unary calls and an asynchronous stub for the candle stream. Both are light
// immutable objects over a channel (see strategy_channel.h); copies share it
// and any number of threads may call through one stub at once. No call
// carries a deadline, and no stub holds a lock while it waits.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include <grpcpp/channel.h>
#include <grpcpp/support/status.h>

#include "grpc/service/coin_service.grpc.pb.h"
#include "grpc/service/coin_service.pb.h"
#include "grpc/service/strategy_call_error.h"
#include "grpc/service/strategy_channel.h"

namespace wren::quarry::grpc::service {

// Each operation sends its request, waits on the calling thread until the
// call ends and returns the answer; a failed call throws StrategyCallError
// with the call's status code and description.
class WrenQuarryServiceBlockingStub {
 public:
  explicit WrenQuarryServiceBlockingStub(const StrategyChannel& channel);

  generated::GetTimeTravelResponse getTimeTravel(const generated::GetTimeTravelRequest& request) const;
  // The same call decoded into a message the caller owns, for example one on
  // an arena, where a year of per-bar entries decodes and frees far faster.
  void getTimeTravel(const generated::GetTimeTravelRequest& request, generated::GetTimeTravelResponse* answer) const;
  generated::CreateBackTestResponse createBackTest(const generated::CreateBackTestRequest& request) const;
  generated::CreateOnlineResponse createOnlineRun(const generated::CreateOnlineRunRequest& request) const;
  generated::GetTradeMetadataResponse getTradeMetadata(const generated::GetTradeMetadataRequest& request) const;
  generated::GetSignalResponse getSignal(const generated::GetSignalRequest& request) const;
  generated::GetOrderStatusResponse getOrderStatus(const generated::GetOrderStatusRequest& request) const;
  generated::CreateOrderResponse createOrder(const generated::CreateOrderRequest& request) const;
  generated::CancelOrderResponse cancelOrder(const generated::CancelOrderRequest& request) const;

 private:
  using Stub = generated::WrenQuarryService::Stub;
  template <class Request, class Response>
  Response call(const char* name, ::grpc::Status (Stub::*method)(::grpc::ClientContext*, const Request&, Response*),
                const Request& request) const;

  std::string address_;
  std::shared_ptr<Stub> stub_;
};

// Receives one stream's events, always on the stream's own reader thread,
// never on the thread that started the stream: any number of onNext, one
// at a time and in the order sent, then exactly one of onCompleted (the
// service ended the stream with OK) and onError (any other end: an error
// status, a lost or refused connection, an answer that does not decode).
// Nothing follows the end. onNext may make blocking calls to the same
// service, on the same channel; the next answer waits for it to return.
class StreamCandleObserver {
 public:
  virtual ~StreamCandleObserver() = default;
  virtual void onNext(const generated::StreamCandleResponse& answer) = 0;
  virtual void onError(const ::grpc::Status& status) = 0;
  virtual void onCompleted() = 0;
};

// One open candle stream and the thread that reads it. Thread-safe. The
// system never cancels a stream: keep the handle for as long as the stream
// should live. Destroying the handle cancels a stream still open (its
// observer then sees onError with CANCELLED) and waits for the reader thread,
// unless that thread itself destroys it.
class CandleStream {
 public:
  ~CandleStream();
  CandleStream(const CandleStream&) = delete;
  CandleStream& operator=(const CandleStream&) = delete;

  void cancel();
  // True once the end event has returned.
  bool hasEnded() const;
  // Waits until the end event has returned.
  void awaitEnd() const;

 private:
  friend class WrenQuarryServiceStub;
  struct State;
  explicit CandleStream(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
  std::thread reader_;
};

class WrenQuarryServiceStub {
 public:
  explicit WrenQuarryServiceStub(const StrategyChannel& channel);

  // Starts the stream on a reader thread of its own and returns at once,
  // before any answer. An observer that throws from onNext cancels the
  // stream; it then receives onError with CANCELLED and the failure's text.
  [[nodiscard]] std::unique_ptr<CandleStream> streamCandle(const generated::StreamCandleRequest& request,
                                                           std::shared_ptr<StreamCandleObserver> observer) const;

 private:
  friend class CandleStream;
  struct StreamMethod;

  std::string address_;
  std::shared_ptr<const StreamMethod> method_;
};

inline WrenQuarryServiceBlockingStub newBlockingStub(const StrategyChannel& channel) {
  return WrenQuarryServiceBlockingStub(channel);
}
inline WrenQuarryServiceStub newStub(const StrategyChannel& channel) { return WrenQuarryServiceStub(channel); }

}  // namespace wren::quarry::grpc::service
