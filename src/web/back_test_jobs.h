// The back-test worker as the routes and the shutdown hook see it: the
// submission hands the request over, the hook settles the worker's queue,
// saver, live back-tests and pools. Holds references only; safe from any
// thread, as the worker and the store are.
#pragma once

#include "web/controller/back_test_controller.h"
#include "web/db/back_test_collection.h"
#include "web/service/backtest/back_test_worker.h"
#include "web/shutdown_hook.h"

namespace wren::quarry::web {

class BackTestJobs final : public controller::BackTestSubmitter, public BackTestShutdown {
 public:
  // Both must outlive it.
  BackTestJobs(service::backtest::BackTestWorker& worker, const db::BackTestCollection& store)
      : worker_(worker), store_(store) {}

  std::string consume(const dto::BackTestRequest& request) override;

  void awaitQueueThread(util::Duration limit) override;
  void stopSaver() override;
  std::vector<std::string> liveBackTests() override;
  bool cancelAndStore(const std::string& ident, const std::function<void()>& beforeStore) override;
  std::vector<std::string> pools() override;
  void shutdownPool(const std::string& ident) override;
  void awaitPool(const std::string& ident, util::Duration limit) override;

 private:
  service::backtest::BackTestWorker::PoolPtr poolOf(const std::string& ident) const;

  service::backtest::BackTestWorker& worker_;
  const db::BackTestCollection& store_;
};

}  // namespace wren::quarry::web
