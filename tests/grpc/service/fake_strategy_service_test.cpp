// The fake's scripts, which later end-to-end tests lean on.
#include "support/fake_strategy_service.h"

#include <gtest/gtest.h>

#include "grpc/service/back_test_messages.h"
#include "grpc/service/online_messages.h"
#include "grpc/service/order_messages.h"
#include "grpc/service/strategy_stubs.h"

namespace wren::quarry::test_support {
namespace {

namespace svc = ::wren::quarry::grpc::service;

// Runs the fake in the test process and calls it through a real channel. The order of the members
// matters: stub_ is built from the address of fake_, so fake_ must come first, and on destruction
// the stub goes before the service.
class FakeStrategyServiceTest : public ::testing::Test {
 protected:
  FakeStrategyService fake_;
  svc::WrenQuarryServiceBlockingStub stub_ =
      svc::newBlockingStub(svc::openStrategyChannel(fake_.address(), svc::ChannelProfile::ONLINE));
};

TEST_F(FakeStrategyServiceTest, TimeTravelAnswersByParameterMap) {
  pb::GetTimeTravelResponse fast;
  fast.add_signal()->set_isbuy(true);
  // The answer is tied to the whole parameter map. The id "b" was never registered and does not
  // matter here.
  fake_.setTimeTravelAnswer({{"len", "5"}}, fast);
  EXPECT_TRUE(stub_.getTimeTravel(svc::toGetTimeTravelRequest("b", {{"len", "5"}})).signal(0).isbuy());
  try {
    stub_.getTimeTravel(svc::toGetTimeTravelRequest("b", {{"len", "6"}, {"k", "x"}}));
    FAIL() << "unscripted map answered";
  } catch (const svc::StrategyCallError& e) {
    EXPECT_EQ(e.code(), ::grpc::StatusCode::NOT_FOUND);
    // The message lists the parameters sorted by name, k before len although they were given the
    // other way round, so the text stays stable.
    EXPECT_EQ(e.description(), "No time-travel answer for {k=x, len=6}");
  }
  // From here on the default covers maps without a script of their own, so the len=6 call that
  // would have failed now gets an empty answer.
  fake_.setDefaultTimeTravelAnswer(pb::GetTimeTravelResponse());
  EXPECT_EQ(stub_.getTimeTravel(svc::toGetTimeTravelRequest("b", {{"len", "6"}})).signal_size(), 0);
}

TEST_F(FakeStrategyServiceTest, OrderScriptsRunInOrder) {
  pb::CreateOrderResponse refused;
  refused.set_payload("margin");
  // A queued answer serves one call. The next order finds the queue empty and is accepted, with
  // its own id returned as the order id.
  fake_.queueCreateOrderAnswer(refused);
  EXPECT_FALSE(stub_.createOrder(svc::toCreateOrderRequest("a", "S", 0, 0, "1", "1")).issuccess());
  const auto placed = stub_.createOrder(svc::toCreateOrderRequest("sl-7", "S", 1, 2, "9.5", "1"));
  EXPECT_TRUE(placed.issuccess());
  EXPECT_EQ(placed.orderid(), "sl-7");

  // open keeps the default status, which is NEW.
  pb::GetOrderStatusResponse open, filled;
  filled.set_status(pb::FILLED);
  fake_.scriptOrderStatus("sl-7", {open, open, filled});
  std::vector<pb::OrderStatus> seen;
  // Four questions meet a script of three answers, and the last one repeats: NEW, NEW, FILLED,
  // FILLED. A polling loop can therefore ask again after the fill.
  for (int i = 0; i < 4; ++i) seen.push_back(stub_.getOrderStatus(svc::toGetOrderStatusRequest("S", "sl-7")).status());
  EXPECT_EQ(seen, (std::vector<pb::OrderStatus>{pb::NEW, pb::NEW, pb::FILLED, pb::FILLED}));
  // An order without a script counts as NEW, and the other order's script has no influence on it.
  EXPECT_EQ(stub_.getOrderStatus(svc::toGetOrderStatusRequest("S", "other")).status(), pb::NEW);
}

TEST_F(FakeStrategyServiceTest, FailureComesBeforeHandlerAndHandlerBeforeScript) {
  // The scripted answer is empty and would give the time 0, so the 42 from index 21 can only come
  // from the handler.
  fake_.setSignalAnswer(pb::GetSignalResponse());
  fake_.setHandler<pb::GetSignalRequest, pb::GetSignalResponse>(
      StrategyCall::GetSignal, [](const pb::GetSignalRequest& request, pb::GetSignalResponse* answer) {
        answer->mutable_signal()->set_time(request.idx() * 2);
        return ::grpc::Status::OK;
      });
  EXPECT_EQ(stub_.getSignal(svc::toGetSignalRequest("r", 21)).signal().time(), 42);
  fake_.failCalls(StrategyCall::GetSignal, ::grpc::Status(::grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_THROW(stub_.getSignal(svc::toGetSignalRequest("r", 1)), svc::StrategyCallError);
  // Clearing the failure brings the handler back without setting it again: index 1 gives 2.
  fake_.clearFailure(StrategyCall::GetSignal);
  EXPECT_EQ(stub_.getSignal(svc::toGetSignalRequest("r", 1)).signal().time(), 2);
  // Every call was logged, the failed one too.
  EXPECT_EQ(fake_.requests(StrategyCall::GetSignal).size(), 3u);
}

}  // namespace
}  // namespace wren::quarry::test_support
