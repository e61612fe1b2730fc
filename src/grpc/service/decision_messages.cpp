/*
 * Turns the strategy's signal and entry-parameter messages into plain values, field by field.
 */
#include "grpc/service/decision_messages.h"

namespace wren::quarry::grpc::service {

// The braces fill the flags by position, so the order here must stay that of the struct's fields.
SignalFlags toSignalFlags(const generated::Signal& signal) {
  return SignalFlags{signal.isbuy(), signal.issell(), signal.isclosebuy(), signal.isclosesell()};
}

domain::TradeMetadata toTradeMetadata(const generated::TradeMetadata& metadata) {
  return domain::TradeMetadata(metadata.price(), metadata.amount(), metadata.takeprofitprice(),
                               metadata.takestoplossprice(), metadata.tradelog(), metadata.waitingminutes());
}

}  // namespace wren::quarry::grpc::service
