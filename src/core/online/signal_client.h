// How the online bot asks the strategy for its decisions on the current bar:
// the signal, and the parameters of an entry. Every request carries the
// run's id. OnlineGrpcClient is the real one; tests put a fake behind this
// interface. Used from the run's candle thread only.
#pragma once

#include <cstdint>

#include "grpc/service/coin_service.pb.h"

namespace wren::quarry::core::online {

namespace pb = ::wren::quarry::grpc::service::generated;

// Trade types of GetTradeMetadata.
inline constexpr int32_t kBuyTradeType = 1;
inline constexpr int32_t kSellTradeType = 2;

// Both calls block until the answer and throw
// grpc::service::StrategyCallError when the call fails.
class SignalClient {
 public:
  virtual ~SignalClient() = default;
  virtual pb::GetSignalResponse getSignal(int32_t idx) = 0;
  virtual pb::GetTradeMetadataResponse getTradeMetadata(int32_t idx, int32_t tradeType) = 0;
};

}  // namespace wren::quarry::core::online
