// The channels keep their connections to a strategy service on gRPC's default
// server settings: a channel left idle sends no ping that such a server would
// strike, and a call that waits long for its answer keeps its connection too.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "grpc/service/strategy_channel.h"
#include "grpc/service/strategy_stubs.h"
#include "support/fake_strategy_service.h"

namespace wren::quarry::grpc::service {
namespace {

using test_support::FakeStrategyService;
using test_support::StrategyCall;

std::string peerOfLastCall(const FakeStrategyService& fake) { return fake.requests().back().peer; }

TEST(StrategyChannelSlowTest, IdleAndWaitingChannelsKeepTheirConnectionToADefaultServer) {
  FakeStrategyService lenient;
  // gRPC's default policy strikes a ping less than 5 minutes after the last
  // one without data, and any ping while no call is open; the third strike
  // ends the connection ("too_many_pings").
  FakeStrategyService::Options defaults;
  defaults.acceptIdlePings = false;
  FakeStrategyService strict(defaults);
  // Answers that take 35 s, without a byte sent before; the idle channels
  // wait as long meanwhile, past the third strike of a ping every 10 s.
  constexpr auto kSlowAnswer = std::chrono::seconds(35);
  for (auto* service : {&lenient, &strict}) {
    service->setHandler<generated::GetTimeTravelRequest, generated::GetTimeTravelResponse>(
        StrategyCall::GetTimeTravel, [&](const auto&, auto*) {
          std::this_thread::sleep_for(kSlowAnswer);
          return ::grpc::Status::OK;
        });
  }

  struct Line {
    FakeStrategyService* service;
    StrategyChannel channel;
    std::string firstPeer;
  };
  std::vector<Line> idle;
  std::vector<Line> waiting;
  for (auto* service : {&lenient, &strict}) {
    for (auto profile : {ChannelProfile::BACK_TEST, ChannelProfile::ONLINE}) {
      idle.push_back({service, openStrategyChannel(service->address(), profile), ""});
      waiting.push_back({service, openStrategyChannel(service->address(), profile), ""});
    }
  }
  for (auto& line : idle) {
    newBlockingStub(line.channel).cancelOrder(generated::CancelOrderRequest());
    line.firstPeer = peerOfLastCall(*line.service);
  }

  std::vector<std::thread> calls;
  std::vector<std::string> failures(waiting.size());
  for (size_t k = 0; k < waiting.size(); ++k) {
    calls.emplace_back([&, k] {
      try {
        newBlockingStub(waiting[k].channel).getTimeTravel(generated::GetTimeTravelRequest());
      } catch (const StrategyCallError& e) {
        failures[k] = e.shortDescription();
      }
    });
  }
  for (auto& call : calls) call.join();

  for (size_t k = 0; k < waiting.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(failures[k], "") << "a call waiting " << kSlowAnswer.count() << " s for its answer was cut off";
  }
  for (const auto& line : idle) {
    EXPECT_NO_THROW(newBlockingStub(line.channel).cancelOrder(generated::CancelOrderRequest()));
    EXPECT_EQ(peerOfLastCall(*line.service), line.firstPeer)
        << "the idle connection was lost" << (line.service == &strict ? " to the default server" : "");
  }
}

}  // namespace
}  // namespace wren::quarry::grpc::service
