// The strategy's per-bar decisions (signals and entry parameters) as the run
// loop reads them, shared by back-tests and online runs. Stateless and thread-safe.
#pragma once

#include "domain/trade_metadata.h"
#include "grpc/service/coin_service.pb.h"

namespace wren::quarry::grpc::service {

// The four flags of a signal; `time` is never read.
struct SignalFlags {
  bool isBuy = false;
  bool isSell = false;
  bool isCloseBuy = false;
  bool isCloseSell = false;

  bool operator==(const SignalFlags&) const = default;
};

SignalFlags toSignalFlags(const generated::Signal& signal);

// The six fields copied one to one; the record's three order ids stay empty.
domain::TradeMetadata toTradeMetadata(const generated::TradeMetadata& metadata);

}  // namespace wren::quarry::grpc::service
