/*
 * Construction does the whole start: it gathers address, service and limits in a builder, binds,
 * and records the port obtained. The stop runs once under the mutex, whether the owner or the
 * destructor asks first.
 */
#include "strategy_server/strategy_server.h"

#include <climits>
#include <stdexcept>

#include <grpc/grpc.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>

namespace wren::quarry::strategy_server {

StrategyServer::StrategyServer(::grpc::Service& service, const ServerOptions& options) {
  const std::string wanted = options.host + ":" + std::to_string(options.port);
  ::grpc::ServerBuilder builder;
  // port_ is filled in during BuildAndStart and stays 0 when the bind fails.
  builder.AddListeningPort(wanted, ::grpc::InsecureServerCredentials(), &port_);
  builder.RegisterService(&service);
  builder.SetMaxReceiveMessageSize(INT_MAX);
  builder.SetMaxSendMessageSize(INT_MAX);
  // gRPC binds with SO_REUSEPORT by default, so a second server on a taken
  // port would start and share it silently.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  if (options.acceptIdlePings) {
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 1000);
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  }
  server_ = builder.BuildAndStart();
  // The destructor does not run after a throwing constructor, so a server that exists without a
  // port is shut down here.
  if (!server_ || port_ == 0) {
    if (server_) server_->Shutdown();
    throw std::runtime_error("Cannot listen on " + wanted + ": the port is taken or the address is not local");
  }
  // With port 0 requested, `wanted` ends in ":0", so the address is rebuilt from the bound port.
  address_ = options.host + ":" + std::to_string(port_);
}

StrategyServer::~StrategyServer() { shutdown(); }

void StrategyServer::shutdown(std::chrono::milliseconds grace) {
  // Held through the wait, so a second caller returns only after the server has stopped.
  util::MutexLock lock(&mutex_);
  if (stopped_) return;
  stopped_ = true;
  server_->Shutdown(std::chrono::system_clock::now() + grace);
  server_->Wait();
}

}  // namespace wren::quarry::strategy_server
