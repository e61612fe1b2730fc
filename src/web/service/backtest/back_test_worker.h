// Turns accepted back-test requests into stored work and carries it out.
//
// consume() (HTTP request threads) expands the parameter grid, stores a new
// WAITING record and queues it. One queue thread takes the queued back-tests
// in order: it prepares the market data, registers the back-test with the
// strategy service, stores the candles and hands the combinations to a pool
// made for that back-test ("pool-N-thread-M") of numberWorker threads, or of
// one per combination when there are fewer; each pool thread runs one
// BackTestRunnable after another, taking the combinations in order from the
// grid, which makes each only when its turn comes. A saver thread stores every live back-test at a fixed
// rate and drops those whose runs are all counted.
//
// A back-test is live from its submission until the saver drops it; the
// listing asks isLive(). Two submissions with one ident (same bot, exchange,
// coin, dates and minute) would share every file: the second is refused.
//
// Owns its job queue (queue, queue thread, live map, saver) and pools; shares the store,
// the data service and the strategy clients. Every public operation is safe
// from any thread. The destructor stops the queue thread and the saver and
// waits for the pools' jobs (the running program never destroys it).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/logger.h>
#include "core/backtest/back_test_data_service.h"
#include "core/backtest/back_test_grpc_client.h"

#include "util/mutex.h"
#include "util/thread_annotations.h"
#include "util/thread_pool.h"
#include "util/time.h"
#include "web/db/back_test.h"
#include "web/db/back_test_collection.h"
#include "web/dto/back_test_request.h"
#include "web/service/backtest/parameter_grid.h"
#include "web/service/job_queue.h"

namespace wren::quarry::web::service::backtest {

// Makes the strategy client of one back-test for its "host:port" target.
using StrategyClientFactory =
    std::function<std::shared_ptr<const core::backtest::BackTestGrpcClient>(const std::string& target)>;

struct BackTestWorkerOptions {
  // The submission time: the ident's minute and the record's priority.
  const util::Clock* clock = &util::SystemClock::instance();
  util::Duration saverPeriod = std::chrono::seconds(5);
  // Null: the process-wide data service.
  core::backtest::BackTestDataService* dataService = nullptr;
  // Empty: a real client per target.
  StrategyClientFactory clientFactory;
};

class BackTestWorker {
 public:
  using BackTestPtr = std::shared_ptr<db::BackTest>;
  using PoolPtr = std::shared_ptr<util::ThreadPool>;

  // Starts the saver (its first pass at once); the queue thread waits for
  // startQueueThread(). `store` (and the options' pointers) must outlive it.
  explicit BackTestWorker(db::BackTestCollection& store, BackTestWorkerOptions options = {});
  ~BackTestWorker();
  BackTestWorker(const BackTestWorker&) = delete;
  BackTestWorker& operator=(const BackTestWorker&) = delete;

  void startQueueThread();

  // Expands the grid, stores the new WAITING record and queues it. Throws
  // util::InvalidRequestError for a bad grid or one of more than
  // kMaxCombinations combinations, a null part of the ident or an
  // ident that cannot name a file, util::ConflictError when the ident is
  // stored or live; nothing is stored or queued then.
  BackTestPtr consume(const dto::BackTestRequest& request) LOCKS_EXCLUDED(submitMutex_, progressMutex_);

  // The grid expansion alone (see parameter_grid.h).
  static std::vector<Combination> extractIndicatorParam(const json::TextMap& indicatorParam);

  // "<botName>_<exchange>_<coin>_<start>_<end>_<yyyy-MM-dd-HH-mm>" (UTC).
  static std::string identOf(const dto::BackTestRequest& request, util::Instant submitted);

  // Queued, or taken and not yet dropped by the saver.
  bool isLive(const std::string& ident) const;
  // The record of a back-test taken and not yet dropped; null otherwise.
  std::shared_ptr<const db::BackTest> liveBackTest(const std::string& ident) const;

  // Waits at most `timeout` until the queue thread has handed over the jobs
  // of every back-test submitted so far (or failed to); true if it has.
  bool awaitPrepared(util::Duration timeout) LOCKS_EXCLUDED(progressMutex_);

  // One saver pass: stores each live back-test and drops those whose count
  // (read before the store) equals their number of runs. A back-test that
  // cannot be stored turns ERROR with the failure as its note (unless it
  // failed before), so that the listing shows it; it stays live.
  void saveLiveBackTests();

  // --- For the shutdown hook. ---
  // Waits at most `timeout` for the queue thread to end (it ends only when
  // the worker is destroyed); true if it ended.
  bool awaitQueueThread(util::Duration timeout);
  // No saver pass starts after this; returns once a pass under way has ended.
  void shutdownSaver();
  // The back-tests taken from the queue and not yet dropped.
  std::vector<std::pair<std::string, BackTestPtr>> liveBackTests() const;
  // The pool of every back-test taken since the worker was made.
  std::vector<std::pair<std::string, PoolPtr>> pools() const LOCKS_EXCLUDED(poolsMutex_);

 private:
  void take(const BackTestPtr& backTest) LOCKS_EXCLUDED(progressMutex_);
  void prepareAndHandOver(const BackTestPtr& backTest);
  void failPreparation(const BackTestPtr& backTest, std::exception_ptr failure);
  // The pool of `threads` threads, but never more than `runs` (nor fewer than one).
  PoolPtr poolFor(const std::string& ident, int32_t threads, size_t runs) LOCKS_EXCLUDED(poolsMutex_);

  db::BackTestCollection& store_;
  const util::Clock& clock_;
  core::backtest::BackTestDataService& dataService_;
  StrategyClientFactory clientFactory_;

  const std::shared_ptr<spdlog::logger> log_;

  util::Mutex submitMutex_;  // a submission's checks, first store and queueing are one step
  JobQueue<db::BackTest> jobs_;
  mutable util::Mutex poolsMutex_;
  std::map<std::string, PoolPtr> threadPoolExecutorMap_ GUARDED_BY(poolsMutex_);

  util::Mutex progressMutex_;
  util::CondVar progressed_{&progressMutex_};
  long submitted_ GUARDED_BY(progressMutex_) = 0;
  long prepared_ GUARDED_BY(progressMutex_) = 0;  // handed over or failed
};

}  // namespace wren::quarry::web::service::backtest
