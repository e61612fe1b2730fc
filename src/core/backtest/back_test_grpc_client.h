// The strategy-service client of one back-test: registers the prepared data
// once (CreateBackTest), then fetches each parameter combination's complete
// answer (GetTimeTravel). One per back-test, shared by all its runs: calls may
// run from several threads at once over its one channel, which is never closed.
// Nothing is caught: a failed call throws grpc::service::StrategyCallError.
#pragma once

#include <memory>
#include <string>

#include <google/protobuf/arena.h>

#include "core/bot/bot_controller.h"
#include "domain/back_test_data.h"
#include "grpc/service/coin_service.pb.h"
#include "grpc/service/strategy_channel.h"
#include "grpc/service/strategy_stubs.h"

namespace wren::quarry::core::backtest {

namespace pb = ::wren::quarry::grpc::service::generated;

// One combination's answer, decoded onto an arena of its own: a year of
// per-bar entries decodes and frees far faster than with one allocation each.
// Immutable once made; safe to read from several threads.
class TimeTravelAnswer {
 public:
  TimeTravelAnswer();
  TimeTravelAnswer(const TimeTravelAnswer&) = delete;
  TimeTravelAnswer& operator=(const TimeTravelAnswer&) = delete;
  const pb::GetTimeTravelResponse& response() const { return *response_; }
  pb::GetTimeTravelResponse* mutableResponse() { return response_; }

 private:
  google::protobuf::Arena arena_;
  pb::GetTimeTravelResponse* response_;  // owned by arena_
};

class BackTestGrpcClient {
 public:
  // `target` is the strategy service's "host:port"; nothing connects until
  // the first call.
  explicit BackTestGrpcClient(const std::string& target);

  // Sends every series of the data set and answers the back-test id unchanged.
  std::string createBackTest(const domain::BackTestData& data) const;
  // One combination's per-bar signals, trade parameters and charts.
  pb::GetTimeTravelResponse getTimeTravel(const std::string& backTestId, const bot::Params& config) const;
  // The same answer on an arena (what the bot keeps).
  std::unique_ptr<const TimeTravelAnswer> fetchTimeTravel(const std::string& backTestId,
                                                          const bot::Params& config) const;

  static pb::Candle toCandleFrom(const series::Bar& bar);

 private:
  grpc::service::StrategyChannel channel_;
  grpc::service::WrenQuarryServiceBlockingStub stub_;
};

}  // namespace wren::quarry::core::backtest
