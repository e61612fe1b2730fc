/*
 * Talks to the strategy service for one back-test by converting domain objects to messages and
 * sending them through a blocking stub. The id from createBackTest is what the later time-travel
 * calls need. fetchTimeTravel has the reply decoded into a message living on its own arena, while
 * getTimeTravel returns a plain message by value.
 */
#include "core/backtest/back_test_grpc_client.h"

#include "grpc/service/back_test_messages.h"
#include "grpc/service/candle_messages.h"

namespace wren::quarry::core::backtest {

BackTestGrpcClient::BackTestGrpcClient(const std::string& target)
    : channel_(grpc::service::openStrategyChannel(target, grpc::service::ChannelProfile::BACK_TEST)),
      stub_(grpc::service::newBlockingStub(channel_)) {}

std::string BackTestGrpcClient::createBackTest(const domain::BackTestData& data) const {
  return stub_.createBackTest(grpc::service::toCreateBackTestRequest(data)).backtestid();
}

pb::GetTimeTravelResponse BackTestGrpcClient::getTimeTravel(const std::string& backTestId,
                                                            const bot::Params& config) const {
  return stub_.getTimeTravel(grpc::service::toGetTimeTravelRequest(backTestId, config));
}

namespace {

// Blocks start at 64 KiB and grow to at most 8 MiB, so a short answer stays small and a long one
// needs few allocations.
google::protobuf::ArenaOptions answerArenaOptions() {
  google::protobuf::ArenaOptions options;
  options.start_block_size = 64 * 1024;
  options.max_block_size = 8 * 1024 * 1024;
  return options;
}

}  // namespace

// arena_ must stay declared before response_, because the message is created on it.
TimeTravelAnswer::TimeTravelAnswer()
    : arena_(answerArenaOptions()),
      response_(google::protobuf::Arena::CreateMessage<pb::GetTimeTravelResponse>(&arena_)) {}

std::unique_ptr<const TimeTravelAnswer> BackTestGrpcClient::fetchTimeTravel(const std::string& backTestId,
                                                                            const bot::Params& config) const {
  auto answer = std::make_unique<TimeTravelAnswer>();
  // If the call throws, the unique_ptr frees the arena with whatever was decoded so far.
  stub_.getTimeTravel(grpc::service::toGetTimeTravelRequest(backTestId, config), answer->mutableResponse());
  return answer;
}

pb::Candle BackTestGrpcClient::toCandleFrom(const series::Bar& bar) { return grpc::service::toCandleFrom(bar); }

}  // namespace wren::quarry::core::backtest
