// The serving side of the strategy protocol, for programs that play the
// strategy service (the sample strategy, the test doubles): one gRPC server on
// a loopback port with the limits and ping policy that the system's clients
// expect. The system itself never serves the protocol and does not link this.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <grpcpp/impl/service_type.h>
#include <grpcpp/server.h>

#include "util/mutex.h"

namespace wren::quarry::strategy_server {

struct ServerOptions {
  std::string host = "127.0.0.1";
  // 0 picks a free port.
  int port = 0;
  // On: the server lets a client ping as often as every second, also while
  // no call is open. Off: gRPC's default policy, which strikes a ping less
  // than 5 minutes after the last one without data, or any ping while no
  // call is open, and cuts the client off at the third ("too_many_pings").
  // The system's channels keep to the default policy.
  bool acceptIdlePings = true;
};

// Serves one service (not owned: it must outlive the server). Messages of up
// to 2147483647 bytes pass both ways. A port that another socket holds is
// refused, never shared. Destroying the server shuts it down. Thread-safe.
class StrategyServer {
 public:
  // Throws std::runtime_error naming the address when it cannot listen.
  StrategyServer(::grpc::Service& service, const ServerOptions& options);
  ~StrategyServer();
  StrategyServer(const StrategyServer&) = delete;
  StrategyServer& operator=(const StrategyServer&) = delete;

  int port() const { return port_; }
  // "HOST:PORT"
  const std::string& address() const { return address_; }

  // Stops taking calls; calls still open after `grace` are cancelled. Waits
  // until every call has ended, and for up to `grace` for clients to close
  // their idle connections (the system's never do). Later calls do nothing.
  void shutdown(std::chrono::milliseconds grace = std::chrono::seconds(2)) LOCKS_EXCLUDED(mutex_);

 private:
  std::unique_ptr<::grpc::Server> server_;
  int port_ = 0;
  std::string address_;
  util::Mutex mutex_;
  bool stopped_ GUARDED_BY(mutex_) = false;
};

}  // namespace wren::quarry::strategy_server
