/*
 * Connects gRPC's generated service interface to the desk. The two back-test calls pass their
 * messages on and return the desk's status unchanged, while the online calls share one refusal
 * built from the text given at construction. Nothing held here changes after construction, so
 * concurrent calls need no lock of their own.
 */
#include "strategy_server/back_test_service.h"

#include <utility>

namespace wren::quarry::strategy_server {

using ::grpc::ServerContext;
using ::grpc::Status;

BackTestService::BackTestService(BackTestDesk& desk, std::string onlineRefusal)
    : desk_(desk), onlineRefusal_(std::move(onlineRefusal)) {}

Status BackTestService::GetTimeTravel(ServerContext*, const pb::GetTimeTravelRequest* request,
                                      pb::GetTimeTravelResponse* answer) {
  return desk_.getTimeTravel(*request, answer);
}

Status BackTestService::CreateBackTest(ServerContext*, const pb::CreateBackTestRequest* request,
                                       pb::CreateBackTestResponse* answer) {
  return desk_.createBackTest(*request, answer);
}

// Builds a new status for each refused call, so they all carry the same code and message and leave
// their response untouched.
Status BackTestService::refuse() const { return Status(::grpc::StatusCode::UNIMPLEMENTED, onlineRefusal_); }

Status BackTestService::CreateOnlineRun(ServerContext*, const pb::CreateOnlineRunRequest*, pb::CreateOnlineResponse*) {
  return refuse();
}
Status BackTestService::GetTradeMetadata(ServerContext*, const pb::GetTradeMetadataRequest*,
                                         pb::GetTradeMetadataResponse*) {
  return refuse();
}
// Nothing is written to the stream, so the client receives the refusal without a single candle
// before it.
Status BackTestService::StreamCandle(ServerContext*, const pb::StreamCandleRequest*,
                                     ::grpc::ServerWriter<pb::StreamCandleResponse>*) {
  return refuse();
}
Status BackTestService::GetSignal(ServerContext*, const pb::GetSignalRequest*, pb::GetSignalResponse*) {
  return refuse();
}
Status BackTestService::GetOrderStatus(ServerContext*, const pb::GetOrderStatusRequest*, pb::GetOrderStatusResponse*) {
  return refuse();
}
Status BackTestService::CreateOrder(ServerContext*, const pb::CreateOrderRequest*, pb::CreateOrderResponse*) {
  return refuse();
}
Status BackTestService::CancelOrder(ServerContext*, const pb::CancelOrderRequest*, pb::CancelOrderResponse*) {
  return refuse();
}

}  // namespace wren::quarry::strategy_server
