// The back-test half of a strategy service: CreateBackTest keeps the bars a
// back-test registers under a new id, and GetTimeTravel answers one parameter
// combination from them through a strategy. Shared by the sample strategy
// service and the fake strategy program.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <grpcpp/support/status.h>

#include "grpc/service/coin_service.pb.h"
#include "util/mutex.h"

namespace wren::quarry::strategy_server {

namespace pb = ::wren::quarry::grpc::service::generated;

// One combination of strategy parameters, as GetTimeTravel carries it.
using Config = std::map<std::string, std::string>;

// Answers a combination for every bar of a registered back-test: element i
// of each per-bar list belongs to candle i of the registration's main series.
// Implementations are safe to call from several threads at once.
class TimeTravelStrategy {
 public:
  virtual ~TimeTravelStrategy() = default;
  // Throws std::invalid_argument, with a message naming the parameter and
  // its value, for a combination it cannot run.
  virtual pb::GetTimeTravelResponse answer(const pb::CreateBackTestRequest& backTest, const Config& config) const = 0;
};

// Keeps the latest `capacity` registrations (the protocol has no call that
// releases one; older ones are dropped first). Thread-safe.
class BackTestDesk {
 public:
  explicit BackTestDesk(std::shared_ptr<const TimeTravelStrategy> strategy, size_t capacity = 16);

  // Answers with a new id, "back-test-1", "back-test-2", ...
  ::grpc::Status createBackTest(const pb::CreateBackTestRequest& request, pb::CreateBackTestResponse* answer)
      LOCKS_EXCLUDED(mutex_);
  // NOT_FOUND for an id it does not hold, INVALID_ARGUMENT for a combination
  // the strategy refuses; the strategy runs outside the desk's lock.
  ::grpc::Status getTimeTravel(const pb::GetTimeTravelRequest& request, pb::GetTimeTravelResponse* answer) const
      LOCKS_EXCLUDED(mutex_);

 private:
  std::shared_ptr<const TimeTravelStrategy> strategy_;
  size_t capacity_;
  mutable util::Mutex mutex_;
  long registered_ GUARDED_BY(mutex_) = 0;
  std::deque<std::pair<std::string, std::shared_ptr<const pb::CreateBackTestRequest>>> backTests_ GUARDED_BY(mutex_);
};

}  // namespace wren::quarry::strategy_server
