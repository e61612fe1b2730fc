// The signal client of one online run: a channel of its own to the strategy
// service (the online profile: plaintext, keep-alive, large answers, no
// deadline), a blocking stub, and the run's id sent in every request. The
// channel closes with the client. Thread-safe; an online run uses it from its
// candle thread only.
#pragma once

#include <string>

#include "core/online/exchange_connector.h"
#include "core/online/signal_client.h"
#include "grpc/service/strategy_channel.h"
#include "grpc/service/strategy_stubs.h"

namespace wren::quarry::core::online {

class OnlineGrpcClient : public SignalClient {
 public:
  // `target` is the service's "host:port", `onlineId` the id CreateOnlineRun
  // answered. Nothing connects until the first call; an unset id is refused
  // (std::invalid_argument) by every call before anything is sent.
  OnlineGrpcClient(const std::string& target, OptionalText onlineId);

  pb::GetSignalResponse getSignal(int32_t idx) override;
  pb::GetTradeMetadataResponse getTradeMetadata(int32_t idx, int32_t tradeType) override;

 private:
  const std::string& requireOnlineId() const;

  grpc::service::StrategyChannel channel_;
  grpc::service::WrenQuarryServiceBlockingStub stub_;
  OptionalText onlineId_;
};

}  // namespace wren::quarry::core::online
