// Channels to a user's strategy service. A channel is thread-safe, shared by
// every stub and call made on it, and never closed by the system; each
// channel keeps a connection of its own.
#pragma once

#include <memory>
#include <string>

#include <grpcpp/channel.h>
#include <grpcpp/support/channel_arguments.h>

namespace wren::quarry::grpc::service {

// Both profiles: plaintext, a keep-alive ping every 10 seconds also while no
// call is open, inbound messages up to 2147483647 bytes. The back-test
// profile also lifts the inbound metadata limit to the same size.
enum class ChannelProfile { BACK_TEST, ONLINE };

inline constexpr int kKeepAliveTimeMs = 10'000;
inline constexpr int kMaxInboundBytes = 2'147'483'647;

// The address ("host:port") a channel reaches, and the channel itself.
struct StrategyChannel {
  std::string address;
  std::shared_ptr<::grpc::Channel> channel;
};

::grpc::ChannelArguments strategyChannelArguments(ChannelProfile profile);

// Makes the channel without contacting the service; the connection is made
// by the first call.
StrategyChannel openStrategyChannel(const std::string& address, ChannelProfile profile);

}  // namespace wren::quarry::grpc::service
