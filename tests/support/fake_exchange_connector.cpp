/*
 * Answers connector and signal calls from state the test set beforehand, after writing each
 * accepted call into the shared log, so a call that is then scripted to fail still leaves its
 * line. Scripts, answers and recorded requests of each fake sit behind its own mutex. The candle
 * stream works the other way round: streamCandle keeps the callbacks in a state shared with the
 * returned subscription, and deliver, complete and fail run them on the caller's thread. Whichever
 * of complete, fail or cancel comes first ends the stream, and no lock is held while a callback
 * runs.
 */
#include "support/fake_exchange_connector.h"

#include <stdexcept>

#include "grpc/service/order_messages.h"

namespace wren::quarry::test_support {
namespace {

// Used only for log lines, where an unset text is shown as such instead of being refused as
// `required` does.
std::string textOf(const core::online::OptionalText& text) { return text ? *text : "<unset>"; }

// The result refers to the text inside the argument, so the argument must outlive its use.
const std::string& required(const core::online::OptionalText& text, const char* what) {
  if (!text) throw std::invalid_argument(std::string("fake connector: unset ") + what);
  return *text;
}

}  // namespace

// The log has its own mutex, so two fakes given the same log can write to it from different
// threads; the order kept is that of the calls to add.
void CallLog::add(std::string line) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> CallLog::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

// Reads through lines(), which takes the mutex itself; locking here too would deadlock. Only a
// match at position 0 counts: "CreateO" finds both CreateOrder and CreateOnlineRun lines, and an
// empty prefix finds every line.
std::vector<std::string> CallLog::linesStartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : lines()) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

void CallLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

grpc::service::StrategyCallError fakeCallFailure(const std::string& call) {
  return grpc::service::StrategyCallError(call, "fake",
                                          ::grpc::Status(::grpc::StatusCode::UNAVAILABLE, "fake service down"));
}

// ---- FakeExchangeConnector ----

struct FakeExchangeConnector::StreamState {
  // Separate from the connector's mutex_. Where both are held, as in streamCancelled, the
  // connector's is taken first; keep that order to avoid a deadlock.
  std::mutex mutex;
  core::online::CandleCallbacks callbacks;
  bool ended = false;
  // Set by the subscription's cancel alone, so an end through complete or fail leaves it false.
  bool cancelled = false;

  // Takes the end callbacks out, once.
  std::optional<core::online::CandleCallbacks> takeForEnd() {
    std::lock_guard<std::mutex> lock(mutex);
    // The first caller gets the callbacks and later ones get nullopt, which is why the end is
    // reported at most once however many ways it is asked for.
    if (ended) return std::nullopt;
    ended = true;
    core::online::CandleCallbacks taken = std::move(callbacks);
    // A moved-from std::function may still hold something, so the reset makes sure the state keeps
    // no captured objects after the end.
    callbacks = {};
    return taken;
  }
};

// The client's handle on a stream. It shares ownership of the state with the connector, so either
// may be destroyed first. Cancelling after the end does nothing.
class FakeExchangeConnector::Subscription : public core::online::CandleSubscription {
 public:
  explicit Subscription(std::shared_ptr<StreamState> state) : state_(std::move(state)) {}
  // Dropping the handle of an open stream therefore reports CANCELLED to onError, on the thread
  // that drops it.
  ~Subscription() override { cancel(); }
  void cancel() override {
    {
      // Scoped, because takeForEnd below locks the same non-recursive mutex.
      std::lock_guard<std::mutex> lock(state_->mutex);
      if (state_->ended) return;
      state_->cancelled = true;
    }
    if (auto callbacks = state_->takeForEnd(); callbacks && callbacks->onError) {
      callbacks->onError(grpc::service::StrategyCallError(
          "StreamCandle", "fake", ::grpc::Status(::grpc::StatusCode::CANCELLED, "cancelled by the client")));
    }
  }
  bool hasEnded() const override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->ended;
  }
  // Returns at once, even on an open stream: no background thread delivers events here, so there
  // is none to wait for.
  void awaitEnd() const override {}

 private:
  std::shared_ptr<StreamState> state_;
};

FakeExchangeConnector::FakeExchangeConnector(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

// Appends to what is already queued for the type, so several calls build one longer script.
void FakeExchangeConnector::scriptCreateOrder(int32_t type, std::vector<OrderOutcome> outcomes) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& outcome : outcomes) orderScripts_[type].push_back(std::move(outcome));
}

void FakeExchangeConnector::refuseCreateOrder(int32_t type, int count) {
  std::vector<OrderOutcome> outcomes;
  for (int k = 1; k <= count; ++k) {
    pb::CreateOrderResponse refused;
    refused.set_issuccess(false);
    refused.set_orderid("");
    refused.set_payload("refused-" + std::to_string(k));
    outcomes.emplace_back(refused);
  }
  // Called without the lock, since scriptCreateOrder takes it. The payload numbers restart at 1
  // with each call, and a count of 0 or less queues nothing.
  scriptCreateOrder(type, std::move(outcomes));
}

std::vector<pb::CreateOrderRequest> FakeExchangeConnector::createOrderRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return createOrderRequests_;
}

// The status stays for every later query until it is set again; the order need not have been
// created here.
void FakeExchangeConnector::setOrderStatus(const std::string& orderId, pb::OrderStatus status) {
  std::lock_guard<std::mutex> lock(mutex_);
  statuses_[orderId] = status;
}

void FakeExchangeConnector::failOrderStatus(bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  failOrderStatus_ = fail;
}

// Replaces the remaining count instead of adding to it. With a count of 2 the next two
// cancellations throw and the third is answered normally.
void FakeExchangeConnector::failCancel(const std::string& orderId, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  failingCancels_[orderId] = count;
}

void FakeExchangeConnector::refuseCancel(const std::string& orderId) {
  std::lock_guard<std::mutex> lock(mutex_);
  refusedCancels_[orderId] = true;
}

// Until this is called, createOnline returns an empty response.
void FakeExchangeConnector::setOnlineAnswer(pb::CreateOnlineResponse answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  onlineAnswer_ = std::move(answer);
}

std::vector<core::online::OnlineRunRequest> FakeExchangeConnector::onlineRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return onlineRequests_;
}

pb::CreateOnlineResponse FakeExchangeConnector::createOnline(const core::online::OnlineRunRequest& request) {
  log_->add("CreateOnlineRun(" + textOf(request.symbol) + ")");
  std::lock_guard<std::mutex> lock(mutex_);
  onlineRequests_.push_back(request);
  return onlineAnswer_;
}

std::unique_ptr<core::online::CandleSubscription> FakeExchangeConnector::streamCandle(
    const pb::StreamCandleRequest& request, core::online::CandleCallbacks callbacks) {
  log_->add("StreamCandle(" + request.onlineid() + ")");
  auto state = std::make_shared<StreamState>();
  // Filled before the state is published through stream_, so no other thread can see it half set
  // and its mutex is not needed yet.
  state->callbacks = std::move(callbacks);
  std::lock_guard<std::mutex> lock(mutex_);
  // A second stream replaces the first here: deliver, complete and fail then reach the newer one,
  // while the older subscription still holds its own state.
  stream_ = state;
  return std::make_unique<Subscription>(std::move(state));
}

// Unlike complete and fail, which do nothing without an open stream, this throws, so a test that
// delivers too early or too late notices.
void FakeExchangeConnector::deliver(const pb::Candle& candle) {
  std::shared_ptr<StreamState> state;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state = stream_;
  }
  if (!state) throw std::logic_error("fake connector: no stream is open");
  std::function<void(const pb::Candle&)> onCandle;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->ended) throw std::logic_error("fake connector: the stream has ended");
    // Copied so that it can run unlocked. The handler may then cancel the stream, which clears the
    // stored callbacks, without deadlocking or destroying the function being run.
    onCandle = state->callbacks.onCandle;
  }
  if (onCandle) onCandle(candle);
}

void FakeExchangeConnector::complete() {
  std::shared_ptr<StreamState> state;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state = stream_;
  }
  if (auto callbacks = state ? state->takeForEnd() : std::nullopt; callbacks && callbacks->onCompleted) {
    callbacks->onCompleted();
  }
}

void FakeExchangeConnector::fail(const ::grpc::Status& status) {
  std::shared_ptr<StreamState> state;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state = stream_;
  }
  if (auto callbacks = state ? state->takeForEnd() : std::nullopt; callbacks && callbacks->onError) {
    callbacks->onError(grpc::service::StrategyCallError("StreamCandle", "fake", status));
  }
}

// Stays true after the stream has ended, because stream_ is never reset.
bool FakeExchangeConnector::streamOpened() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stream_ != nullptr;
}

bool FakeExchangeConnector::streamCancelled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!stream_) return false;
  std::lock_guard<std::mutex> streamLock(stream_->mutex);
  return stream_->cancelled;
}

pb::CreateOrderResponse FakeExchangeConnector::createOrder(const core::online::OptionalText& orderId,
                                                           const core::online::OptionalText& symbol, int32_t side,
                                                           int32_t type, const core::online::OptionalText& price,
                                                           const core::online::OptionalText& quantity) {
  // Built as the real connector builds it: bad numbers and unset texts are
  // refused before anything is recorded.
  const pb::CreateOrderRequest request =
      grpc::service::toCreateOrderRequest(required(orderId, "order id"), required(symbol, "symbol"), side, type,
                                          required(price, "price"), required(quantity, "quantity"));
  // Logged from the converted request, not from the arguments, so the line shows the values as
  // they would be sent.
  log_->add("CreateOrder(" + request.orderid() + ", " + request.symbol() + ", " +
            std::string(grpc::service::orderSideName(request.side())) + ", " +
            std::string(grpc::service::orderTypeName(request.type())) + ", " + request.price() + ", " +
            request.quantity() + ")");
  std::lock_guard<std::mutex> lock(mutex_);
  createOrderRequests_.push_back(request);
  // Scripted outcomes count too: after refuseCreateOrder(type, 2), the third order is the first to
  // succeed and gets "ex-3" and "ok-3".
  const int n = ++createdOrders_;
  auto& script = orderScripts_[type];
  if (!script.empty()) {
    // Taken off the script before its kind is looked at, so an outright failure is used up just
    // like an answer.
    OrderOutcome outcome = std::move(script.front());
    script.pop_front();
    if (std::holds_alternative<Outright>(outcome)) throw fakeCallFailure("CreateOrder");
    return std::get<pb::CreateOrderResponse>(outcome);
  }
  pb::CreateOrderResponse answer;
  answer.set_issuccess(true);
  answer.set_orderid("ex-" + std::to_string(n));
  answer.set_payload("ok-" + std::to_string(n));
  answer.set_executedprice(request.price());
  answer.set_status("NEW");
  return answer;
}

pb::OrderStatus FakeExchangeConnector::getOrderStatus(const core::online::OptionalText& symbol,
                                                      const core::online::OptionalText& orderId) {
  // Both texts are checked while the line is being built, so an unset one throws before anything
  // is logged, and *orderId below is sure to hold a value.
  log_->add("GetOrderStatus(" + required(symbol, "symbol") + ", " + required(orderId, "order id") + ")");
  std::lock_guard<std::mutex> lock(mutex_);
  // The switch covers all orders and wins over any status that was set.
  if (failOrderStatus_) throw fakeCallFailure("GetOrderStatus");
  const auto it = statuses_.find(*orderId);
  return it == statuses_.end() ? pb::NEW : it->second;
}

pb::CancelOrderResponse FakeExchangeConnector::cancelOrder(const core::online::OptionalText& symbol,
                                                           const core::online::OptionalText& orderId) {
  log_->add("CancelOrder(" + required(symbol, "symbol") + ", " + required(orderId, "order id") + ")");
  std::lock_guard<std::mutex> lock(mutex_);
  // Outright failures come before refusals: an order with both scripted first throws until its
  // count reaches 0, then answers isSuccess false.
  if (auto it = failingCancels_.find(*orderId); it != failingCancels_.end() && it->second > 0) {
    --it->second;
    throw fakeCallFailure("CancelOrder");
  }
  pb::CancelOrderResponse answer;
  answer.set_orderid(*orderId);
  answer.set_issuccess(!refusedCancels_.count(*orderId));
  answer.set_payload(answer.issuccess() ? "cancelled" : "unknown order");
  return answer;
}

// ---- FakeSignalClient ----

FakeSignalClient::FakeSignalClient(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

namespace {
pb::Signal makeSignal(bool isBuy, bool isSell, bool isCloseBuy, bool isCloseSell) {
  pb::Signal signal;
  signal.set_isbuy(isBuy);
  signal.set_issell(isSell);
  signal.set_isclosebuy(isCloseBuy);
  signal.set_isclosesell(isCloseSell);
  return signal;
}
}  // namespace

void FakeSignalClient::setSignal(bool isBuy, bool isSell, bool isCloseBuy, bool isCloseSell) {
  std::lock_guard<std::mutex> lock(mutex_);
  signal_ = makeSignal(isBuy, isSell, isCloseBuy, isCloseSell);
}

void FakeSignalClient::setSignalAt(int32_t idx, bool isBuy, bool isSell, bool isCloseBuy, bool isCloseSell) {
  std::lock_guard<std::mutex> lock(mutex_);
  signalsAt_[idx] = makeSignal(isBuy, isSell, isCloseBuy, isCloseSell);
}

// Drops the general signal and those of single indexes, but leaves the failure switch and the
// trade metadata as they are.
void FakeSignalClient::clearSignal() {
  std::lock_guard<std::mutex> lock(mutex_);
  signal_.reset();
  signalsAt_.clear();
}

void FakeSignalClient::failSignals(bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_ = fail;
}

void FakeSignalClient::setTradeMetadata(int32_t tradeType, pb::TradeMetadata metadata) {
  std::lock_guard<std::mutex> lock(mutex_);
  metadata_[tradeType] = std::move(metadata);
}

pb::GetSignalResponse FakeSignalClient::getSignal(int32_t idx) {
  log_->add("GetSignal(" + std::to_string(idx) + ")");
  std::lock_guard<std::mutex> lock(mutex_);
  if (fail_) throw fakeCallFailure("GetSignal");
  pb::GetSignalResponse answer;
  // A signal set for this index wins over the general one; with neither, the answer carries no
  // signal at all.
  if (auto it = signalsAt_.find(idx); it != signalsAt_.end()) {
    *answer.mutable_signal() = it->second;
  } else if (signal_) {
    *answer.mutable_signal() = *signal_;
  }
  return answer;
}

// The index is only logged; the trade type alone picks the answer. The failure switch of getSignal
// has no effect here, and an unknown type gets an answer without metadata.
pb::GetTradeMetadataResponse FakeSignalClient::getTradeMetadata(int32_t idx, int32_t tradeType) {
  log_->add("GetTradeMetadata(" + std::to_string(idx) + ", " + std::to_string(tradeType) + ")");
  std::lock_guard<std::mutex> lock(mutex_);
  pb::GetTradeMetadataResponse answer;
  if (auto it = metadata_.find(tradeType); it != metadata_.end()) *answer.mutable_trademetadata() = it->second;
  return answer;
}

}  // namespace wren::quarry::test_support
