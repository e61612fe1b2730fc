/*
 * Registrations enter a queue under the desk's lock and are looked up there by id when a
 * combination is asked for. They are kept as immutable, reference-counted copies, so a lookup
 * takes just a pointer and the strategy works from it after the lock is released. What the
 * strategy throws becomes a gRPC status here.
 */
#include "strategy_server/back_test_desk.h"

#include <stdexcept>

#include "util/quoted_text.h"

namespace wren::quarry::strategy_server {

using ::grpc::Status;
using ::grpc::StatusCode;

// A capacity of 0 becomes 1, since otherwise a registration would be dropped before its id is
// returned.
BackTestDesk::BackTestDesk(std::shared_ptr<const TimeTravelStrategy> strategy, size_t capacity)
    : strategy_(std::move(strategy)), capacity_(capacity < 1 ? 1 : capacity) {
  if (!strategy_) throw std::logic_error("A back-test desk needs a strategy");
}

Status BackTestDesk::createBackTest(const pb::CreateBackTestRequest& request, pb::CreateBackTestResponse* answer) {
  auto kept = std::make_shared<const pb::CreateBackTestRequest>(request);
  util::MutexLock lock(&mutex_);
  const std::string id = "back-test-" + std::to_string(++registered_);
  backTests_.emplace_back(id, std::move(kept));
  while (backTests_.size() > capacity_) backTests_.pop_front();
  answer->set_backtestid(id);
  return Status::OK;
}

Status BackTestDesk::getTimeTravel(const pb::GetTimeTravelRequest& request, pb::GetTimeTravelResponse* answer) const {
  // Keeps the registration alive even if newer ones push it out of the queue while the strategy
  // runs.
  std::shared_ptr<const pb::CreateBackTestRequest> backTest;
  {
    util::MutexLock lock(&mutex_);
    for (const auto& [id, registered] : backTests_) {
      if (id == request.backtestid()) backTest = registered;
    }
  }
  if (!backTest) {
    return Status(StatusCode::NOT_FOUND, "No registered back-test " + util::quoted(request.backtestid()) +
                                             ": it was never registered or was dropped for newer ones");
  }
  try {
    *answer = strategy_->answer(*backTest, Config(request.config().begin(), request.config().end()));
  } catch (const std::invalid_argument& e) {
    // This handler comes before the general one because std::invalid_argument is also a
    // std::exception and would otherwise be answered as INTERNAL.
    return Status(StatusCode::INVALID_ARGUMENT, e.what());
  } catch (const std::exception& e) {
    return Status(StatusCode::INTERNAL, std::string("The strategy failed: ") + e.what());
  }
  return Status::OK;
}

}  // namespace wren::quarry::strategy_server
