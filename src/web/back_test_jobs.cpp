/*
 * Passes submissions and shutdown steps on to the worker, and picks out single back-tests and
 * pools by ident. It keeps no state of its own: each lookup asks the worker again, so an ident
 * listed earlier may be gone by the time it is used.
 */
#include "web/back_test_jobs.h"

namespace wren::quarry::web {

std::string BackTestJobs::consume(const dto::BackTestRequest& request) { return worker_.consume(request)->getIdent(); }

void BackTestJobs::awaitQueueThread(util::Duration limit) { worker_.awaitQueueThread(limit); }

void BackTestJobs::stopSaver() { worker_.shutdownSaver(); }

std::vector<std::string> BackTestJobs::liveBackTests() {
  std::vector<std::string> idents;
  for (const auto& [ident, backTest] : worker_.liveBackTests()) idents.push_back(ident);
  return idents;
}

bool BackTestJobs::cancelAndStore(const std::string& ident, const std::function<void()>& beforeStore) {
  for (const auto& [live, backTest] : worker_.liveBackTests()) {
    if (live != ident) continue;
    // The cancel comes first and decides the rest: if it is refused, beforeStore is not called and
    // nothing is saved. An unknown ident also gives false.
    if (!backTest->cancelUnlessEnded()) return false;
    beforeStore();
    store_.save(*backTest);
    return true;
  }
  return false;
}

std::vector<std::string> BackTestJobs::pools() {
  std::vector<std::string> idents;
  for (const auto& [ident, pool] : worker_.pools()) idents.push_back(ident);
  return idents;
}

service::backtest::BackTestWorker::PoolPtr BackTestJobs::poolOf(const std::string& ident) const {
  for (const auto& [owner, pool] : worker_.pools()) {
    if (owner == ident) return pool;
  }
  return nullptr;
}

void BackTestJobs::shutdownPool(const std::string& ident) {
  // An ident without a pool is passed over quietly, here and in awaitPool.
  if (const auto pool = poolOf(ident)) pool->shutdown();
}

void BackTestJobs::awaitPool(const std::string& ident, util::Duration limit) {
  if (const auto pool = poolOf(ident)) pool->awaitTermination(limit);
}

}  // namespace wren::quarry::web
