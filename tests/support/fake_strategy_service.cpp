/*
 * Serves the strategy calls over a real gRPC server, with answers that a test sets while it runs.
 * Every call first goes through begin, which records it and may settle it with a forced failure or
 * a handler; otherwise the call's own default follows. One mutex guards all scripted answers,
 * queues and the request log, and one condition variable wakes everything that waits: tests
 * awaiting requests, held or delayed calls, and open candle streams. Handlers and stream writes
 * run with the mutex released. Destruction raises the shutdown flag before stopping the server, so
 * that waiting calls return.
 */
#include "support/fake_strategy_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <variant>

#include <grpcpp/server_context.h>

namespace wren::quarry::test_support {

using ::grpc::ServerContext;
using ::grpc::Status;
using ::grpc::StatusCode;

std::string_view callName(StrategyCall call) {
  switch (call) {
    case StrategyCall::GetTimeTravel:
      return "GetTimeTravel";
    case StrategyCall::CreateBackTest:
      return "CreateBackTest";
    case StrategyCall::CreateOnlineRun:
      return "CreateOnlineRun";
    case StrategyCall::GetTradeMetadata:
      return "GetTradeMetadata";
    case StrategyCall::StreamCandle:
      return "StreamCandle";
    case StrategyCall::GetSignal:
      return "GetSignal";
    case StrategyCall::GetOrderStatus:
      return "GetOrderStatus";
    case StrategyCall::CreateOrder:
      return "CreateOrder";
    case StrategyCall::CancelOrder:
      return "CancelOrder";
  }
  // Reached by a value that matches no case above, such as a number cast to the enum.
  return "?";
}

// What one online id's candle stream has still to send. A Status among the items ends the stream
// at its place in the order, after the candles queued before it.
struct FakeStrategyService::StreamQueue {
  std::deque<std::variant<pb::StreamCandleResponse, Status>> items;
  // Counts openings and never goes down, so it tells that a stream was opened, not that one is
  // open now.
  int opened = 0;
};

// Adapts the generated service to the fake's state. Each method calls begin without holding the
// mutex, because begin locks it and may run a handler; only then does it lock to read its default
// answer.
class FakeStrategyService::Service final : public pb::WrenQuarryService::Service {
 public:
  explicit Service(FakeStrategyService& fake) : fake_(fake) {}

  Status GetTimeTravel(ServerContext* context, const pb::GetTimeTravelRequest* request,
                       pb::GetTimeTravelResponse* answer) override {
    if (auto status = fake_.begin(StrategyCall::GetTimeTravel, *context, *request, answer)) return *status;
    // No lock is taken here: answerTimeTravel locks for itself and may have to wait.
    return fake_.answerTimeTravel(*request, answer);
  }

  Status CreateBackTest(ServerContext* context, const pb::CreateBackTestRequest* request,
                        pb::CreateBackTestResponse* answer) override {
    if (auto status = fake_.begin(StrategyCall::CreateBackTest, *context, *request, answer)) return *status;
    std::lock_guard<std::mutex> lock(fake_.mutex_);
    answer->set_backtestid(fake_.backTestId_);
    return Status::OK;
  }

  Status CreateOnlineRun(ServerContext* context, const pb::CreateOnlineRunRequest* request,
                         pb::CreateOnlineResponse* answer) override {
    if (auto status = fake_.begin(StrategyCall::CreateOnlineRun, *context, *request, answer)) return *status;
    std::lock_guard<std::mutex> lock(fake_.mutex_);
    *answer = fake_.onlineRunAnswer_;
    return Status::OK;
  }

  Status GetTradeMetadata(ServerContext* context, const pb::GetTradeMetadataRequest* request,
                          pb::GetTradeMetadataResponse* answer) override {
    if (auto status = fake_.begin(StrategyCall::GetTradeMetadata, *context, *request, answer)) return *status;
    std::lock_guard<std::mutex> lock(fake_.mutex_);
    // Looked up by index and trade type together; a pair with no answer of its own gets the
    // default, which is empty until set.
    const auto it = fake_.tradeMetadata_.find({request->idx(), request->tradetype()});
    *answer = it != fake_.tradeMetadata_.end() ? it->second : fake_.defaultTradeMetadata_;
    return Status::OK;
  }

  Status StreamCandle(ServerContext* context, const pb::StreamCandleRequest* request,
                      ::grpc::ServerWriter<pb::StreamCandleResponse>* writer) override {
    // begin wants an answer message to give to a handler, but a stream has none. What a handler
    // writes here is dropped, and its status ends the stream before any candle.
    pb::StreamCandleResponse unused;
    if (auto status = fake_.begin(StrategyCall::StreamCandle, *context, *request, &unused)) return *status;
    return fake_.streamCandles(*context, *request, *writer);
  }

  Status GetSignal(ServerContext* context, const pb::GetSignalRequest* request,
                   pb::GetSignalResponse* answer) override {
    if (auto status = fake_.begin(StrategyCall::GetSignal, *context, *request, answer)) return *status;
    std::lock_guard<std::mutex> lock(fake_.mutex_);
    const auto it = fake_.signals_.find(request->idx());
    *answer = it != fake_.signals_.end() ? it->second : fake_.defaultSignal_;
    return Status::OK;
  }

  Status GetOrderStatus(ServerContext* context, const pb::GetOrderStatusRequest* request,
                        pb::GetOrderStatusResponse* answer) override {
    if (auto status = fake_.begin(StrategyCall::GetOrderStatus, *context, *request, answer)) return *status;
    std::lock_guard<std::mutex> lock(fake_.mutex_);
    const auto it = fake_.orderStatuses_.find(request->orderid());
    // An empty script counts as no script.
    if (it == fake_.orderStatuses_.end() || it->second.empty()) return Status::OK;  // NEW
    *answer = it->second.front();
    // The last answer is kept and repeats: a script of A, B answers A, B, B, B and so on.
    if (it->second.size() > 1) it->second.pop_front();
    return Status::OK;
  }

  Status CreateOrder(ServerContext* context, const pb::CreateOrderRequest* request,
                     pb::CreateOrderResponse* answer) override {
    if (auto status = fake_.begin(StrategyCall::CreateOrder, *context, *request, answer)) return *status;
    std::lock_guard<std::mutex> lock(fake_.mutex_);
    // Counted even when a queued answer is used: after one such order, the next without an id of
    // its own becomes "order-2". Calls that begin settles are not counted.
    ++fake_.createdOrders_;
    if (!fake_.createOrderAnswers_.empty()) {
      *answer = fake_.createOrderAnswers_.front();
      fake_.createOrderAnswers_.pop_front();
      return Status::OK;
    }
    // Echoes the client's order id when there is one, so later status and cancel calls can use the
    // id the client already knows.
    answer->set_orderid(request->orderid().empty() ? "order-" + std::to_string(fake_.createdOrders_)
                                                   : request->orderid());
    answer->set_status("NEW");
    answer->set_issuccess(true);
    answer->set_executedprice(request->price());
    return Status::OK;
  }

  Status CancelOrder(ServerContext* context, const pb::CancelOrderRequest* request,
                     pb::CancelOrderResponse* answer) override {
    if (auto status = fake_.begin(StrategyCall::CancelOrder, *context, *request, answer)) return *status;
    std::lock_guard<std::mutex> lock(fake_.mutex_);
    // One set answer serves every order. Without it any cancellation succeeds, even for an order
    // that was never created.
    if (fake_.cancelOrderAnswer_) {
      *answer = *fake_.cancelOrderAnswer_;
    } else {
      answer->set_orderid(request->orderid());
      answer->set_issuccess(true);
    }
    return Status::OK;
  }

 private:
  FakeStrategyService& fake_;
};

FakeStrategyService::FakeStrategyService() : FakeStrategyService(Options()) {}

FakeStrategyService::FakeStrategyService(Options options)
    : options_(options), service_(std::make_unique<Service>(*this)) {
  // Set before the server is created, so that no call can find the default run without its id.
  onlineRunAnswer_.set_onlineid("online-1");
  strategy_server::ServerOptions serverOptions;
  serverOptions.port = options_.port;
  serverOptions.acceptIdlePings = options_.acceptIdlePings;
  server_ = std::make_unique<strategy_server::StrategyServer>(*service_, serverOptions);
  // Taken from the server itself, not put together from the requested options.
  address_ = server_->address();
}

FakeStrategyService::~FakeStrategyService() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Changed under the mutex so that a waiting call cannot test the flag, miss the notification
    // and then go to sleep.
    shuttingDown_ = true;
  }
  changed_.notify_all();
  // The mutex must be free by now: the calls woken above need it again before they can return, and
  // shutdown gives them the grace period to do so.
  server_->shutdown(options_.shutdownGrace);
}

// Common start of every call. A returned status is final and the caller must pass it on, even if
// it is OK; nullopt means that the caller fills the answer itself.
std::optional<Status> FakeStrategyService::begin(StrategyCall call, const ServerContext& context,
                                                 const google::protobuf::Message& request,
                                                 google::protobuf::Message* answer) {
  ErasedHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<google::protobuf::Message> copy;
    if (options_.keepRequestBodies) {
      // New() gives an empty message of the request's own concrete type. The copy is needed
      // because gRPC's request does not outlive the call; with bodies switched off the record
      // holds a null one.
      copy.reset(request.New());
      copy->CopyFrom(request);
    }
    // Recorded before failures and handlers are looked at, so a call made to fail still shows up
    // in requests() and awaitRequests.
    log_.push_back(RecordedRequest{call, context.peer(), std::move(copy)});
    changed_.notify_all();
    // A forced failure wins over a handler, which is then not run.
    if (const auto it = failures_.find(call); it != failures_.end()) return it->second;
    // Copied out, so that it can run unlocked even if a test replaces it meanwhile.
    if (const auto it = handlers_.find(call); it != handlers_.end()) handler = it->second;
  }
  // Outside the lock: a handler may use the fake itself.
  if (handler) return handler(request, answer);
  return std::nullopt;
}

std::vector<RecordedRequest> FakeStrategyService::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

std::vector<RecordedRequest> FakeStrategyService::requests(StrategyCall call) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : log_) {
    if (r.call == call) out.push_back(r);
  }
  return out;
}

// Counts the whole log, including calls that came before the wait began, so `count` is a total and
// not an increase. With five calls already recorded, waiting for 6 needs one more. Returns false
// on timeout.
bool FakeStrategyService::awaitRequests(StrategyCall call, size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    size_t n = 0;
    for (const auto& r : log_) n += r.call == call;
    return n >= count;
  });
}

// Holds for every later call of this kind until clearFailure. An OK status also cuts the call
// short, leaving its answer empty.
void FakeStrategyService::failCalls(StrategyCall call, Status status) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_[call] = std::move(status);
}

void FakeStrategyService::clearFailure(StrategyCall call) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.erase(call);
}

// Replaces any earlier handler of the call. An empty one brings the built-in answer back, since
// begin skips it.
void FakeStrategyService::setErasedHandler(StrategyCall call, ErasedHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_[call] = std::move(handler);
}

void FakeStrategyService::setBackTestId(std::string id) {
  std::lock_guard<std::mutex> lock(mutex_);
  backTestId_ = std::move(id);
}

void FakeStrategyService::setTimeTravelAnswer(const Config& config, pb::GetTimeTravelResponse answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  timeTravelAnswers_[config] = std::move(answer);
}

// Used for configurations without an exact entry of their own; without this default they get
// NOT_FOUND.
void FakeStrategyService::setDefaultTimeTravelAnswer(pb::GetTimeTravelResponse answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaultTimeTravelAnswer_ = std::move(answer);
}

// Installs handlers for both calls that share one desk and keep it alive. As begin settles the
// calls through them, the set back-test id, the time-travel answers and holdTimeTravelCalls no
// longer have any effect.
void FakeStrategyService::answerBackTestsWith(std::shared_ptr<strategy_server::BackTestDesk> desk,
                                              std::chrono::milliseconds delay) {
  // Refused now, in the test's own thread, instead of at the first call on a server thread.
  if (!desk) throw std::invalid_argument("answerBackTestsWith needs a desk");
  const Status shutdown(StatusCode::CANCELLED, "The fake strategy service shuts down");
  setHandler<pb::CreateBackTestRequest, pb::CreateBackTestResponse>(
      StrategyCall::CreateBackTest,
      [this, desk, delay, shutdown](const pb::CreateBackTestRequest& request, pb::CreateBackTestResponse* answer) {
        return waitUnlessShuttingDown(delay) ? desk->createBackTest(request, answer) : shutdown;
      });
  setHandler<pb::GetTimeTravelRequest, pb::GetTimeTravelResponse>(
      StrategyCall::GetTimeTravel,
      [this, desk, delay, shutdown](const pb::GetTimeTravelRequest& request, pb::GetTimeTravelResponse* answer) {
        return waitUnlessShuttingDown(delay) ? desk->getTimeTravel(request, answer) : shutdown;
      });
}

// Locks the mutex, so it may be called only without it, as handlers are. Other notifications do
// not shorten the delay: the wait goes on until the time is up or shutdown begins. A delay of 0
// only reads the flag.
bool FakeStrategyService::waitUnlessShuttingDown(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (delay.count() > 0) changed_.wait_for(lock, delay, [&] { return shuttingDown_; });
  return !shuttingDown_;
}

// Makes the next `count` calls wait for each other, which proves that the client sends them in
// parallel. Arrivals start again from 0, and a count of 0 turns the holding off.
void FakeStrategyService::holdTimeTravelCalls(int count, std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> lock(mutex_);
  barrierCount_ = count;
  barrierArrived_ = 0;
  barrierTimeout_ = timeout;
}

Status FakeStrategyService::answerTimeTravel(const pb::GetTimeTravelRequest& request,
                                             pb::GetTimeTravelResponse* answer) {
  std::unique_lock<std::mutex> lock(mutex_);
  // With a count of 3, the first two calls wait here, the third releases all of them, and a fourth
  // passes straight through because arrivals never go down. Waiting frees the mutex, which lets
  // the others in.
  if (barrierArrived_ < barrierCount_) {
    ++barrierArrived_;
    changed_.notify_all();
    const bool released =
        changed_.wait_for(lock, barrierTimeout_, [&] { return shuttingDown_ || barrierArrived_ >= barrierCount_; });
    // Calls that time out stay counted: if two of three gave up, a late third completes the count
    // and is answered at once.
    if (!released || shuttingDown_) {
      return Status(StatusCode::DEADLINE_EXCEEDED,
                    "Held GetTimeTravel waited in vain for " + std::to_string(barrierCount_) + " calls at once");
    }
  }
  // The whole configuration must match a stored one; a single additional or different entry leads
  // to the default.
  const Config config(request.config().begin(), request.config().end());
  if (const auto it = timeTravelAnswers_.find(config); it != timeTravelAnswers_.end()) {
    *answer = it->second;
  } else if (defaultTimeTravelAnswer_) {
    *answer = *defaultTimeTravelAnswer_;
  } else {
    // Lists the configuration in the error, as in {a=1, b=2}, so that a failing test shows which
    // answer was not set.
    std::string text;
    for (const auto& [key, value] : config) text += (text.empty() ? "" : ", ") + key + "=" + value;
    return Status(StatusCode::NOT_FOUND, "No time-travel answer for {" + text + "}");
  }
  return Status::OK;
}

void FakeStrategyService::setOnlineRunAnswer(pb::CreateOnlineResponse answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  onlineRunAnswer_ = std::move(answer);
}

// Serves every index without an answer of its own; answers set for single indexes stay in force.
void FakeStrategyService::setSignalAnswer(pb::GetSignalResponse answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaultSignal_ = std::move(answer);
}

void FakeStrategyService::setSignalAnswer(int32_t idx, pb::GetSignalResponse answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  signals_[idx] = std::move(answer);
}

void FakeStrategyService::setTradeMetadataAnswer(pb::GetTradeMetadataResponse answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaultTradeMetadata_ = std::move(answer);
}

void FakeStrategyService::setTradeMetadataAnswer(int32_t idx, int32_t tradeType, pb::GetTradeMetadataResponse answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  tradeMetadata_[{idx, tradeType}] = std::move(answer);
}

// The caller must hold mutex_. The queue is created by whichever side comes first, so candles
// pushed before the client connects wait for it. Being held by pointer, it keeps its address when
// the map grows, which streamCandles relies on while it has the mutex released.
FakeStrategyService::StreamQueue& FakeStrategyService::streamQueue(const std::string& onlineId) {
  auto& queue = streams_[onlineId];
  if (!queue) queue = std::make_unique<StreamQueue>();
  return *queue;
}

// `onlineId` picks the queue only; the id inside the answer is sent as given. The overload below
// fills it in.
void FakeStrategyService::pushCandle(const std::string& onlineId, pb::StreamCandleResponse answer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    streamQueue(onlineId).items.emplace_back(std::move(answer));
  }
  changed_.notify_all();
}

void FakeStrategyService::pushCandle(const std::string& onlineId, const pb::Candle& candle) {
  pb::StreamCandleResponse answer;
  *answer.mutable_candle() = candle;
  answer.set_onlineid(onlineId);
  pushCandle(onlineId, std::move(answer));
}

// Queued behind the candles already pushed, so those are still sent first. An OK status ends the
// stream normally, and items pushed later wait for the next opening.
void FakeStrategyService::endStream(const std::string& onlineId, Status status) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    streamQueue(onlineId).items.emplace_back(std::move(status));
  }
  changed_.notify_all();
}

bool FakeStrategyService::awaitStreamOpened(const std::string& onlineId, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    // Looked up with find, so that merely waiting does not create a queue.
    const auto it = streams_.find(onlineId);
    return it != streams_.end() && it->second->opened > 0;
  });
}

// Sends queued items until a status, shutdown or the client ends the stream. Two streams of the
// same id draw from one queue, so each item reaches just one of them.
Status FakeStrategyService::streamCandles(ServerContext& context, const pb::StreamCandleRequest& request,
                                          ::grpc::ServerWriter<pb::StreamCandleResponse>& writer) {
  std::unique_lock<std::mutex> lock(mutex_);
  StreamQueue& queue = streamQueue(request.onlineid());
  ++queue.opened;
  changed_.notify_all();
  while (true) {
    // The client's cancellation has no wake-up of its own: look every 20 ms.
    changed_.wait_for(lock, std::chrono::milliseconds(20),
                      [&] { return shuttingDown_ || !queue.items.empty() || context.IsCancelled(); });
    // Checked before the queue, so shutdown does not wait for candles still to be sent.
    if (shuttingDown_) return Status(StatusCode::CANCELLED, "The fake strategy service shuts down");
    if (context.IsCancelled()) return Status(StatusCode::CANCELLED, "The client cancelled the stream");
    // The wait also ends after 20 ms with nothing to do; then it starts over.
    if (queue.items.empty()) continue;
    auto item = std::move(queue.items.front());
    queue.items.pop_front();
    if (auto* status = std::get_if<Status>(&item)) return *status;
    // Write can block on a slow client, and holding the mutex through it would stop every other
    // call and the test's own setters. The item was moved out first, so it needs no lock.
    lock.unlock();
    const bool written = writer.Write(std::get<pb::StreamCandleResponse>(item));
    lock.lock();
    if (!written) return Status(StatusCode::CANCELLED, "The client went away");
  }
}

// Used up in order, one for each CreateOrder that begin lets through, whatever order id it
// carries.
void FakeStrategyService::queueCreateOrderAnswer(pb::CreateOrderResponse answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  createOrderAnswers_.push_back(std::move(answer));
}

// Replaces the order's whole script, including answers not yet given; an empty list brings the
// default back.
void FakeStrategyService::scriptOrderStatus(const std::string& orderId,
                                            std::vector<pb::GetOrderStatusResponse> answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  orderStatuses_[orderId] = std::deque<pb::GetOrderStatusResponse>(answers.begin(), answers.end());
}

void FakeStrategyService::setOrderStatus(const std::string& orderId, pb::OrderStatus status,
                                         const std::string& payload) {
  pb::GetOrderStatusResponse answer;
  answer.set_status(status);
  answer.set_payload(payload);
  answer.set_issuccess(true);
  // A script of one answer never runs out, so this status holds until the order is scripted again.
  scriptOrderStatus(orderId, {answer});
}

void FakeStrategyService::setCancelOrderAnswer(pb::CancelOrderResponse answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelOrderAnswer_ = std::move(answer);
}

// Gives an address on which nothing listens, for tests of failing connections. The socket is bound
// only to learn a free port and is closed again, so the port is not reserved after the return.
std::string unusedLoopbackAddress() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("No socket for a free port");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one, which getsockname then reads back into `addr`.
  addr.sin_port = 0;
  socklen_t length = sizeof(addr);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0;
  ::close(fd);
  // Tested after the close, so the descriptor is released on failure too.
  if (!ok) throw std::runtime_error("No free port on 127.0.0.1");
  // The port is stored in network byte order: on a little-endian machine 50051 would read as 33731
  // without ntohs.
  return "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

}  // namespace wren::quarry::test_support
