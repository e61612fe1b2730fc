// The serving side shared by the sample strategy and the fakes: a port is
// never shared, registrations are kept and dropped oldest first, refusals
// reach the client with their code and text.
#include "strategy_server/strategy_server.h"

#include <gtest/gtest.h>

#include "grpc/service/back_test_messages.h"
#include "grpc/service/online_messages.h"
#include "grpc/service/strategy_stubs.h"
#include "strategy_server/back_test_desk.h"
#include "strategy_server/back_test_service.h"

namespace wren::quarry::strategy_server {
namespace {

namespace svc = ::wren::quarry::grpc::service;

// Answers with one signal per candle, its time the candle's close, and
// refuses a combination that holds "bad".
class EchoStrategy final : public TimeTravelStrategy {
 public:
  // The refusal leaves as std::invalid_argument, and the tests below expect its text at the client
  // unchanged: {"bad", "x"} is read there as "bad=x".
  pb::GetTimeTravelResponse answer(const pb::CreateBackTestRequest& backTest, const Config& config) const override {
    if (config.count("bad")) throw std::invalid_argument("bad=" + config.at("bad"));
    pb::GetTimeTravelResponse answer;
    // The close travels in the time field so that a test can tell from the answer which bars were
    // used: closes {1, 2} come back as times 1 and 2.
    for (const auto& candle : backTest.candles().candles()) answer.add_signal()->set_time(candle.close());
    return answer;
  }
};

// Sets nothing but the closes, which is all EchoStrategy reads; the other candle fields keep their
// protobuf defaults.
pb::CreateBackTestRequest backTestOfCloses(std::initializer_list<double> closes) {
  pb::CreateBackTestRequest request;
  for (double close : closes) request.mutable_candles()->add_candles()->set_close(close);
  return request;
}

class BackTestServiceTest : public ::testing::Test {
 protected:
  // The order of these four members matters: each is built from the one before it, and destruction
  // runs backwards, so the stub goes before the server, and the server before its service and
  // desk.
  BackTestDesk desk_{std::make_shared<EchoStrategy>(), 2};
  BackTestService service_{desk_, "A back-test sample: no online runs"};
  StrategyServer server_{service_, ServerOptions()};
  svc::WrenQuarryServiceBlockingStub stub_ =
      svc::newBlockingStub(svc::openStrategyChannel(server_.address(), svc::ChannelProfile::BACK_TEST));

  std::string registerCloses(std::initializer_list<double> closes) {
    return stub_.createBackTest(backTestOfCloses(closes)).backtestid();
  }
  ::grpc::StatusCode failureOf(const std::string& id, const Config& config, std::string* text = nullptr) {
    // Only a StrategyCallError becomes a code; another exception escapes and fails the test. On
    // success the text is left as it was.
    try {
      stub_.getTimeTravel(svc::toGetTimeTravelRequest(id, config));
    } catch (const svc::StrategyCallError& e) {
      if (text) *text = e.description();
      return e.code();
    }
    return ::grpc::StatusCode::OK;
  }
};

TEST_F(BackTestServiceTest, EachRegistrationIsAnsweredFromItsOwnBars) {
  const std::string first = registerCloses({1, 2});
  const std::string second = registerCloses({7});
  // Ids count from 1 for each desk, and gtest builds a new fixture for each test, so literal ids
  // can be expected.
  EXPECT_EQ(first, "back-test-1");
  EXPECT_EQ(second, "back-test-2");
  // Index 1 is the second bar, whose close is 2; the other registration has one bar, so mixing
  // them up would show in either check.
  EXPECT_EQ(stub_.getTimeTravel(svc::toGetTimeTravelRequest(first, {})).signal(1).time(), 2);
  EXPECT_EQ(stub_.getTimeTravel(svc::toGetTimeTravelRequest(second, {})).signal_size(), 1);
}

TEST_F(BackTestServiceTest, OldestRegistrationIsDroppedAndUnknownIdsAreNotFound) {
  const std::string first = registerCloses({1});
  registerCloses({2});
  registerCloses({3});  // beyond the capacity of 2
  std::string text;
  EXPECT_EQ(failureOf(first, {}, &text), ::grpc::StatusCode::NOT_FOUND);
  // Searching with the quotes included keeps a longer id such as back-test-10 from matching.
  EXPECT_NE(text.find("\"back-test-1\""), std::string::npos) << text;
  // The newest registration survives, and its number shows that dropping one does not make an id
  // free again.
  EXPECT_EQ(failureOf("back-test-3", {}), ::grpc::StatusCode::OK);
  EXPECT_EQ(failureOf("", {}), ::grpc::StatusCode::NOT_FOUND);
}

TEST_F(BackTestServiceTest, RefusedCombinationIsAnInvalidArgumentWithTheStrategysText) {
  const std::string id = registerCloses({1});
  std::string text;
  EXPECT_EQ(failureOf(id, {{"bad", "x"}}, &text), ::grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(text, "bad=x");
}

TEST_F(BackTestServiceTest, OnlineCallsAreUnimplementedWithTheRefusal) {
  try {
    stub_.getSignal(svc::toGetSignalRequest("run", 0));
    // FAIL returns from the test instead of throwing, so the catch below cannot swallow it.
    FAIL() << "an online call was answered";
  } catch (const svc::StrategyCallError& e) {
    EXPECT_EQ(e.code(), ::grpc::StatusCode::UNIMPLEMENTED);
    EXPECT_EQ(e.description(), "A back-test sample: no online runs");
  }
}

TEST(StrategyServerTest, TakenPortIsRefusedNamingIt) {
  // gRPC would share a port between two of its servers unless told not to.
  BackTestDesk desk(std::make_shared<EchoStrategy>());
  BackTestService firstService(desk, "no");
  BackTestService secondService(desk, "no");
  StrategyServer first(firstService, ServerOptions());
  ServerOptions options;
  // Asks for the very port the first server holds while that server is still alive.
  options.port = first.port();
  try {
    StrategyServer second(secondService, options);
    FAIL() << "a second server took port " << first.port();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(first.address()), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace wren::quarry::strategy_server
