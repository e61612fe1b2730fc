#include "grpc/service/strategy_channel.h"

#include <grpc/grpc.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

namespace wren::quarry::grpc::service {

::grpc::ChannelArguments strategyChannelArguments(ChannelProfile profile) {
  ::grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, kKeepAliveTimeMs);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, kKeepAliveTimeoutMs);
  args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 0);
  // Without this the transport stops pinging after two pings without data
  // sent, and a quiet stream (the client sends nothing on it) is no longer
  // watched.
  args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
  args.SetMaxReceiveMessageSize(kMaxInboundBytes);
  if (profile == ChannelProfile::BACK_TEST) args.SetInt(GRPC_ARG_MAX_METADATA_SIZE, kMaxInboundBytes);
  // One connection per channel, as each client owns its channel; the library
  // would otherwise share one connection among equal channels.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  return args;
}

StrategyChannel openStrategyChannel(const std::string& address, ChannelProfile profile) {
  return StrategyChannel{address, ::grpc::CreateCustomChannel(address, ::grpc::InsecureChannelCredentials(),
                                                              strategyChannelArguments(profile))};
}

}  // namespace wren::quarry::grpc::service
