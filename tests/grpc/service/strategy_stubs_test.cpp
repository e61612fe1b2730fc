/*
 * Runs the blocking and streaming stubs over real channels to a fake strategy service. A test
 * scripts the fake's answers, makes its calls and can then read the fake's request log to see what
 * arrived. Unary failures come back as StrategyCallError, while stream failures go to the
 * observer, whose events arrive on another thread. For that reason the stream tests wait for the
 * end of the stream, or drop its handle, before they read what the observer recorded.
 */
#include "grpc/service/strategy_stubs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "grpc/service/back_test_messages.h"
#include "grpc/service/online_messages.h"
#include "grpc/service/order_messages.h"
#include "support/fake_strategy_service.h"

namespace wren::quarry::grpc::service {
namespace {

using test_support::FakeStrategyService;
using test_support::StrategyCall;
namespace pb = generated;

// gtest builds a new fixture for each test, so scripted answers and the log start fresh. The
// member order matters: the channel needs the fake's address and the stub needs the channel.
// Destruction runs in reverse, so the fake goes last.
class StrategyStubsTest : public ::testing::Test {
 protected:
  FakeStrategyService fake_;
  StrategyChannel channel_ = openStrategyChannel(fake_.address(), ChannelProfile::ONLINE);
  WrenQuarryServiceBlockingStub blocking_ = newBlockingStub(channel_);
};

TEST_F(StrategyStubsTest, BackTestCallsCarryRequestAndAnswer) {
  const auto backTest = openStrategyChannel(fake_.address(), ChannelProfile::BACK_TEST);
  const auto stub = newBlockingStub(backTest);
  fake_.setBackTestId("bt-42");
  pb::GetTimeTravelResponse answer;
  answer.add_signal()->set_issell(true);
  answer.mutable_chartlist()->add_charts()->set_name("rsi");
  // This answer is tied to the configuration len = 14, so the request below has to carry the same
  // pair to get it.
  fake_.setTimeTravelAnswer({{"len", "14"}}, answer);

  pb::CreateBackTestRequest registration;
  registration.set_symbol("BTCUSDT");
  registration.mutable_candles()->add_candles()->set_open(1.5);
  EXPECT_EQ(stub.createBackTest(registration).backtestid(), "bt-42");
  const auto timeTravel = stub.getTimeTravel(toGetTimeTravelRequest("bt-42", {{"len", "14"}}));
  EXPECT_TRUE(signalAt(timeTravel, 0).isSell);
  EXPECT_EQ(timeTravel.chartlist().charts(0).name(), "rsi");

  const auto log = fake_.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].call, StrategyCall::CreateBackTest);
  EXPECT_EQ(log[0].as<pb::CreateBackTestRequest>().candles().candles(0).open(), 1.5);
  EXPECT_EQ(log[1].call, StrategyCall::GetTimeTravel);
  EXPECT_EQ(log[1].as<pb::GetTimeTravelRequest>().backtestid(), "bt-42");
  // Calls on one channel share its connection.
  EXPECT_EQ(log[0].peer, log[1].peer);
}

TEST_F(StrategyStubsTest, OnlineAndOrderCallsCarryRequestAndAnswer) {
  pb::CreateOnlineResponse run;
  run.set_onlineid("run-7");
  run.mutable_candles()->add_candles()->set_close(3.5);
  fake_.setOnlineRunAnswer(run);
  pb::GetSignalResponse signal;
  signal.mutable_signal()->set_isbuy(true);
  fake_.setSignalAnswer(12, signal);
  pb::GetTradeMetadataResponse metadata;
  metadata.mutable_trademetadata()->set_amount(0.5);
  fake_.setTradeMetadataAnswer(12, 1, metadata);
  fake_.setOrderStatus("sl-1", pb::FILLED, "done");
  pb::CancelOrderResponse cancel;
  cancel.set_payload("gone");
  fake_.setCancelOrderAnswer(cancel);

  OnlineRunRequest settings;
  settings.exchange = "";
  settings.symbol = "ETHUSDT";
  settings.mainInterval = 0;
  EXPECT_EQ(blocking_.createOnlineRun(toCreateOnlineRunRequest(settings)).candles().candles(0).close(), 3.5);
  EXPECT_TRUE(readSignal(blocking_.getSignal(toGetSignalRequest("run-7", 12))).isBuy);
  // Only bar 12 was given an answer with a buy. Bar 13 shows that the index decides which signal
  // comes back.
  EXPECT_FALSE(readSignal(blocking_.getSignal(toGetSignalRequest("run-7", 13))).isBuy);
  EXPECT_EQ(readTradeMetadata(blocking_.getTradeMetadata(toGetTradeMetadataRequest("run-7", 12, 1))).getAmount(), 0.5);
  const auto created = blocking_.createOrder(toCreateOrderRequest("", "ETHUSDT", 0, 0, "101.5", "2"));
  EXPECT_TRUE(created.issuccess());
  // The request left its order id empty, so this id comes from the fake; the executed price
  // repeats the price sent.
  EXPECT_EQ(created.orderid(), "order-1");
  EXPECT_EQ(created.executedprice(), "101.5");
  const auto status = blocking_.getOrderStatus(toGetOrderStatusRequest("ETHUSDT", "sl-1"));
  EXPECT_TRUE(isFilled(status.status()));
  EXPECT_EQ(status.payload(), "done");
  EXPECT_EQ(blocking_.cancelOrder(toCancelOrderRequest("ETHUSDT", "tp-1")).payload(), "gone");

  const auto log = fake_.requests();
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0].as<pb::CreateOnlineRunRequest>().symbol(), "ETHUSDT");
  EXPECT_EQ(log[1].as<pb::GetSignalRequest>().idx(), 12);
  EXPECT_EQ(log[2].as<pb::GetSignalRequest>().idx(), 13);
  EXPECT_EQ(log[3].as<pb::GetTradeMetadataRequest>().tradetype(), 1);
  EXPECT_EQ(log[4].as<pb::CreateOrderRequest>().quantity(), "2");
  EXPECT_EQ(log[5].as<pb::GetOrderStatusRequest>().orderid(), "sl-1");
  EXPECT_EQ(log[6].as<pb::CancelOrderRequest>().orderid(), "tp-1");
}

TEST_F(StrategyStubsTest, ErrorStatusReachesTheCallerUnchanged) {
  fake_.failCalls(StrategyCall::GetSignal, ::grpc::Status(::grpc::StatusCode::INVALID_ARGUMENT, "no bar 99"));
  try {
    blocking_.getSignal(toGetSignalRequest("run", 99));
    // FAIL records the failure and returns from the test. Without it a call that wrongly succeeded
    // would skip the catch block with its checks, and the test would go on.
    FAIL() << "call succeeded";
  } catch (const StrategyCallError& e) {
    EXPECT_EQ(e.code(), ::grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(e.description(), "no bar 99");
    EXPECT_EQ(std::string(e.what()), "GetSignal call to " + fake_.address() + " failed: INVALID_ARGUMENT: no bar 99");
  }
  // The request still reached the service; other calls are unaffected.
  EXPECT_EQ(fake_.requests(StrategyCall::GetSignal).size(), 1u);
  EXPECT_NO_THROW(blocking_.cancelOrder(toCancelOrderRequest("S", "o")));
}

TEST_F(StrategyStubsTest, AnswerThatDoesNotDecodeFailsTheCall) {
  fake_.setHandler<pb::GetOrderStatusRequest, pb::GetOrderStatusResponse>(
      StrategyCall::GetOrderStatus, [](const pb::GetOrderStatusRequest&, pb::GetOrderStatusResponse* answer) {
        // The byte FF is never valid UTF-8, which proto3 requires of a string field. The handler
        // still answers with an OK status, so the failure has to come from the bytes and not from
        // the service's verdict.
        answer->set_payload("\xFF");
        return ::grpc::Status::OK;
      });
  try {
    blocking_.getOrderStatus(toGetOrderStatusRequest("S", "o"));
    FAIL() << "call succeeded";
  } catch (const StrategyCallError& e) {
    EXPECT_NE(e.code(), ::grpc::StatusCode::OK);
  }
}

TEST(StrategyStubsUnreachableTest, UnaryCallsFailWithUnavailable) {
  const auto channel = openStrategyChannel(test_support::unusedLoopbackAddress(), ChannelProfile::BACK_TEST);
  const auto stub = newBlockingStub(channel);
  try {
    stub.createBackTest(pb::CreateBackTestRequest());
    FAIL() << "call succeeded";
  } catch (const StrategyCallError& e) {
    EXPECT_EQ(e.code(), ::grpc::StatusCode::UNAVAILABLE);
  }
  EXPECT_THROW(stub.getTimeTravel(pb::GetTimeTravelRequest()), StrategyCallError);
}

TEST_F(StrategyStubsTest, InboundLimitIsLiftedBeyondTheLibraryDefault) {
  pb::GetTimeTravelResponse big;  // 6 MB, over gRPC's default 4 MB
  big.add_trademetadata()->set_tradelog(std::string(6 << 20, 'x'));
  fake_.setDefaultTimeTravelAnswer(big);
  for (auto profile : {ChannelProfile::BACK_TEST, ChannelProfile::ONLINE}) {
    // The channel handle is a temporary, gone before the call on the next line, so the stub itself
    // has to keep the connection usable.
    const auto stub = newBlockingStub(openStrategyChannel(fake_.address(), profile));
    EXPECT_EQ(stub.getTimeTravel(pb::GetTimeTravelRequest()).trademetadata(0).tradelog().size(), 6u << 20);
  }
}

TEST_F(StrategyStubsTest, CallsOnOneStubRunAtOnce) {
  fake_.setDefaultTimeTravelAnswer(pb::GetTimeTravelResponse());
  // The hold of 2 tests for overlap: a stub that sent one call at a time would leave the first
  // held while the second never started.
  fake_.holdTimeTravelCalls(2);
  // std::launch::async forces a thread for each call. A deferred task would run only inside get,
  // and the two calls would then follow each other.
  auto first = std::async(std::launch::async, [&] {
    return blocking_.getTimeTravel(toGetTimeTravelRequest("b", {{"p", "1"}}));
  });
  auto second = std::async(std::launch::async, [&] {
    return blocking_.getTimeTravel(toGetTimeTravelRequest("b", {{"p", "2"}}));
  });
  EXPECT_NO_THROW(first.get());
  EXPECT_NO_THROW(second.get());
}

// Records a stream's events; the handler hook runs inside onNext.
class RecordingObserver : public StreamCandleObserver {
 public:
  // Set this before the stream starts: onNext reads it without taking the lock.
  std::function<void(const pb::StreamCandleResponse&)> onAnswer;

  void onNext(const pb::StreamCandleResponse& answer) override {
    // The hook runs before the lock is taken, so a slow call in it does not block readers. It also
    // runs before the recording, so an answer whose hook throws is not stored.
    if (onAnswer) onAnswer(answer);
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
    answers_.push_back(answer);
  }
  void onError(const ::grpc::Status& status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.push_back(status);
  }
  void onCompleted() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++completions_;
  }

  // Returns a copy made under the lock, so that the caller can walk it while the stream's thread
  // may still be adding. The other getters read under the lock in the same way.
  std::vector<pb::StreamCandleResponse> answers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  std::vector<::grpc::Status> errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }
  int completions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return completions_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<pb::StreamCandleResponse> answers_;
  std::vector<std::thread::id> threads_;
  std::vector<::grpc::Status> errors_;
  // A count and not a flag, so that a second completion would show.
  int completions_ = 0;
};

// The end time and the close both carry the minute, so a test can recognise a candle: minute 1
// gives 60000 and 1.5.
pb::Candle candleAt(int64_t minute) {
  pb::Candle candle;
  candle.set_endtime(minute * 60'000);
  candle.set_duration(1);
  candle.set_close(static_cast<double>(minute) + 0.5);
  candle.set_symbol("BTCUSDT");
  return candle;
}

TEST_F(StrategyStubsTest, StreamDeliversInOrderWhileHandlersCallTheSameChannel) {
  constexpr int kCandles = 1000;
  auto observer = std::make_shared<RecordingObserver>();
  std::atomic<int> signalsAnswered = 0;
  observer->onAnswer = [&](const pb::StreamCandleResponse& answer) {
    // A blocking call of the same service on the same channel, before the next answer.
    blocking_.getSignal(toGetSignalRequest("run", static_cast<int32_t>(answer.candle().endtime() / 60'000)));
    ++signalsAnswered;
  };
  // All 1000 candles and the end are handed to the fake before the stream opens, so answers can be
  // waiting while each handler makes its own call.
  for (int i = 0; i < kCandles; ++i) fake_.pushCandle("run", candleAt(i));
  fake_.endStream("run");

  const auto stream = newStub(channel_).streamCandle(toStreamCandleRequest("run"), observer);
  // The handle has to stay alive until here, since dropping it cancels an open stream. Waiting
  // also keeps the locals captured by the hook in scope for as long as it runs.
  stream->awaitEnd();

  const auto answers = observer->answers();
  ASSERT_EQ(answers.size(), static_cast<size_t>(kCandles));
  for (int i = 0; i < kCandles; ++i) ASSERT_EQ(answers[static_cast<size_t>(i)].candle().endtime(), i * 60'000) << i;
  EXPECT_EQ(signalsAnswered.load(), kCandles);
  EXPECT_EQ(observer->completions(), 1);
  EXPECT_TRUE(observer->errors().empty());
  for (const auto& id : observer->threads()) EXPECT_NE(id, std::this_thread::get_id());

  // The fake saw each GetSignal right after its candle was handed over, in order.
  const auto signals = fake_.requestsOf<pb::GetSignalRequest>(StrategyCall::GetSignal);
  ASSERT_EQ(signals.size(), static_cast<size_t>(kCandles));
  for (int i = 0; i < kCandles; ++i) ASSERT_EQ(signals[static_cast<size_t>(i)].idx(), i);
  EXPECT_EQ(fake_.requestsOf<pb::StreamCandleRequest>(StrategyCall::StreamCandle)[0].onlineid(), "run");
}

TEST_F(StrategyStubsTest, StreamReturnsBeforeAnyAnswerAndEndsWithTheServicesError) {
  auto observer = std::make_shared<RecordingObserver>();
  const auto stream = newStub(channel_).streamCandle(toStreamCandleRequest("run"), observer);
  ASSERT_TRUE(fake_.awaitStreamOpened("run"));
  // No candle has been pushed yet, so streamCandle must have returned without waiting for one.
  EXPECT_FALSE(stream->hasEnded());
  fake_.pushCandle("run", candleAt(1));
  fake_.pushCandle("run", pb::StreamCandleResponse());  // no candle: the default one
  fake_.endStream("run", ::grpc::Status(::grpc::StatusCode::ABORTED, "exchange down"));
  fake_.pushCandle("run", candleAt(2));  // after the end: never delivered
  stream->awaitEnd();

  const auto answers = observer->answers();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].candle().close(), 1.5);
  // An absent candle and a default one read alike through candle(); only has_candle tells them
  // apart.
  EXPECT_FALSE(answers[1].has_candle());
  EXPECT_EQ(answers[1].candle().endtime(), 0);
  ASSERT_EQ(observer->errors().size(), 1u);
  EXPECT_EQ(observer->errors()[0].error_code(), ::grpc::StatusCode::ABORTED);
  EXPECT_EQ(observer->errors()[0].error_message(), "exchange down");
  // onError and onCompleted exclude each other: a stream ends with one of them.
  EXPECT_EQ(observer->completions(), 0);
}

TEST_F(StrategyStubsTest, StreamEndsWithOneErrorWhenItCannotGoOn) {
  struct Case {
    const char* name;
    std::function<void(FakeStrategyService&)> setUp;
    bool observerThrows;
    ::grpc::StatusCode code;
  };
  const std::vector<Case> cases = {
      {"answer that does not decode",
       [](FakeStrategyService& fake) {
         auto candle = candleAt(1);
         candle.set_symbol("\xFF");
         fake.pushCandle("bad", candle);
       },
       false, ::grpc::StatusCode::INTERNAL},
      {"handler failure", [](FakeStrategyService& fake) { fake.pushCandle("bad", candleAt(1)); }, true,
       ::grpc::StatusCode::CANCELLED},
  };
  for (const auto& c : cases) {
    // Each case has its own fake, as both use the stream id "bad" and could otherwise leave
    // candles to each other.
    FakeStrategyService fake;
    c.setUp(fake);
    auto observer = std::make_shared<RecordingObserver>();
    // The exception leaves onNext in the middle of delivery and must come back to the same
    // observer as a CANCELLED error.
    if (c.observerThrows) observer->onAnswer = [](const auto&) { throw std::runtime_error("no series"); };
    const auto stream = newStub(openStrategyChannel(fake.address(), ChannelProfile::ONLINE))
                            .streamCandle(toStreamCandleRequest("bad"), observer);
    stream->awaitEnd();
    ASSERT_EQ(observer->errors().size(), 1u) << c.name;
    EXPECT_EQ(observer->errors()[0].error_code(), c.code) << c.name << ": " << observer->errors()[0].error_message();
    EXPECT_EQ(observer->completions(), 0) << c.name;
  }
}

TEST(StrategyStubsUnreachableTest, StreamStartsAndReportsUnavailable) {
  auto observer = std::make_shared<RecordingObserver>();
  const auto stream = newStub(openStrategyChannel(test_support::unusedLoopbackAddress(), ChannelProfile::ONLINE))
                          .streamCandle(toStreamCandleRequest("run"), observer);
  // A stream to an address where nobody listens starts without an exception. The failure arrives
  // through onError, unlike that of a unary call, which throws.
  stream->awaitEnd();
  ASSERT_EQ(observer->errors().size(), 1u);
  EXPECT_EQ(observer->errors()[0].error_code(), ::grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(observer->completions(), 0);
}

TEST_F(StrategyStubsTest, DroppingTheHandleCancelsAnOpenStream) {
  auto observer = std::make_shared<RecordingObserver>();
  {
    const auto stream = newStub(channel_).streamCandle(toStreamCandleRequest("run"), observer);
    // Waiting for the open makes sure that the cancel meets a running stream and not one still
    // being set up.
    ASSERT_TRUE(fake_.awaitStreamOpened("run"));
  }
  // There is no wait here: the handle went out of scope at the brace above, and the error must
  // already be recorded when its destructor returns.
  ASSERT_EQ(observer->errors().size(), 1u);
  EXPECT_EQ(observer->errors()[0].error_code(), ::grpc::StatusCode::CANCELLED);
}

}  // namespace
}  // namespace wren::quarry::grpc::service
