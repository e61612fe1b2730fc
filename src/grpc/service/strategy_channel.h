// Channels to a user's strategy service. A channel is thread-safe, shared by
// every stub and call made on it, and closed only when the last of them is
// gone; each channel keeps a connection of its own.
#pragma once

#include <memory>
#include <string>

#include <grpcpp/channel.h>
#include <grpcpp/support/channel_arguments.h>

namespace wren::quarry::grpc::service {

// Both profiles: plaintext, inbound messages up to 2147483647 bytes, and a
// keep-alive that a gRPC server on its default settings accepts: while a
// call is open (the candle stream is, for a run's whole life), a ping after
// 310 s without inbound traffic, and the connection is dropped when its
// answer has not come 20 s later. A default server refuses pings less than
// 5 minutes apart without data, and any ping while no call is open, each
// with a strike, and ends the connection at the third ("too_many_pings"):
// so an idle channel does not ping at all, and its next call connects again
// if the connection is gone. A peer that went away silently is thus noticed
// at most 330 s after it was last heard; one whose process ended, at once
// (its system closes the connection). The back-test profile also lifts the
// inbound metadata limit to the same size.
enum class ChannelProfile { BACK_TEST, ONLINE };

inline constexpr int kKeepAliveTimeMs = 310'000;
inline constexpr int kKeepAliveTimeoutMs = 20'000;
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
