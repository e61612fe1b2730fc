/*
 * Runs the connector against a fake strategy service and checks both sides: what the service
 * received, and what the caller got back as a value, an exception or a callback. The fake is given
 * its answers, failures or stream content first, then the connector is called, then the recorded
 * requests are read. Unary calls are checked on the calling thread. Stream callbacks arrive on
 * another thread, so their events are collected under a mutex and read once the stream has ended.
 */
#include "core/online/exchange_grpc_connector.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "grpc/service/online_messages.h"
#include "grpc/service/order_messages.h"
#include "support/fake_strategy_service.h"
#include "support/log_capture.h"
#include "util/thread_name.h"

namespace wren::quarry::core::online {
namespace {

using test_support::FakeStrategyService;
using test_support::LogCapture;
using test_support::StrategyCall;

// What one stream's callbacks saw, in order, on which thread.
class StreamEvents {
 public:
  // The callbacks hold a plain pointer to this object, so it must outlive the stream. Each of the
  // three also holds a copy of the token, whose use count therefore tells whether any of them is
  // still alive.
  CandleCallbacks callbacks(std::shared_ptr<int> token = nullptr) {
    CandleCallbacks c;
    c.onCandle = [this, token](const pb::Candle& candle) {
      add("candle " + candle.symbol() + " " + std::to_string(candle.endtime()));
      // The lock is taken after add() has returned, because add() locks the same mutex and a
      // std::mutex must not be locked twice by one thread.
      std::lock_guard<std::mutex> lock(mutex_);
      threadName_ = util::currentThreadName();
    };
    c.onError = [this, token](const grpc::service::StrategyCallError& failure) {
      add("error " + failure.shortDescription());
    };
    c.onCompleted = [this, token] { add("completed"); };
    return c;
  }
  // Returns a copy made under the lock, so the caller can compare it while callbacks may still be
  // adding events.
  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::string threadName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threadName_;
  }

 private:
  void add(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::string threadName_;
};

// The run id in the answer is filler: the recorded events contain just the symbol and the end
// time.
pb::StreamCandleResponse candleAnswer(const std::string& symbol, int64_t endTime) {
  pb::StreamCandleResponse answer;
  answer.mutable_candle()->set_symbol(symbol);
  answer.mutable_candle()->set_endtime(endTime);
  answer.set_onlineid("ignored");
  return answer;
}

class ExchangeGrpcConnectorTest : public ::testing::Test {
 protected:
  // Must stay declared before connector_, which needs its address when it is built. Members are
  // destroyed in reverse order, so the service also outlives the connector.
  FakeStrategyService fake_;
  ExchangeGrpcConnector connector_{fake_.address()};
};

TEST_F(ExchangeGrpcConnectorTest, UnaryCallsSendTheirFieldsInTheirOwnOrder) {
  // Nearly every field gets a value of its own, so two fields swapped on the way to the message
  // show up in the checks below.
  OnlineRunRequest run;
  run.exchange = "binance_future";
  run.symbol = "ETHUSDT";
  run.mainInterval = 15;
  run.otherIntervals = {60, 240};
  run.btcDomIntervals = {5};
  run.initBalance = 1000.5;
  run.initBar = 42;
  run.isEnableCloseMode = true;
  run.makerFee = 0.0002;
  run.takerFee = 0.0004;
  run.pricePrecision = 2;
  run.quantityPrecision = 3;
  run.tickSize = 1;
  run.botOrderType = 0;
  run.config = {{"fast", "9"}, {"slow", "21"}};
  pb::CreateOnlineResponse created;
  created.set_onlineid("run-7");
  fake_.setOnlineRunAnswer(created);
  EXPECT_EQ(connector_.createOnline(run).onlineid(), "run-7");

  // The three order calls use different order ids, so each recorded request can be told from the
  // others.
  fake_.setOrderStatus("order-B", pb::FILLED, "filled at 10");
  pb::CancelOrderResponse refused;
  refused.set_orderid("order-C");
  refused.set_issuccess(false);
  refused.set_payload("unknown order");
  fake_.setCancelOrderAnswer(refused);

  // Side 1 and type 3 are passed as numbers and must arrive as SELL and TP_MARKET. Price and
  // quantity travel as text, which keeps the trailing zeros of "2500.10" and "0.250".
  const pb::CreateOrderResponse placed = connector_.createOrder("order-A", "ETHUSDT", 1, 3, "2500.10", "0.250");
  EXPECT_TRUE(placed.issuccess());
  EXPECT_EQ(placed.orderid(), "order-A");
  EXPECT_EQ(connector_.getOrderStatus("ETHUSDT", "order-B"), pb::FILLED);
  const pb::CancelOrderResponse cancelled = connector_.cancelOrder("ETHUSDT", "order-C");
  // An order the exchange refuses is a normal answer with its reason in the payload, not an
  // exception.
  EXPECT_FALSE(cancelled.issuccess());
  EXPECT_EQ(cancelled.payload(), "unknown order");

  // The fake records requests in call order: the run, the new order, the status question and the
  // cancellation. The indexes below depend on that order, and as<>() must name the matching type.
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 4u);
  const auto& online = requests[0].as<pb::CreateOnlineRunRequest>();
  EXPECT_EQ(online.exchange(), "binance_future");
  EXPECT_EQ(online.symbol(), "ETHUSDT");
  EXPECT_EQ(online.maininterval(), 15);
  EXPECT_EQ(std::vector<int32_t>(online.otherintervals().begin(), online.otherintervals().end()),
            (std::vector<int32_t>{60, 240}));
  EXPECT_EQ(std::vector<int32_t>(online.btcdomintervals().begin(), online.btcdomintervals().end()),
            std::vector<int32_t>{5});
  EXPECT_DOUBLE_EQ(online.initbalance(), 1000.5);
  EXPECT_EQ(online.initbar(), 42);
  EXPECT_TRUE(online.isenableclosemode());
  EXPECT_DOUBLE_EQ(online.makerfee(), 0.0002);
  EXPECT_DOUBLE_EQ(online.takerfee(), 0.0004);
  EXPECT_EQ(online.priceprecision(), 2);
  EXPECT_EQ(online.quantityprecision(), 3);
  EXPECT_EQ(online.ticksize(), 1);
  EXPECT_EQ(online.botordertype(), 0);
  EXPECT_EQ(online.config().at("fast"), "9");
  EXPECT_EQ(online.config().at("slow"), "21");

  const auto& order = requests[1].as<pb::CreateOrderRequest>();
  EXPECT_EQ(order.orderid(), "order-A");
  EXPECT_EQ(order.symbol(), "ETHUSDT");
  EXPECT_EQ(order.side(), pb::SELL);
  EXPECT_EQ(order.type(), pb::TP_MARKET);
  EXPECT_EQ(order.price(), "2500.10");
  EXPECT_EQ(order.quantity(), "0.250");
  const auto& status = requests[2].as<pb::GetOrderStatusRequest>();
  EXPECT_EQ(status.symbol(), "ETHUSDT");
  EXPECT_EQ(status.orderid(), "order-B");
  const auto& cancel = requests[3].as<pb::CancelOrderRequest>();
  EXPECT_EQ(cancel.symbol(), "ETHUSDT");
  EXPECT_EQ(cancel.orderid(), "order-C");
}

TEST_F(ExchangeGrpcConnectorTest, OrderStatusIgnoresSuccessAndLogsEveryAnswer) {
  LogCapture logs;
  fake_.setHandler<pb::GetOrderStatusRequest, pb::GetOrderStatusResponse>(
      StrategyCall::GetOrderStatus, [](const pb::GetOrderStatusRequest& request, pb::GetOrderStatusResponse* answer) {
        // The number 4 has no name in the enum; it must be logged as UNRECOGNIZED and must not
        // count as filled.
        if (request.orderid() == "X2") answer->set_status(static_cast<pb::OrderStatus>(4));
        if (request.orderid() == "X1") answer->set_payload("no such order");  // isSuccess false, no status
        return ::grpc::Status::OK;
      });

  // An answer that sets no status reads as NEW, because an unset enum field has the value zero.
  // The caller gets it although isSuccess is false, and the payload shows up in the log alone.
  EXPECT_EQ(connector_.getOrderStatus("BTCUSDT", "X1"), pb::NEW);
  EXPECT_FALSE(grpc::service::isFilled(connector_.getOrderStatus("BTCUSDT", "X2")));
  EXPECT_EQ(logs.messages("wren.quarry.core.online.ExchangeGrpcConnector", spdlog::level::info),
            (std::vector<std::string>{"Order X1 status: NEW, payload: no such order",
                                      "Order X2 status: UNRECOGNIZED, payload: "}));
}

TEST_F(ExchangeGrpcConnectorTest, RequestsThatCannotBeBuiltSendNothing) {
  // Side 2 and type 9 have no counterpart. std::invalid_argument derives from std::logic_error, so
  // these two checks would accept either; the ones below want the narrower type.
  EXPECT_THROW(connector_.createOrder("A", "BTCUSDT", 2, 0, "1.0", "1"), std::logic_error);
  EXPECT_THROW(connector_.createOrder("A", "BTCUSDT", 0, 9, "1.0", "1"), std::logic_error);
  EXPECT_THROW(connector_.createOrder(std::nullopt, "BTCUSDT", 0, 0, "1.0", "1"), std::invalid_argument);
  EXPECT_THROW(connector_.createOrder("A", "BTCUSDT", 0, 0, "1.0", std::nullopt), std::invalid_argument);
  EXPECT_THROW(connector_.getOrderStatus(std::nullopt, "A"), std::invalid_argument);
  EXPECT_THROW(connector_.cancelOrder("BTCUSDT", std::nullopt), std::invalid_argument);
  OnlineRunRequest run;
  run.exchange = "binance_future";
  run.symbol = "BTCUSDT";
  EXPECT_THROW(connector_.createOnline(run), std::invalid_argument);  // no main interval
  run.mainInterval = 5;
  // The main interval is set by now, so the missing symbol is the one reason left to refuse the
  // run.
  run.symbol.reset();
  EXPECT_THROW(connector_.createOnline(run), std::invalid_argument);
  // The exceptions alone would not show whether a request had already gone out, so the record of
  // the fake is checked too.
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(ExchangeGrpcConnectorTest, ACallThatFailsThrowsItsStatus) {
  fake_.failCalls(StrategyCall::CreateOrder, ::grpc::Status(::grpc::StatusCode::INTERNAL, "exchange down"));
  // Caught by hand instead of with EXPECT_THROW because the text is checked too: the status code
  // name, a colon and the server's message.
  try {
    (void)connector_.createOrder("A", "BTCUSDT", 0, 0, "1.0", "1");
    FAIL() << "no failure";
  } catch (const grpc::service::StrategyCallError& failure) {
    EXPECT_EQ(failure.shortDescription(), "INTERNAL: exchange down");
  }
}

TEST_F(ExchangeGrpcConnectorTest, AnOnlineRunAnswerOverFourMebibytesIsAccepted) {
  pb::CreateOnlineResponse big;
  big.set_onlineid("big");
  for (int k = 0; k < 120'000; ++k) {
    pb::Candle* candle = big.mutable_candles()->add_candles();
    candle->set_starttime(k);
    candle->set_endtime(k + 1);
    candle->set_open(1.5);
    candle->set_close(2.5);
    candle->set_high(3.5);
    candle->set_low(0.5);
    candle->set_duration(1);
  }
  // Guards the test itself: gRPC refuses received messages over 4 MiB, which is 4,194,304 bytes,
  // unless the channel allows more. A smaller answer would pass without proving anything.
  ASSERT_GT(big.ByteSizeLong(), 4u * 1024 * 1024);
  fake_.setOnlineRunAnswer(big);
  OnlineRunRequest run;
  run.exchange = "binance_future";
  run.symbol = "BTCUSDT";
  run.mainInterval = 1;
  const pb::CreateOnlineResponse answer = connector_.createOnline(run);
  EXPECT_EQ(answer.candles().candles_size(), 120'000);
}

TEST_F(ExchangeGrpcConnectorTest, AStreamDeliversItsCandlesThenExactlyOneEnd) {
  // The way the server ends the stream, and the one event that must follow the candles:
  // "completed" for OK, an error for any other status here.
  struct Case {
    ::grpc::Status end;
    std::string lastEvent;
  };
  const std::vector<Case> cases = {
      {::grpc::Status::OK, "completed"},
      {::grpc::Status(::grpc::StatusCode::UNAVAILABLE, "socket closed"), "error UNAVAILABLE: socket closed"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new id for each case keeps the candles queued for one stream away from the next.
    const std::string id = "stream-" + std::to_string(++n);
    SCOPED_TRACE(id);
    StreamEvents events;
    // This variable is the first owner. Copies in the callbacks raise the count, so a count of 1
    // at the end means that they have all been destroyed.
    auto token = std::make_shared<int>(0);
    // Candles and end are queued before the stream is opened, so the expected order does not
    // depend on timing.
    fake_.pushCandle(id, candleAnswer("BTCUSDT", 100));
    fake_.pushCandle(id, candleAnswer("btcdomusdt", 200));
    fake_.endStream(id, c.end);
    auto stream = connector_.streamCandle(grpc::service::toStreamCandleRequest(id), events.callbacks(token));
    // The events, the thread name and the token count are final just after the last callback, so
    // this wait has to come before the checks.
    stream->awaitEnd();

    EXPECT_EQ(events.events(), (std::vector<std::string>{"candle BTCUSDT 100", "candle btcdomusdt 200", c.lastEvent}));
    // rfind with position 0 looks at the start alone, so this is a prefix test. The name was taken
    // inside onCandle, which shows that candles arrive on the stream's own thread.
    EXPECT_EQ(events.threadName().rfind("candle-stream-", 0), 0u) << events.threadName();
    // What the callbacks held is let go once the end was delivered.
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(fake_.requestsOf<pb::StreamCandleRequest>(StrategyCall::StreamCandle).back().onlineid(), id);
  }
}

}  // namespace
}  // namespace wren::quarry::core::online
