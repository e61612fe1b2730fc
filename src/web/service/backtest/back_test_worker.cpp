/*
 * Takes a back-test from submission to its last run. consume() expands the parameters, stores the
 * record and queues it; the queue thread prepares the data in take() and hands the runs to a pool
 * of the back-test's own, whose threads draw combinations from a shared CombinationFeed. Meanwhile
 * the saver stores the progress of live back-tests and drops the complete ones. Separate mutexes
 * guard submission, the pool map and the preparation counters. Submissions are only queued until
 * startQueueThread() is called.
 */
#include "web/service/backtest/back_test_worker.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "core/backtest/back_test_grpc_bot.h"
#include "core/data/date_time_util.h"
#include "util/errors.h"
#include "util/failure_text.h"
#include "util/logging.h"
#include "util/thread_name.h"
#include "web/dto/report_records.h"
#include "web/service/backtest/back_test_runnable.h"

namespace wren::quarry::web::service::backtest {
namespace {

StrategyClientFactory realClients() {
  return [](const std::string& target) { return std::make_shared<const core::backtest::BackTestGrpcClient>(target); };
}

// A field the back-test cannot do without; a submission may have left it null.
template <typename T>
const T& required(const std::optional<T>& value, const char* key) {
  // The reference returned below points into the caller's optional, so it lasts only as long as
  // the request does.
  if (!value) throw util::InvalidRequestError(std::string("The back-test request has no ") + key);
  return *value;
}

domain::BotConfig botConfigOf(const dto::BackTestRequest& request) {
  return domain::BotConfig(domain::getValue(required(request.getBotOrderType(), "botOrderType")),
                           request.isEnableCloseMode(), request.getPreFetchBar(), request.getInitBalance(),
                           request.getMakerFee(), request.getTakerFee());
}

std::vector<dto::CandleDto> candlesOf(const core::series::BarSeries& series) {
  std::vector<dto::CandleDto> candles;
  candles.reserve(series.getBarData().size());
  for (const core::series::Bar& bar : series.getBarData()) {
    candles.emplace_back(util::toEpochMillis(bar.getBeginTime()), util::toEpochMillis(bar.getEndTime()),
                         bar.openValue(), bar.closeValue(), bar.highValue(), bar.lowValue());
  }
  return candles;
}

// Hands a back-test's combinations, in run order, to the pool threads that
// ask for them, one at a time: a queued grid holds no job per combination,
// only its place in the grid. Safe from any thread.
class CombinationFeed {
 public:
  CombinationFeed(BackTestWorker::BackTestPtr backTest, core::backtest::BackTestDataPtr data,
                  std::shared_ptr<const core::backtest::BackTestGrpcClient> client, std::string backTestId,
                  db::BackTestCollection& store)
      : backTest_(std::move(backTest)),
        data_(std::move(data)),
        client_(std::move(client)),
        backTestId_(std::move(backTestId)),
        store_(store) {}

  // Runs the next combination not yet taken until none is left.
  void runUntilEmpty() {
    const db::CombinationList& configs = *backTest_->getConfigs();
    // The atomic increment gives each index to one thread only. With 3 combinations and 2 threads,
    // the threads take 0 and 1, the first to finish takes 2, and later draws of 3 and 4 end both
    // loops.
    for (size_t index = next_++; index < configs.size(); index = next_++) {
      // Each run gets its own bot, while the client and the back-test id are shared. A combination
      // whose test fails is handled inside run(), so the loop goes on to the next one.
      BackTestRunnable(backTest_, data_, configs.at(index),
                       std::make_shared<core::backtest::BackTestGrpcBot>(client_, backTestId_), store_)
          .run();
    }
  }

 private:
  const BackTestWorker::BackTestPtr backTest_;
  const core::backtest::BackTestDataPtr data_;
  const std::shared_ptr<const core::backtest::BackTestGrpcClient> client_;
  const std::string backTestId_;
  db::BackTestCollection& store_;
  // The next index to hand out. It ends above the number of combinations, since each thread's last
  // draw finds nothing.
  std::atomic<size_t> next_{0};
};

util::ConflictError identTaken(const std::string& ident) {
  return util::ConflictError("A back-test with the ident " + ident +
                             " already exists: submit it again in the next minute");
}

}  // namespace

// An option left empty falls back to the shared data service or to real gRPC clients, but
// options.clock must point at a clock. The saver starts here already, the queue thread only in
// startQueueThread().
BackTestWorker::BackTestWorker(db::BackTestCollection& store, BackTestWorkerOptions options)
    : store_(store),
      clock_(*options.clock),
      dataService_(options.dataService ? *options.dataService : core::backtest::BackTestDataService::shared()),
      clientFactory_(options.clientFactory ? std::move(options.clientFactory) : realClients()),
      log_(util::getLogger("wren.quarry.web.service.backtest.BackTestWorker")),
      jobs_("backtest queue", log_) {
  jobs_.startSaver("backtest-saver", options.saverPeriod, [this] { saveLiveBackTests(); });
}

// The queue and the saver stop first, because take() adds pools to the map that is emptied next.
// The pools are moved out under the lock and wound down without it, so pools() need not wait for
// running tests.
BackTestWorker::~BackTestWorker() {
  jobs_.stop();
  std::map<std::string, PoolPtr> pools;
  {
    util::MutexLock lock(&poolsMutex_);
    pools.swap(threadPoolExecutorMap_);
  }
  // Each pool is told to stop before the first one is destroyed, so they wind down side by side
  // instead of one after another.
  for (auto& [ident, pool] : pools) pool->shutdown();
  pools.clear();  // each pool runs what it holds, then joins its threads
}

void BackTestWorker::startQueueThread() {
  jobs_.start([this](const BackTestPtr& backTest) { take(backTest); });
}

std::vector<Combination> BackTestWorker::extractIndicatorParam(const json::TextMap& indicatorParam) {
  return expandGrid(indicatorParam);
}

std::string BackTestWorker::identOf(const dto::BackTestRequest& request, util::Instant submitted) {
  // A missing field throws InvalidRequestError naming its key. Equal requests differ only in the
  // submission time at the end, so two that get the same time text share an ident, and consume()
  // refuses the second.
  return required(request.getBotName(), "botName") + "_" + required(request.getExchange(), "exchange") + "_" +
         required(request.getCoin(), "coin") + "_" + required(request.getStarDateStr(), "starDateStr") + "_" +
         required(request.getEndDateStr(), "endDateStr") + "_" +
         core::data::DateTimeUtil::toDateTimeStr(util::toEpochMillis(submitted));
}

// Expanding the grid and forming the ident come before anything is marked or stored, so a request
// that fails there leaves nothing to undo. Without indicatorParam the grid is built from an empty
// map.
BackTestWorker::BackTestPtr BackTestWorker::consume(const dto::BackTestRequest& request) {
  auto configs = std::make_shared<const ParameterGrid>(request.getIndicatorParam().value_or(json::TextMap{}));
  const util::Instant now = clock_.now();
  const std::string ident = identOf(request, now);
  // botName can be dereferenced here because identOf() has already thrown if it was missing.
  auto backTest = std::make_shared<db::BackTest>(ident, request, *request.getBotName(), std::move(configs),
                                                 request.getNumberWorker(), util::toEpochMillis(now));

  // Held to the end, which makes the check, the mark and the store one step. Otherwise two
  // submissions with one ident could both pass isLive(), and the loser's unmarkQueued() would take
  // away the winner's mark.
  util::MutexLock submitting(&submitMutex_);
  if (isLive(ident)) throw identTaken(ident);
  // Live before its file exists, so that no listing meets it stored and not
  // live and writes CANCEL over it.
  jobs_.markQueued(ident);
  bool stored = false;
  try {
    stored = store_.saveIfAbsent(*backTest);
  } catch (...) {
    // Without this the ident would stay live with no job behind it, and later submissions of it
    // would be refused.
    jobs_.unmarkQueued(ident);
    throw;
  }
  // The ident is not live but is already stored, as after a back-test that was completed and
  // dropped.
  if (!stored) {
    jobs_.unmarkQueued(ident);
    throw identTaken(ident);
  }
  {
    // Counted before the job is queued. The other way round, the queue thread could raise
    // prepared_ first, and awaitPrepared(), which waits for the two to be equal, would get no
    // signal when submitted_ caught up.
    util::MutexLock lock(&progressMutex_);
    ++submitted_;
  }
  jobs_.put(backTest);
  return backTest;
}

bool BackTestWorker::isLive(const std::string& ident) const { return jobs_.isLive(ident); }

std::shared_ptr<const db::BackTest> BackTestWorker::liveBackTest(const std::string& ident) const {
  return jobs_.liveJob(ident);
}

void BackTestWorker::take(const BackTestPtr& backTest) {
  try {
    log_->info("Pick backTest : {}", backTest->getIdent());
    prepareAndHandOver(backTest);
  } catch (...) {
    failPreparation(backTest, std::current_exception());
  }
  {
    // Failed preparations count as well, or awaitPrepared() would wait in vain for them.
    util::MutexLock lock(&progressMutex_);
    ++prepared_;
  }
  progressed_.signalAll();
}

bool BackTestWorker::awaitPrepared(util::Duration timeout) {
  // One fixed deadline for the whole wait, so signals for other back-tests do not prolong it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  util::MutexLock lock(&progressMutex_);
  while (prepared_ != submitted_) {
    // The last preparation may have ended just as the time ran out, so the counters decide, not
    // the timeout.
    if (!progressed_.waitUntil(deadline)) return prepared_ == submitted_;
  }
  return true;
}

// Runs on the queue thread, so the next back-test is not prepared until this one is handed over;
// the runs themselves go on in the pool. A failure at any step leaves through take(), which marks
// the back-test ERROR.
void BackTestWorker::prepareAndHandOver(const BackTestPtr& backTest) {
  const dto::BackTestRequest& request = *backTest->getBackTestRequest();
  const std::string& ident = backTest->getIdent();
  const auto start = std::chrono::steady_clock::now();
  // The dates, coin and exchange are dereferenced unchecked because identOf() required them at
  // submission. mainInterval and botPath are not part of the ident, so they are checked only in
  // this method.
  const core::backtest::BackTestDataPtr data = dataService_.BackTestDataFrom(
      *request.getStarDateStr(), *request.getEndDateStr(), *request.getCoin(),
      required(request.getMainInterval(), "mainInterval"), *request.getExchange(),
      request.getOtherIntervals().value_or(std::vector<std::string>{}), botConfigOf(request));
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // Whole seconds, rounded down: 2999 ms is logged as 2.
  log_->info("Prepare data for backTest is done in {} seconds", millis / 1000);

  // One channel per back-test, shared by all its jobs.
  const auto client = clientFactory_(required(request.getBotPath(), "botPath"));
  const std::string backTestId = client->createBackTest(*data);
  // Stored before any run is handed over, so when this fails no combination has started.
  store_.saveCandles(ident, candlesOf(*data->getBarSeries()));

  const size_t runs = backTest->getConfigs()->size();
  const PoolPtr pool = poolFor(ident, request.getNumberWorker(), runs);
  log_->info("Prepare data for backTest run");
  // One feeding job per pool thread; each runs combinations until none is left.
  auto feed = std::make_shared<CombinationFeed>(backTest, data, client, backTestId, store_);
  // Each job holds the feed through a shared pointer, so it lives until the last one ends. With no
  // combinations there are no jobs.
  for (size_t t = 0; t < std::min(pool->size(), runs); ++t) pool->execute([feed] { feed->runUntilEmpty(); });
}

// The pool size is the smaller of threads and runs, but at least 1: 8 threads for 3 runs give 3, 2
// threads for 100 runs give 2, and 0 runs still give 1.
BackTestWorker::PoolPtr BackTestWorker::poolFor(const std::string& ident, int32_t threads, size_t runs) {
  if (threads < 1) {
    throw util::InvalidRequestError("A back-test needs at least one worker thread, got numberWorker " +
                                    std::to_string(threads));
  }
  // More threads than runs would only idle.
  const size_t size = std::max<size_t>(1, std::min(static_cast<size_t>(threads), runs));
  util::MutexLock lock(&poolsMutex_);
  // A new ident gets an empty entry that the next line fills; a known one returns its existing
  // pool, whatever size is asked for now.
  PoolPtr& pool = threadPoolExecutorMap_[ident];
  if (!pool) pool = std::make_shared<util::ThreadPool>(size, util::ThreadNames::numberedPool());
  return pool;
}

void BackTestWorker::failPreparation(const BackTestPtr& backTest, std::exception_ptr failure) {
  util::logWithTrace(*log_, spdlog::level::err, "Error in queue thread : " + util::shortDescription(failure), failure);
  // Marked and stored, so the user sees what went wrong; it stays live like
  // a back-test whose run failed.
  backTest->setStatusAndNote(db::BackTestStatus::ERROR, "Error:" + util::printableTrace(failure));
  // A failing save is only logged; the ERROR status set above stays on the live record.
  try {
    store_.save(*backTest);
  } catch (...) {
    util::logWithTrace(*log_, spdlog::level::err, "Can't save backTest " + backTest->getIdent(),
                       std::current_exception());
  }
}

void BackTestWorker::saveLiveBackTests() {
  // The loop works on a list taken beforehand, so dropping a back-test from jobs_ does not disturb
  // it.
  std::vector<std::pair<std::string, BackTestPtr>> live = liveBackTests();
  for (const auto& [ident, backTest] : live) {
    try {
      // Read before the save on purpose. If run 10 of 10 ends during the save, done is still 9 and
      // the back-test stays live, so the next pass stores the full count; reading it afterwards
      // could drop the back-test with an outdated file.
      const int32_t done = backTest->getTotalBackTestRunDone();
      store_.save(*backTest);
      if (done == backTest->getTotalBackTestRun()) jobs_.drop(ident);
    } catch (...) {
      // Caught for each back-test separately, so one that cannot be saved does not keep the others
      // from being stored.
      const std::exception_ptr failure = std::current_exception();
      util::logWithTrace(*log_, spdlog::level::err, "Error when persit backtest : " + util::shortDescription(failure),
                         failure);
      // Its file may say WAITING for good: the listing shows this instead.
      backTest->setErrorUnlessFailed("Error:" + util::printableTrace(failure));
    }
  }
}

bool BackTestWorker::awaitQueueThread(util::Duration timeout) { return jobs_.awaitThreadEnd(timeout); }

void BackTestWorker::shutdownSaver() { jobs_.shutdownSaver(); }

std::vector<std::pair<std::string, BackTestWorker::BackTestPtr>> BackTestWorker::liveBackTests() const {
  return jobs_.liveJobs();
}

std::vector<std::pair<std::string, BackTestWorker::PoolPtr>> BackTestWorker::pools() const {
  // Returns a copy made under the lock; its shared pointers keep the pools alive while the caller
  // uses them without it.
  util::MutexLock lock(&poolsMutex_);
  return {threadPoolExecutorMap_.begin(), threadPoolExecutorMap_.end()};
}

}  // namespace wren::quarry::web::service::backtest
