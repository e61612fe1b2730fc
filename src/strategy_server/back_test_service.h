// A strategy service that only back-tests: CreateBackTest and GetTimeTravel
// go to a desk, the seven online calls answer UNIMPLEMENTED with a message of
// the owner's choosing. Thread-safe as its desk is.
#pragma once

#include <string>

#include "grpc/service/coin_service.grpc.pb.h"
#include "strategy_server/back_test_desk.h"

namespace wren::quarry::strategy_server {

class BackTestService final : public pb::WrenQuarryService::Service {
 public:
  // `desk` is not owned and must outlive the service.
  BackTestService(BackTestDesk& desk, std::string onlineRefusal);

  ::grpc::Status GetTimeTravel(::grpc::ServerContext*, const pb::GetTimeTravelRequest* request,
                               pb::GetTimeTravelResponse* answer) override;
  ::grpc::Status CreateBackTest(::grpc::ServerContext*, const pb::CreateBackTestRequest* request,
                                pb::CreateBackTestResponse* answer) override;
  ::grpc::Status CreateOnlineRun(::grpc::ServerContext*, const pb::CreateOnlineRunRequest*,
                                 pb::CreateOnlineResponse*) override;
  ::grpc::Status GetTradeMetadata(::grpc::ServerContext*, const pb::GetTradeMetadataRequest*,
                                  pb::GetTradeMetadataResponse*) override;
  ::grpc::Status StreamCandle(::grpc::ServerContext*, const pb::StreamCandleRequest*,
                              ::grpc::ServerWriter<pb::StreamCandleResponse>*) override;
  ::grpc::Status GetSignal(::grpc::ServerContext*, const pb::GetSignalRequest*, pb::GetSignalResponse*) override;
  ::grpc::Status GetOrderStatus(::grpc::ServerContext*, const pb::GetOrderStatusRequest*,
                                pb::GetOrderStatusResponse*) override;
  ::grpc::Status CreateOrder(::grpc::ServerContext*, const pb::CreateOrderRequest*, pb::CreateOrderResponse*) override;
  ::grpc::Status CancelOrder(::grpc::ServerContext*, const pb::CancelOrderRequest*, pb::CancelOrderResponse*) override;

 private:
  ::grpc::Status refuse() const;

  BackTestDesk& desk_;
  std::string onlineRefusal_;
};

}  // namespace wren::quarry::strategy_server
