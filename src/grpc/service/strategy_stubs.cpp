/*
 * Sends the strategy service's calls and turns their failures into StrategyCallError or observer
 * events. The unary calls block the calling thread and share one template, except the one that
 * decodes into a caller's message. A candle stream has a State shared by its handle and a reader
 * thread: the thread reads, decodes and passes on one answer at a time, then reports a single end
 * and wakes those waiting for it. Cancelling only asks the call to stop; the end still arrives
 * through the reader thread.
 */
#include "grpc/service/strategy_stubs.h"

#include <atomic>
#include <exception>
#include <optional>

#include <grpcpp/client_context.h>
#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/impl/rpc_method.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/sync_stream.h>

#include "util/logging.h"
#include "util/mutex.h"
#include "util/thread_name.h"

namespace wren::quarry::grpc::service {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = util::getLogger("wren.quarry.grpc.service.WrenQuarryServiceStub");
  return log;
}

}  // namespace

WrenQuarryServiceBlockingStub::WrenQuarryServiceBlockingStub(const StrategyChannel& channel)
    : address_(channel.address), stub_(generated::WrenQuarryService::NewStub(channel.channel)) {}

// Runs one unary call: the member pointer selects the generated method, and the name only labels
// the error. The context is local because gRPC allows one context per call.
template <class Request, class Response>
Response WrenQuarryServiceBlockingStub::call(const char* name,
                                             ::grpc::Status (Stub::*method)(::grpc::ClientContext*, const Request&,
                                                                            Response*),
                                             const Request& request) const {
  ::grpc::ClientContext context;
  Response answer;
  const ::grpc::Status status = (stub_.get()->*method)(&context, request, &answer);
  if (!status.ok()) throw StrategyCallError(name, address_, status);
  return answer;
}

generated::GetTimeTravelResponse WrenQuarryServiceBlockingStub::getTimeTravel(
    const generated::GetTimeTravelRequest& request) const {
  return call("GetTimeTravel", &Stub::GetTimeTravel, request);
}

// Bypasses call(), which returns its answer by value, so that the answer decodes directly into the
// caller's message.
void WrenQuarryServiceBlockingStub::getTimeTravel(const generated::GetTimeTravelRequest& request,
                                                  generated::GetTimeTravelResponse* answer) const {
  ::grpc::ClientContext context;
  const ::grpc::Status status = stub_->GetTimeTravel(&context, request, answer);
  if (!status.ok()) throw StrategyCallError("GetTimeTravel", address_, status);
}

generated::CreateBackTestResponse WrenQuarryServiceBlockingStub::createBackTest(
    const generated::CreateBackTestRequest& request) const {
  return call("CreateBackTest", &Stub::CreateBackTest, request);
}

generated::CreateOnlineResponse WrenQuarryServiceBlockingStub::createOnlineRun(
    const generated::CreateOnlineRunRequest& request) const {
  return call("CreateOnlineRun", &Stub::CreateOnlineRun, request);
}

generated::GetTradeMetadataResponse WrenQuarryServiceBlockingStub::getTradeMetadata(
    const generated::GetTradeMetadataRequest& request) const {
  return call("GetTradeMetadata", &Stub::GetTradeMetadata, request);
}

generated::GetSignalResponse WrenQuarryServiceBlockingStub::getSignal(
    const generated::GetSignalRequest& request) const {
  return call("GetSignal", &Stub::GetSignal, request);
}

generated::GetOrderStatusResponse WrenQuarryServiceBlockingStub::getOrderStatus(
    const generated::GetOrderStatusRequest& request) const {
  return call("GetOrderStatus", &Stub::GetOrderStatus, request);
}

generated::CreateOrderResponse WrenQuarryServiceBlockingStub::createOrder(
    const generated::CreateOrderRequest& request) const {
  return call("CreateOrder", &Stub::CreateOrder, request);
}

generated::CancelOrderResponse WrenQuarryServiceBlockingStub::cancelOrder(
    const generated::CancelOrderRequest& request) const {
  return call("CancelOrder", &Stub::CancelOrder, request);
}

// The stream is read as raw bytes and decoded here: the library's typed
// reader would only stop reading at an answer that does not decode and then
// wait for the service to end the stream, which it may never do.
struct WrenQuarryServiceStub::StreamMethod {
  explicit StreamMethod(std::shared_ptr<::grpc::Channel> c)
      : channel(std::move(c)),
        name(std::string("/") + generated::WrenQuarryService::service_full_name() + "/StreamCandle"),
        method(name.c_str(), ::grpc::internal::RpcMethod::SERVER_STREAMING, channel) {}

  std::shared_ptr<::grpc::Channel> channel;
  // The method below keeps the raw pointer from name.c_str(), so name must be declared before it
  // and the object must not be copied or moved.
  std::string name;
  ::grpc::internal::RpcMethod method;
};

// Shared by the handle and the reader thread, so either may go first.
struct CandleStream::State {
  // Keeps the channel and the method name alive while the reader thread runs, even if the stub is
  // gone.
  std::shared_ptr<const WrenQuarryServiceStub::StreamMethod> method;
  generated::StreamCandleRequest request;
  std::shared_ptr<StreamCandleObserver> observer;
  std::string address;
  ::grpc::ClientContext context;

  // Guards only the ended flag; the fields from method to address are set before the thread starts
  // and not reassigned afterwards.
  mutable util::Mutex mutex;
  mutable util::CondVar endedChanged{&mutex};
  bool ended GUARDED_BY(mutex) = false;

  void read();
  // The failure that ends the stream early, if handling `bytes` fails.
  std::optional<::grpc::Status> handle(::grpc::ByteBuffer& bytes);
  void deliverEnd(const ::grpc::Status& status);
};

// Body of the reader thread. Creating the reader starts the call and sends the request; each
// answer is handled before the next is read, so a slow observer delays reading.
void CandleStream::State::read() {
  std::unique_ptr<::grpc::ClientReader<::grpc::ByteBuffer>> reader(
      ::grpc::internal::ClientReaderFactory<::grpc::ByteBuffer>::Create(method->channel.get(), method->method, &context,
                                                                        request));
  ::grpc::ByteBuffer bytes;
  std::optional<::grpc::Status> failure;
  while (!failure && reader->Read(&bytes)) failure = handle(bytes);
  // After a local failure the service may still be sending. The cancel makes Read return false,
  // and answers already received are dropped until then, because Finish must come after the last
  // Read.
  if (failure) {
    context.TryCancel();
    while (reader->Read(&bytes)) {
    }
  }
  const ::grpc::Status status = reader->Finish();
  // The local failure wins: the status after a cancel would hide the cause, for example the
  // INTERNAL of an answer that does not decode.
  deliverEnd(failure ? *failure : status);
}

std::optional<::grpc::Status> CandleStream::State::handle(::grpc::ByteBuffer& bytes) {
  generated::StreamCandleResponse answer;
  const ::grpc::Status decoded =
      ::grpc::SerializationTraits<generated::StreamCandleResponse>::Deserialize(&bytes, &answer);
  if (!decoded.ok()) {
    return ::grpc::Status(::grpc::StatusCode::INTERNAL,
                          "A candle stream answer does not decode: " + decoded.error_message());
  }
  // An exception leaving the thread's function would end the process, so it becomes a status that
  // makes read() stop.
  try {
    observer->onNext(answer);
  } catch (const std::exception& e) {
    return ::grpc::Status(::grpc::StatusCode::CANCELLED, std::string("The candle handler failed: ") + e.what());
  } catch (...) {
    return ::grpc::Status(::grpc::StatusCode::CANCELLED, "The candle handler failed");
  }
  return std::nullopt;
}

void CandleStream::State::deliverEnd(const ::grpc::Status& status) {
  // An observer that throws is logged and not passed on, so the flag below is still set and
  // waiters are released.
  try {
    if (status.ok()) {
      observer->onCompleted();
    } else {
      observer->onError(status);
    }
  } catch (const std::exception& e) {
    logger()->error("The candle stream from {} ended, and its observer failed: {}", address, e.what());
  } catch (...) {
    logger()->error("The candle stream from {} ended, and its observer failed", address);
  }
  {
    util::MutexLock lock(&mutex);
    ended = true;
  }
  endedChanged.signalAll();
}

CandleStream::CandleStream(std::shared_ptr<State> state) : state_(std::move(state)) {
  static std::atomic<long> streams{0};
  // The thread holds its own reference to the state, so it can outlive the handle. The counter
  // gives thread names such as candle-stream-1.
  reader_ = std::thread([state = state_, number = ++streams] {
    util::setCurrentThreadName("candle-stream-" + std::to_string(number));
    state->read();
  });
}

CandleStream::~CandleStream() {
  // Cancelling first keeps the join below from waiting on a stream that the service does not end.
  state_->context.TryCancel();
  if (!reader_.joinable()) return;
  // True when an observer destroys the handle from one of its own events; a thread cannot join
  // itself.
  if (reader_.get_id() == std::this_thread::get_id()) {
    reader_.detach();  // the thread holds the state; it ends on its own
  } else {
    reader_.join();
  }
}

void CandleStream::cancel() { state_->context.TryCancel(); }

bool CandleStream::hasEnded() const {
  util::MutexLock lock(&state_->mutex);
  return state_->ended;
}

// Must not be called from the observer's events: the flag is set on that same thread after they
// return, so the wait would not finish.
void CandleStream::awaitEnd() const {
  util::MutexLock lock(&state_->mutex);
  while (!state_->ended) state_->endedChanged.wait();
}

WrenQuarryServiceStub::WrenQuarryServiceStub(const StrategyChannel& channel)
    : address_(channel.address), method_(std::make_shared<const StreamMethod>(channel.channel)) {}

std::unique_ptr<CandleStream> WrenQuarryServiceStub::streamCandle(
    const generated::StreamCandleRequest& request, std::shared_ptr<StreamCandleObserver> observer) const {
  // Every field is filled before the handle is built, as its constructor starts the thread that
  // reads them.
  auto state = std::make_shared<CandleStream::State>();
  state->method = method_;
  state->request = request;
  state->observer = std::move(observer);
  state->address = address_;
  return std::unique_ptr<CandleStream>(new CandleStream(std::move(state)));
}

}  // namespace wren::quarry::grpc::service
