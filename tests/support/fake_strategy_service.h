// An in-process strategy service for tests: a gRPC server on 127.0.0.1 at a
// free port that records every request in one ordered log and answers each
// call from a script the test sets. Thread-safe: scripts may change while
// calls run. Destroying it ends open streams and shuts the server down.
//
// What a call answers, first match wins:
//   1. a failure set with failCalls(call, status);
//   2. a handler set with setHandler<Request, Response>(call, fn);
//   3. the call's script (see each setter), else its default answer.
//
// The server takes messages up to 2147483647 bytes both ways and, unless
// made strict, accepts pings as often as every second, also while no call is
// open.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <grpcpp/support/status.h>

#include "grpc/service/coin_service.grpc.pb.h"
#include "grpc/service/coin_service.pb.h"
#include "strategy_server/back_test_desk.h"
#include "strategy_server/strategy_server.h"

namespace wren::quarry::test_support {

namespace pb = ::wren::quarry::grpc::service::generated;

enum class StrategyCall {
  GetTimeTravel,
  CreateBackTest,
  CreateOnlineRun,
  GetTradeMetadata,
  StreamCandle,
  GetSignal,
  GetOrderStatus,
  CreateOrder,
  CancelOrder
};
std::string_view callName(StrategyCall call);

struct RecordedRequest {
  StrategyCall call;
  // The client's address, "ipv4:127.0.0.1:PORT": the same peer means the
  // same connection.
  std::string peer;
  // A copy of the request; null when the fake was made not to keep bodies.
  std::shared_ptr<const google::protobuf::Message> message;

  template <class T>
  const T& as() const {
    return dynamic_cast<const T&>(*message);
  }
};

// A strategy-parameter map, as GetTimeTravel carries it.
using Config = strategy_server::Config;

class FakeStrategyService {
 public:
  struct Options {
    // Off for benchmarks: a huge request is then not copied into the log.
    bool keepRequestBodies = true;
    // Off: the server keeps gRPC's default ping policy, under which a client
    // that pings less than 5 minutes apart without data, or at all while no
    // call is open, is cut off at its third such ping ("too_many_pings").
    // For testing the system against a server on gRPC's defaults.
    bool acceptIdlePings = true;
    // 127.0.0.1 at this port; 0 picks a free one. A taken port fails the
    // constructor with std::runtime_error naming it.
    int port = 0;
    // On destruction: how long open calls may go on, and how long a client
    // that keeps its connection open (as the system does) is waited for.
    std::chrono::milliseconds shutdownGrace = std::chrono::seconds(2);
  };

  FakeStrategyService();
  explicit FakeStrategyService(Options options);
  ~FakeStrategyService();
  FakeStrategyService(const FakeStrategyService&) = delete;
  FakeStrategyService& operator=(const FakeStrategyService&) = delete;

  // "127.0.0.1:PORT"
  const std::string& address() const { return address_; }

  // --- The request log, in order of arrival (recorded before answering). ---
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(StrategyCall call) const;
  template <class T>
  std::vector<T> requestsOf(StrategyCall call) const {
    std::vector<T> typed;
    for (const auto& r : requests(call)) typed.push_back(r.as<T>());
    return typed;
  }
  // Waits until `count` requests of `call` have arrived; false on timeout.
  bool awaitRequests(StrategyCall call, size_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // --- Any call. ---
  // Every later call of `call` ends with `status` until clearFailure.
  void failCalls(StrategyCall call, ::grpc::Status status);
  void clearFailure(StrategyCall call);
  // Answers `call` with `handler` (request in, answer out, status returned).
  // The types must be the call's own request and answer.
  template <class Request, class Response>
  void setHandler(StrategyCall call, std::function<::grpc::Status(const Request&, Response*)> handler) {
    setErasedHandler(call, [handler](const google::protobuf::Message& request, google::protobuf::Message* answer) {
      return handler(dynamic_cast<const Request&>(request), dynamic_cast<Response*>(answer));
    });
  }

  // --- Back-tests. ---
  // CreateBackTest answers this id ("back-test-1" until set).
  void setBackTestId(std::string id);
  // GetTimeTravel answers by the request's parameter map: its own answer,
  // else the default answer, else NOT_FOUND naming the map.
  void setTimeTravelAnswer(const Config& config, pb::GetTimeTravelResponse answer);
  void setDefaultTimeTravelAnswer(pb::GetTimeTravelResponse answer);
  // From now on CreateBackTest and GetTimeTravel go to `desk`, each answer
  // given after `delay`: the desk becomes those calls' handler (see the
  // order above), so failures set with failCalls still come first. A delay still running when
  // the fake shuts down ends its call with CANCELLED.
  void answerBackTestsWith(std::shared_ptr<strategy_server::BackTestDesk> desk,
                           std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  // The next `count` GetTimeTravel calls each wait until all `count` have
  // arrived, proving they were in flight together; a call that waits longer
  // than `timeout` ends with DEADLINE_EXCEEDED.
  void holdTimeTravelCalls(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // --- Online runs. ---
  // CreateOnlineRun answers this (an answer with id "online-1" until set).
  void setOnlineRunAnswer(pb::CreateOnlineResponse answer);
  // GetSignal answers by the request's idx: its own answer, else the default
  // (an answer without signal until set).
  void setSignalAnswer(pb::GetSignalResponse answer);
  void setSignalAnswer(int32_t idx, pb::GetSignalResponse answer);
  // GetTradeMetadata answers by idx and trade type, else the default (an
  // answer without parameters until set).
  void setTradeMetadataAnswer(pb::GetTradeMetadataResponse answer);
  void setTradeMetadataAnswer(int32_t idx, int32_t tradeType, pb::GetTradeMetadataResponse answer);

  // --- The candle stream, per online id. Answers pushed before the stream
  // opens wait for it; a stream ends only when the test ends it (or the fake
  // shuts down, with CANCELLED). Every StreamCandle of one id reads the same
  // queue. ---
  void pushCandle(const std::string& onlineId, pb::StreamCandleResponse answer);
  void pushCandle(const std::string& onlineId, const pb::Candle& candle);
  void endStream(const std::string& onlineId, ::grpc::Status status = ::grpc::Status::OK);
  // True once a StreamCandle call for `onlineId` is open.
  bool awaitStreamOpened(const std::string& onlineId,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // --- Orders. ---
  // CreateOrder answers queued answers in order, then by default: success,
  // the request's order id (or "order-N" when it has none), status "NEW"
  // and the request's price as executed price.
  void queueCreateOrderAnswer(pb::CreateOrderResponse answer);
  // GetOrderStatus of `orderId` answers the scripted answers in order, the
  // last one again and again; an order without script answers NEW.
  void scriptOrderStatus(const std::string& orderId, std::vector<pb::GetOrderStatusResponse> answers);
  void setOrderStatus(const std::string& orderId, pb::OrderStatus status, const std::string& payload = "");
  // CancelOrder answers this; by default success with the request's order id.
  void setCancelOrderAnswer(pb::CancelOrderResponse answer);

 private:
  class Service;
  struct StreamQueue;
  using ErasedHandler = std::function<::grpc::Status(const google::protobuf::Message&, google::protobuf::Message*)>;

  void setErasedHandler(StrategyCall call, ErasedHandler handler);
  // Records the request; then the failure or the handler, if any.
  std::optional<::grpc::Status> begin(StrategyCall call, const ::grpc::ServerContext& context,
                                      const google::protobuf::Message& request, google::protobuf::Message* answer);
  // Waits `delay`; false when the fake shuts down meanwhile.
  bool waitUnlessShuttingDown(std::chrono::milliseconds delay);
  ::grpc::Status answerTimeTravel(const pb::GetTimeTravelRequest& request, pb::GetTimeTravelResponse* answer);
  ::grpc::Status streamCandles(::grpc::ServerContext& context, const pb::StreamCandleRequest& request,
                               ::grpc::ServerWriter<pb::StreamCandleResponse>& writer);
  StreamQueue& streamQueue(const std::string& onlineId);  // under mutex_

  Options options_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool shuttingDown_ = false;
  std::vector<RecordedRequest> log_;
  std::map<StrategyCall, ::grpc::Status> failures_;
  std::map<StrategyCall, ErasedHandler> handlers_;

  std::string backTestId_ = "back-test-1";
  std::map<Config, pb::GetTimeTravelResponse> timeTravelAnswers_;
  std::optional<pb::GetTimeTravelResponse> defaultTimeTravelAnswer_;
  int barrierCount_ = 0;
  int barrierArrived_ = 0;
  std::chrono::milliseconds barrierTimeout_{0};

  pb::CreateOnlineResponse onlineRunAnswer_;
  pb::GetSignalResponse defaultSignal_;
  std::map<int32_t, pb::GetSignalResponse> signals_;
  pb::GetTradeMetadataResponse defaultTradeMetadata_;
  std::map<std::pair<int32_t, int32_t>, pb::GetTradeMetadataResponse> tradeMetadata_;
  std::map<std::string, std::unique_ptr<StreamQueue>> streams_;

  std::deque<pb::CreateOrderResponse> createOrderAnswers_;
  int createdOrders_ = 0;
  std::map<std::string, std::deque<pb::GetOrderStatusResponse>> orderStatuses_;
  std::optional<pb::CancelOrderResponse> cancelOrderAnswer_;

  std::unique_ptr<Service> service_;
  std::unique_ptr<strategy_server::StrategyServer> server_;
  std::string address_;
};

// A loopback address where nothing listens (a port just freed).
std::string unusedLoopbackAddress();

}  // namespace wren::quarry::test_support
