// A channel left idle keeps its connection: it pings every 10 seconds, also
// without calls, and the strategy service accepts that.
#include <gtest/gtest.h>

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

TEST(StrategyChannelSlowTest, IdleChannelKeepsPingingAndCarriesTheNextCall) {
  FakeStrategyService fake;
  // A server with gRPC's default policy cuts a client off at its third ping
  // without calls: so it shows that the pings go on past the library's own
  // stop after two.
  FakeStrategyService::Options strictPolicy;
  strictPolicy.acceptIdlePings = false;
  FakeStrategyService strict(strictPolicy);

  struct Line {
    FakeStrategyService* service;
    StrategyChannel channel;
    std::string firstPeer;
  };
  std::vector<Line> lines;
  for (auto* service : {&fake, &strict}) {
    for (auto profile : {ChannelProfile::BACK_TEST, ChannelProfile::ONLINE}) {
      lines.push_back({service, openStrategyChannel(service->address(), profile), ""});
    }
  }
  for (auto& line : lines) {
    newBlockingStub(line.channel).cancelOrder(generated::CancelOrderRequest());
    line.firstPeer = peerOfLastCall(*line.service);
  }

  std::this_thread::sleep_for(std::chrono::seconds(35));

  for (const auto& line : lines) {
    EXPECT_NO_THROW(newBlockingStub(line.channel).cancelOrder(generated::CancelOrderRequest()));
    if (line.service == &fake) {
      EXPECT_EQ(peerOfLastCall(fake), line.firstPeer) << "the idle connection was lost";
    } else {
      EXPECT_NE(peerOfLastCall(strict), line.firstPeer) << "no ping reached the strict server";
    }
  }
}

}  // namespace
}  // namespace wren::quarry::grpc::service
