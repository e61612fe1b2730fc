/*
 * Sends a run's signal and trade-metadata requests over a blocking stub, adding the run's id to
 * each. Both calls fetch the id through requireOnlineId, which refuses an unset one before the
 * stub is reached.
 */
#include "core/online/online_grpc_client.h"

#include "core/online/exchange_grpc_connector.h"
#include "grpc/service/online_messages.h"

namespace wren::quarry::core::online {

OnlineGrpcClient::OnlineGrpcClient(const std::string& target, OptionalText onlineId)
    : channel_(grpc::service::openStrategyChannel(target, grpc::service::ChannelProfile::ONLINE)),
      stub_(grpc::service::newBlockingStub(channel_)),
      onlineId_(std::move(onlineId)) {}

// The constructor accepts an unset id, so this check is what stops it; a new request method has to
// go through here too. The reference returned is used only while the request is built.
const std::string& OnlineGrpcClient::requireOnlineId() const {
  return grpc::service::requireText(onlineId_, "run id", "A signal request");
}

pb::GetSignalResponse OnlineGrpcClient::getSignal(int32_t idx) {
  return stub_.getSignal(grpc::service::toGetSignalRequest(requireOnlineId(), idx));
}

pb::GetTradeMetadataResponse OnlineGrpcClient::getTradeMetadata(int32_t idx, int32_t tradeType) {
  return stub_.getTradeMetadata(grpc::service::toGetTradeMetadataRequest(requireOnlineId(), idx, tradeType));
}

}  // namespace wren::quarry::core::online
