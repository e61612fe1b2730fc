// The online worker with fakes of the exchange's coin list, the run's
// connector and its signal client: submission, the queue, the pool of three,
// failed starts, the run's end and the saver.
#include "web/service/online/online_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "grpc/service/candle_messages.h"
#include "support/bar_factory.h"
#include "support/eventually.h"
#include "support/fake_exchange_connector.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/online_candles.h"
#include "support/temp_folder.h"
#include "support/thread_name_capture.h"
#include "util/errors.h"
#include "util/logging.h"
#include "util/thread_name.h"
#include "web/json/json.h"

namespace wren::quarry::web::service::online {
namespace {

using test_support::eventually;

namespace fs = std::filesystem;
using test_support::FakeExchangeConnector;
using test_support::FakeSignalClient;
using test_support::flatCandles;
using test_support::kBaseMillis;
using test_support::kMinuteMillis;
using test_support::LogCapture;
using test_support::TempFolder;

// Both clocks start here, so a test can work out an ident or a stored time as kStart plus the
// number of readings made before it.
constexpr int64_t kStart = 1'700'000'000'000;
// The worker logs its picks and the saver's failures under this name. A run's start, failed start
// and end are logged under the next one, so a test can filter either without seeing the other.
const std::string kWorkerLog = "wren.quarry.web.service.online.OnlineWorker";
const std::string kRunnableLog = "wren.quarry.web.service.online.OnlineRunnable";

// Moves on one millisecond at every reading, so that each reading differs.
class TickingClock : public util::Clock {
 public:
  // The reading is taken before the step: the first call gives kStart, the second kStart + 1, the
  // third kStart + 2. A submission that reads the clock once more or less shifts every ident the
  // tests expect.
  util::Instant now() const override { return util::fromEpochMillis(next_++); }

 private:
  // Mutable because now() is const, and atomic so that readings from different threads still
  // differ.
  mutable std::atomic<int64_t> next_{kStart};
};

// The fake connector, with a CreateOnlineRun that can be held, made to fail,
// and a stream that can end before streamCandle returns.
class ScriptedConnector : public FakeExchangeConnector {
 public:
  // Has to be set before the calls it should stop. A call that arrives while it is set is counted
  // and then waits inside createOnline.
  void hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  // Lets one held call through. The release is counted, so it is not lost if it comes before the
  // call it is meant for.
  void releaseOne() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++releases_;
    changed_.notify_all();
  }
  // Opens the gate for waiting calls and for later ones, until hold() is called again.
  void releaseAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // CreateOnlineRun calls that arrived, answered or not.
  int arrived() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrived_;
  }
  // Stays set for the life of the connector, so a test that needs a working one afterwards makes a
  // new connector.
  void failCreateOnline() { fail_ = true; }
  void endStreamAtOnce() { endAtOnce_ = true; }

  pb::CreateOnlineResponse createOnline(const core::online::OnlineRunRequest& request) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Counted before the wait, so that arrived() also sees the calls that are still held.
      ++arrived_;
      // The wait gives up the mutex, which is what lets further calls arrive and be counted while
      // earlier ones are held.
      changed_.wait(lock, [this] { return !held_ || releases_ > 0; });
      // A release is used up only while the gate is shut. With three calls waiting and one
      // release, the first to wake takes the count to 0, and the other two find the condition
      // false and wait on.
      if (held_) --releases_;
    }
    // Thrown outside the lock and before the base class sees the request, so a failed call leaves
    // no answer behind.
    if (fail_) throw test_support::fakeCallFailure("CreateOnlineRun");
    return FakeExchangeConnector::createOnline(request);
  }
  std::unique_ptr<core::online::CandleSubscription> streamCandle(const pb::StreamCandleRequest& request,
                                                                 core::online::CandleCallbacks callbacks) override {
    auto stream = FakeExchangeConnector::streamCandle(request, std::move(callbacks));
    // The base class already has the callbacks here, but the caller does not have its subscription
    // yet. The run therefore hears of its end while it is still starting.
    if (endAtOnce_) complete();
    return stream;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int releases_ = 0;
  int arrived_ = 0;
  std::atomic<bool> fail_{false};
  std::atomic<bool> endAtOnce_{false};
};

// The histories fit request(): four bars of the 15 minute main interval, two of 60 minutes for
// "1h" and two of 5 minutes for the dominance index. The 5 minutes that "7x" turns into have no
// entry in the candle map, and the run starts all the same.
pb::CreateOnlineResponse answer() {
  pb::CreateOnlineResponse a;
  a.set_onlineid("online-1");
  *a.mutable_candles() = flatCandles(15, 4);
  (*a.mutable_candlemap())[60] = flatCandles(60, 2);
  (*a.mutable_btcdomcandlemap())[5] = flatCandles(5, 2);
  return a;
}

// A request that starts successfully with answer() and the fixture's coins. Its price precision of
// 7 differs on purpose from the 2 of BTCUSDT, so a test can tell which of the two was used.
dto::OnlineRequest request(const std::string& coin = "BTCUSDT") {
  dto::OnlineRequest r;
  r.setBotName("rsi");
  r.setBotPath("strategy:50051");
  r.setCoin(coin);
  r.setExchange("binance_future");
  r.setMainInterval("15m");
  r.setOtherIntervals(std::vector<std::string>{"1h", "7x"});
  r.setBtcDomIntervals(std::vector<std::string>{"5m"});
  r.setEnableCloseMode(true);
  r.setPreFetchBar(3);
  r.setInitBalance(1000);
  r.setMakerFee(0.0002);
  r.setTakerFee(0.0004);
  r.setPricePrecision(7);
  json::TextMap params;
  params.put("len", "14");
  params.put("band", "2.5");
  r.setIndicatorParam(params);
  return r;
}

// Runs a real worker over a temporary folder, with the exchange, connector, signal client, clock
// and sleeper replaced. Tests submit on their own thread, wait for the outcome to reach the file,
// then compare the live record, the stored record, the calls sent and the log. The worker holds
// pointers into the fixture, so it has to go before the other members.
class OnlineWorkerTest : public testing::Test {
 protected:
  OnlineWorkerTest() {
    connector_->setOnlineAnswer(answer());
    // BTCUSDT comes second, so a lookup that simply took the first coin would show up as
    // precisions 3 and 2 instead of 2 and 3.
    coins_ = std::make_shared<std::vector<domain::CoinInfoPtr>>(
        std::vector<domain::CoinInfoPtr>{std::make_shared<const domain::CoinInfo>("ETHUSDT", 3, 2, 2),
                                         std::make_shared<const domain::CoinInfo>("BTCUSDT", 2, 3, 1)});
  }
  ~OnlineWorkerTest() override {
    // Comes before the reset: a pool thread still held in createOnline would otherwise have nobody
    // left to let it go.
    connector_->releaseAll();
    worker_.reset();
  }

  // The functions capture the fixture and read its members when they are called, not when the
  // environment is built. A test can therefore swap connector_ or set coinsFail_ between
  // submissions, and the worker already running uses the new value for the next start.
  OnlineRunEnvironment environment() {
    OnlineRunEnvironment e;
    e.coins = [this]() -> core::data::CoinList {
      if (coinsFail_) throw std::runtime_error("exchange unreachable");
      return coins_;
    };
    e.connectors = [this](const std::string& botPath) {
      // Starts may run on several pool threads at once, so the lists of targets are filled under a
      // lock.
      std::lock_guard<std::mutex> lock(mutex_);
      connectorTargets_.push_back(botPath);
      return connector_;
    };
    e.signalClients = [this](const std::string& botPath, const std::string& onlineId) {
      std::lock_guard<std::mutex> lock(mutex_);
      signalTargets_.push_back(botPath + " " + onlineId);
      return signals_;
    };
    e.clock = &clock_;
    e.sleeper = &sleeper_;
    return e;
  }

  // With the default period of an hour the saver stays out of a short test, and what is found in
  // the file was written by the submission, the start or the end of the run. The reference
  // returned is valid until worker_ is replaced.
  OnlineWorker& start(util::Duration saverPeriod = std::chrono::hours(1)) {
    worker_ = std::make_unique<OnlineWorker>(folder_.store(), environment(), saverPeriod);
    worker_->startQueueThread();
    return *worker_;
  }

  std::optional<db::Online> stored(const std::string& ident) { return worker_->collection().getOnlineById(ident); }
  // Empty in two cases: there is no live record, or there is one whose start has no outcome yet.
  // Tests that must tell them apart also look at liveRecord or isLive.
  std::optional<db::OnlineStatus> liveStatus(const std::string& ident) {
    auto live = worker_->liveRecord(ident);
    return live ? live->getStatus() : std::nullopt;
  }
  // The start's outcome is set on the live record, then saved.
  bool startedOrFailed(const std::string& ident) {
    // Waits on the file, the later of the two writes, so the live record can be checked without a
    // further wait once this returns true. It is true for ERROR as well as RUNNING; the caller
    // checks which.
    return eventually([&] {
      const std::optional<db::Online> file = stored(ident);
      return file && file->getStatus().has_value();
    });
  }

  TempFolder folder_;
  TickingClock clock_;
  // Gives the same reading every time, for the test that needs two submissions within one
  // millisecond.
  test_support::ManualClock stoppedClock_{util::fromEpochMillis(kStart)};
  test_support::RecordingSleeper sleeper_;
  std::shared_ptr<ScriptedConnector> connector_ = std::make_shared<ScriptedConnector>();
  std::shared_ptr<FakeSignalClient> signals_ = std::make_shared<FakeSignalClient>();
  core::data::CoinList coins_;
  std::atomic<bool> coinsFail_{false};
  std::mutex mutex_;
  std::vector<std::string> connectorTargets_;
  std::vector<std::string> signalTargets_;
  LogCapture logs_;
  // Declared last and so destroyed first, while the clock, the sleeper, the log capture and the
  // folder it uses still exist.
  std::unique_ptr<OnlineWorker> worker_;
};

TEST_F(OnlineWorkerTest, ASubmissionIsStoredAndLiveBeforeItIsTaken) {
  worker_ = std::make_unique<OnlineWorker>(folder_.store(), environment());  // no queue thread yet
  const dto::OnlineCreateResponse response = worker_->consumeOnlineRequest(request());

  // Three readings of the clock: start, updated, ident.
  const std::string ident = "rsi-BTCUSDT-binance_future-" + std::to_string(kStart + 2);
  EXPECT_EQ(response.getIdent(), ident);
  // The answer goes out before any run is created, so the online id is written as null rather than
  // left out.
  EXPECT_EQ(json::writeRecord(response), "{\"ident\":\"" + ident + "\",\"onlineId\":null}");
  const std::optional<db::Online> file = stored(ident);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->getStartTime(), kStart);
  EXPECT_EQ(file->getUpdatedTime(), kStart + 1);
  EXPECT_EQ(file->tradePointCount(), 0u);
  EXPECT_EQ(file->getStatus(), std::nullopt);
  EXPECT_EQ(file->getOnlineId(), std::nullopt);
  EXPECT_EQ(file->getOnlineRequest()->getPricePrecision(), 7);  // as received

  // Queued: live for the listing, not yet in the live map, nothing started.
  EXPECT_TRUE(worker_->isLive(ident));
  // isLive already covers a submission that is still queued, while liveRecord finds it only after
  // the queue thread has taken it.
  EXPECT_EQ(worker_->liveRecord(ident), nullptr);
  // A stored record with neither a status nor a live mark would be listed as FINISHED, so the
  // empty status shows that the listing asks the worker.
  EXPECT_EQ(worker_->collection().getOnlineList(1, 30).at(0).getStatus(), std::nullopt);
  EXPECT_EQ(connector_->arrived(), 0);

  // A submission made before the queue thread exists is kept and is picked once the thread starts.
  worker_->startQueueThread();
  ASSERT_TRUE(startedOrFailed(ident));
  EXPECT_EQ(logs_.messages(kWorkerLog, spdlog::level::info), std::vector<std::string>{"Pick online : " + ident});
}

TEST_F(OnlineWorkerTest, ASubmissionIsLiveBeforeItsFileIsWritten) {
  worker_ = std::make_unique<OnlineWorker>(folder_.store(), environment());  // no queue thread
  // Worked out in advance, because the submission will be blocked and cannot return its ident yet.
  // It is the third reading of the clock, hence + 2.
  const std::string ident = "rsi-BTCUSDT-binance_future-" + std::to_string(kStart + 2);
  // Holding the ident's lock keeps the submission from writing the file.
  std::unique_lock<util::Mutex> held(*db::onlineLocks().lockFor(ident));
  std::thread submission([&] { worker_->consumeOnlineRequest(request()); });
  // So a listing that meets the new file never shows it FINISHED.
  const bool liveBeforeStored = eventually([&] { return worker_->isLive(ident); });
  EXPECT_FALSE(fs::exists(folder_.path() / "online" / (ident + ".ol")));
  // Has to come before the join: the submission is waiting for this lock and could not finish.
  held.unlock();
  submission.join();
  EXPECT_TRUE(liveBeforeStored);
  EXPECT_EQ(worker_->collection().getOnlineList(1, 30).at(0).getStatus(), std::nullopt);
}

TEST_F(OnlineWorkerTest, ASubmissionThatCannotBeStoredIsNotLive) {
  worker_ = std::make_unique<OnlineWorker>(folder_.store(), environment());
  dto::OnlineRequest r = request();
  // A record without a taker fee cannot be written as JSON, so the submission fails at the store,
  // after it was marked live. The mark must be taken back.
  r.setTakerFee(std::nullopt);
  EXPECT_THROW(worker_->consumeOnlineRequest(r), std::runtime_error);
  EXPECT_FALSE(worker_->isLive("rsi-BTCUSDT-binance_future-" + std::to_string(kStart + 2)));
}

TEST_F(OnlineWorkerTest, AnAbsentPieceOfTheIdentIsWrittenNull) {
  OnlineWorker& worker = start();
  dto::OnlineRequest r = request();
  r.setBotName(std::nullopt);
  r.setExchange(std::nullopt);
  // The missing bot name and exchange become the word null, so the ident keeps its four parts.
  EXPECT_EQ(worker.consumeOnlineRequest(r).getIdent(), "null-BTCUSDT-null-" + std::to_string(kStart + 2));
}

TEST_F(OnlineWorkerTest, TwoSubmissionsInOneMillisecondShareTheIdentAndTheLaterWins) {
  OnlineRunEnvironment e = environment();
  // The fourth part of the ident is the clock reading, so a stopped clock gives both submissions
  // the same ident and the same file.
  e.clock = &stoppedClock_;
  worker_ = std::make_unique<OnlineWorker>(folder_.store(), std::move(e));
  dto::OnlineRequest earlier = request();
  dto::OnlineRequest later = request();
  later.setEnableCloseMode(false);
  const std::string ident = worker_->consumeOnlineRequest(earlier).getIdent().value();
  EXPECT_EQ(worker_->consumeOnlineRequest(later).getIdent(), ident);
  // Close mode is the only difference between the two requests; false means the second one
  // overwrote the file.
  EXPECT_FALSE(stored(ident)->getOnlineRequest()->isEnableCloseMode());

  worker_->startQueueThread();
  // Sharing an ident does not merge the queue entries: both are picked. Waiting for the second
  // pick makes sure that the later request is the one in the live map.
  ASSERT_TRUE(eventually([&] { return logs_.messages(kWorkerLog, spdlog::level::info).size() == 2; }));
  EXPECT_TRUE(worker_->isLive(ident));
  EXPECT_FALSE(worker_->liveRecord(ident)->getOnlineRequest()->isEnableCloseMode());
}

TEST_F(OnlineWorkerTest, RefusedSubmissionsStoreAndQueueNothing) {
  OnlineWorker& worker = start();
  struct Case {
    std::string name;
    std::function<void(dto::OnlineRequest&)> change;
    // Chooses which catch below is the right one: InvalidRequestError for input the caller can
    // correct, another runtime_error for a record that cannot be written.
    bool badInput;  // 400 rather than a storage failure
  };
  const std::vector<Case> cases = {
      {"limit order", [](dto::OnlineRequest& r) { r.setBotOrderType(domain::BotOrderType::LIMIT_ORDER); }, true},
      {"slash in the bot name", [](dto::OnlineRequest& r) { r.setBotName("a/b"); }, true},
      {"backslash in the coin", [](dto::OnlineRequest& r) { r.setCoin("BTC\\USDT"); }, true},
      {"a bot name too long for a file name", [](dto::OnlineRequest& r) { r.setBotName(std::string(200, 'r')); }, true},
      {"no initBalance", [](dto::OnlineRequest& r) { r.setInitBalance(std::nullopt); }, false},
      {"no preFetchBar", [](dto::OnlineRequest& r) { r.setPreFetchBar(std::nullopt); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dto::OnlineRequest r = request();
    c.change(r);
    try {
      worker.consumeOnlineRequest(r);
      // Reached only if nothing was thrown; without it an accepted request would pass unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const util::InvalidRequestError& e) {
      EXPECT_TRUE(c.badInput) << e.what();
      if (c.name == "limit order") {
        EXPECT_STREQ(e.what(), "Online runs support only the MARKET order type");
      }
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(c.badInput) << e.what();
    }
  }
  // The folder may not have been made at all, and is_empty fails on a missing path, so its
  // existence is asked first.
  EXPECT_FALSE(fs::exists(folder_.path() / "online") && !fs::is_empty(folder_.path() / "online"));
  EXPECT_TRUE(worker.collection().getOnlineList(1, 30).empty());
  // The queue is empty: the next submission is the first one taken.
  const std::string ident = worker.consumeOnlineRequest(request()).getIdent().value();
  ASSERT_TRUE(startedOrFailed(ident));
  // Exactly one pick, that of the good request: had a refused one been queued, its line would
  // stand before this one.
  EXPECT_EQ(logs_.messages(kWorkerLog, spdlog::level::info), std::vector<std::string>{"Pick online : " + ident});
}

TEST_F(OnlineWorkerTest, AStartedRunIsCreatedWithTheRequestAndTheCoinAndKeepsItsOnlineId) {
  OnlineWorker& worker = start();
  const std::string ident = worker.consumeOnlineRequest(request()).getIdent().value();
  ASSERT_TRUE(startedOrFailed(ident));
  EXPECT_EQ(liveStatus(ident), db::OnlineStatus::RUNNING);

  const std::vector<core::online::OnlineRunRequest> sent = connector_->onlineRequests();
  ASSERT_EQ(sent.size(), 1u);
  const core::online::OnlineRunRequest& r = sent[0];
  EXPECT_EQ(r.exchange, "binance_future");
  EXPECT_EQ(r.symbol, "BTCUSDT");
  EXPECT_EQ(r.mainInterval, 15);
  EXPECT_EQ(r.otherIntervals, (std::vector<int32_t>{60, 5}));  // "7x" is no interval name: 5 minutes
  EXPECT_EQ(r.btcDomIntervals, std::vector<int32_t>{5});
  EXPECT_EQ(r.initBalance, 1000);
  EXPECT_EQ(r.initBar, 3);
  EXPECT_TRUE(r.isEnableCloseMode);
  EXPECT_EQ(r.makerFee, 0.0002);
  EXPECT_EQ(r.takerFee, 0.0004);
  // The start looks the coin up by its symbol and puts the coin's precisions and tick size over
  // those of the request.
  EXPECT_EQ(r.pricePrecision, 2);  // the coin's, not the request's 7
  EXPECT_EQ(r.quantityPrecision, 3);
  EXPECT_EQ(r.tickSize, 1);
  EXPECT_EQ(r.botOrderType, 0);
  EXPECT_EQ(r.config, (std::map<std::string, std::string>{{"len", "14"}, {"band", "2.5"}}));
  EXPECT_EQ(connector_->log()->lines(),
            (std::vector<std::string>{"CreateOnlineRun(BTCUSDT)", "StreamCandle(online-1)"}));
  EXPECT_EQ(connectorTargets_, std::vector<std::string>{"strategy:50051"});
  // The signal client is made with the id from the CreateOnlineRun answer, so it can only be made
  // after that call has succeeded.
  EXPECT_EQ(signalTargets_, std::vector<std::string>{"strategy:50051 online-1"});

  const std::optional<db::Online> file = stored(ident);
  EXPECT_EQ(file->getStatus(), db::OnlineStatus::RUNNING);
  EXPECT_EQ(file->getOnlineId(), "online-1");
  // The coin's values are also written back to the record: the file held 7 at submission and holds
  // 2 after the start.
  EXPECT_EQ(file->getOnlineRequest()->getPricePrecision(), 2);
  EXPECT_EQ(file->getOnlineRequest()->getQuantityPrecision(), 3);
  EXPECT_EQ(file->getOnlineRequest()->getTickSize(), 1);

  const std::string startLine =
      "Run online request with botName: rsi, botPath: strategy:50051, indicatorParam: len=14,band=2.5, "
      "symbol: BTCUSDT, exchange: binance_future, cxid: online-1";
  EXPECT_EQ(logs_.messages(kRunnableLog, spdlog::level::info), std::vector<std::string>{startLine});
}

TEST_F(OnlineWorkerTest, RunsStartOnTheNumberedPoolThreads) {
  std::vector<std::string> picks;
  std::vector<std::string> threads;
  {
    test_support::ThreadNameCapture names;
    OnlineWorker& worker = start();
    const std::string ident = worker.consumeOnlineRequest(request()).getIdent().value();
    ASSERT_TRUE(startedOrFailed(ident));
    picks = names.threadsOf("Pick online : ");
    threads = names.threadsOf("Run online request");
  }
  for (const auto& pick : picks) EXPECT_EQ(pick, "online-queue");
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_TRUE(threads[0].starts_with("pool-")) << threads[0];
  // The number of the pool is left open and only the thread's own number is checked: the first
  // start runs on the first thread.
  EXPECT_TRUE(threads[0].ends_with("-thread-1")) << threads[0];
}

TEST_F(OnlineWorkerTest, ALowerCaseCoinFailsTheStartWithNothingSent) {
  OnlineWorker& worker = start();
  const std::string ident = worker.consumeOnlineRequest(request("btcusdt")).getIdent().value();
  ASSERT_TRUE(startedOrFailed(ident));
  // Coins are matched with regard to case, so btcusdt is not found although BTCUSDT is listed.
  EXPECT_EQ(liveStatus(ident), db::OnlineStatus::ERROR);
  EXPECT_TRUE(worker.isLive(ident));
  EXPECT_TRUE(connector_->log()->lines().empty());
  // The lookup comes before the connector is asked for, so a wrong coin never reaches the strategy
  // service.
  EXPECT_TRUE(connectorTargets_.empty());

  const std::optional<db::Online> file = stored(ident);
  EXPECT_EQ(file->getStatus(), db::OnlineStatus::ERROR);
  EXPECT_EQ(file->getNote(), "Error:InvalidRequestError: No coin btcusdt on the exchange");
  EXPECT_GT(file->getEndTime(), file->getStartTime());
  EXPECT_EQ(file->tradePointCount(), 0u);
  EXPECT_EQ(worker.collection().getOnlineList(1, 30).at(0).getStatus(), db::OnlineStatus::ERROR);
  EXPECT_EQ(logs_.messages(kRunnableLog, spdlog::level::err),
            std::vector<std::string>{
                "Error running online request with botName: rsi, botPath: strategy:50051, indicatorParam: "
                "len=14,band=2.5, symbol: btcusdt, exchange: binance_future, Error: InvalidRequestError: No coin "
                "btcusdt on the exchange"});
}

TEST_F(OnlineWorkerTest, FailedStartsMarkTheRecordAndKeepItLive) {
  OnlineWorker& worker = start();
  struct Case {
    std::string name;
    std::function<void(dto::OnlineRequest&)> change;
    // Prepares the fakes before the submission; null when the changed request is enough to make
    // the start fail.
    std::function<void()> script;
    std::string noteHolds;
    bool created;  // whether CreateOnlineRun was sent
  };
  auto withoutMain = [] {
    pb::CreateOnlineResponse a = answer();
    a.clear_candles();
    return a;
  };
  // Adds an entry of 15 minutes without candles beside the good one of 5 minutes. One empty entry
  // is enough to fail the start, even for an interval the request did not name.
  auto withEmptyEntry = [] {
    pb::CreateOnlineResponse a = answer();
    (*a.mutable_btcdomcandlemap())[15] = pb::Candles();
    return a;
  };
  const std::vector<Case> cases = {
      {"coin list unreachable", nullptr, [this] { coinsFail_ = true; }, "exchange unreachable", false},
      {"no main interval", [](dto::OnlineRequest& r) { r.setMainInterval(std::nullopt); }, nullptr, "mainInterval",
       false},
      {"no other intervals", [](dto::OnlineRequest& r) { r.setOtherIntervals(std::nullopt); }, nullptr,
       "otherIntervals", false},
      {"no order type", [](dto::OnlineRequest& r) { r.setBotOrderType(std::nullopt); }, nullptr, "botOrderType", false},
      {"CreateOnlineRun fails", nullptr, [this] { connector_->failCreateOnline(); }, "UNAVAILABLE", true},
      {"no main history", nullptr, [&] { connector_->setOnlineAnswer(withoutMain()); }, "the main interval", true},
      {"an empty dominance history", nullptr, [&] { connector_->setOnlineAnswer(withEmptyEntry()); },
       "the dominance index of 15 minutes", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new connector for each case, because a scripted failure or answer would last into the next
    // one, and because arrived() has to count from 0.
    connector_ = std::make_shared<ScriptedConnector>();
    connector_->setOnlineAnswer(answer());
    coinsFail_ = false;
    if (c.script) c.script();
    dto::OnlineRequest r = request();
    if (c.change) c.change(r);
    const std::string ident = worker.consumeOnlineRequest(r).getIdent().value();
    ASSERT_TRUE(startedOrFailed(ident));
    EXPECT_EQ(liveStatus(ident), db::OnlineStatus::ERROR);
    EXPECT_TRUE(worker.isLive(ident));
    const std::optional<db::Online> file = stored(ident);
    EXPECT_EQ(file->getStatus(), db::OnlineStatus::ERROR);
    ASSERT_TRUE(file->getNote().has_value());
    EXPECT_TRUE(file->getNote()->starts_with("Error:")) << *file->getNote();
    EXPECT_NE(file->getNote()->find(c.noteHolds), std::string::npos) << *file->getNote();
    EXPECT_GT(file->getEndTime(), 0);
    // Missing request fields and an unreachable coin list are found before the call. A bad history
    // is only known from the answer, so there the run was created and the start fails afterwards.
    EXPECT_EQ(connector_->arrived(), c.created ? 1 : 0);
    // The histories are checked before the stream is opened, so no failed start leaves a stream
    // behind.
    EXPECT_FALSE(connector_->streamOpened());
  }
}

TEST_F(OnlineWorkerTest, ThreeStartsAtOnceTheFourthLiveButNotStarted) {
  // Set before the first submission, or early runs could pass through and leave their threads free
  // for the fourth.
  connector_->hold();
  OnlineWorker& worker = start();
  std::vector<std::string> idents;
  for (int k = 0; k < 4; ++k) idents.push_back(worker.consumeOnlineRequest(request()).getIdent().value());
  // Both conditions are needed: three calls show that the pool is full, and the live record shows
  // that the queue thread took the fourth without waiting for a free thread.
  ASSERT_TRUE(eventually([&] { return connector_->arrived() == 3 && worker.liveRecord(idents[3]) != nullptr; }));
  // The fourth is taken and live, but all three pool threads are held.
  EXPECT_TRUE(worker.isLive(idents[3]));
  EXPECT_EQ(connector_->arrived(), 3);
  for (const std::string& ident : idents) EXPECT_EQ(liveStatus(ident), std::nullopt);

  // One run finishes its start and frees its thread, which then takes the fourth. That one arrives
  // as call 4 and is held in turn, as the single release is used up.
  connector_->releaseOne();
  ASSERT_TRUE(eventually([&] { return connector_->arrived() == 4; }));
  connector_->releaseAll();
  for (const std::string& ident : idents) {
    ASSERT_TRUE(startedOrFailed(ident));
    EXPECT_EQ(liveStatus(ident), db::OnlineStatus::RUNNING);
  }
}

TEST_F(OnlineWorkerTest, TheRunsEndMarksTheRecordError) {
  struct Case {
    std::string name;
    std::function<void(ScriptedConnector&)> end;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"completed", [](ScriptedConnector& c) { c.complete(); }, "Stream candle completed"},
      {"failed", [](ScriptedConnector& c) { c.fail(::grpc::Status(::grpc::StatusCode::UNAVAILABLE, "gone")); },
       "UNAVAILABLE: gone"},
  };
  OnlineWorker& worker = start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connector_ = std::make_shared<ScriptedConnector>();
    connector_->setOnlineAnswer(answer());
    const std::string ident = worker.consumeOnlineRequest(request()).getIdent().value();
    ASSERT_TRUE(startedOrFailed(ident));
    EXPECT_EQ(liveStatus(ident), db::OnlineStatus::RUNNING);
    // The end is handled within this call, on the test's own thread: the live record, the file and
    // the log are checked straight after it without waiting.
    c.end(*connector_);
    EXPECT_EQ(liveStatus(ident), db::OnlineStatus::ERROR);
    const std::optional<db::Online> file = stored(ident);
    EXPECT_EQ(file->getStatus(), db::OnlineStatus::ERROR);
    EXPECT_EQ(file->getNote(), c.note);
    EXPECT_GT(file->getEndTime(), file->getStartTime());
    EXPECT_EQ(file->getOnlineId(), "online-1");
    EXPECT_TRUE(worker.isLive(ident));
    // The log collects the lines of both cases, so only the last error belongs to this one.
    const std::vector<std::string> errors = logs_.messages(kRunnableLog, spdlog::level::err);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(),
              "Online run " + ident + " stopped: " + c.note + "; its orders on the exchange may still be open");
  }
}

TEST_F(OnlineWorkerTest, AStreamThatEndsAtOnceIsNeverMarkedRunning) {
  connector_->endStreamAtOnce();
  OnlineWorker& worker = start();
  const std::string ident = worker.consumeOnlineRequest(request()).getIdent().value();
  ASSERT_TRUE(startedOrFailed(ident));
  // The wait above is satisfied by any status. The note arrives with the end of the stream, so
  // waiting for it makes sure the end has been stored.
  ASSERT_TRUE(eventually([&] { return stored(ident)->getNote().has_value(); }));
  // The start goes on after streamCandle returns and must not put RUNNING over the ERROR that the
  // end has already set.
  EXPECT_EQ(liveStatus(ident), db::OnlineStatus::ERROR);
  EXPECT_EQ(stored(ident)->getStatus(), db::OnlineStatus::ERROR);
  EXPECT_EQ(stored(ident)->getNote(), "Stream candle completed");
}

TEST_F(OnlineWorkerTest, TheTradeListenerKeepsTheRecordsTradePoints) {
  OnlineWorker& worker = start();
  const std::string ident = worker.consumeOnlineRequest(request()).getIdent().value();
  ASSERT_TRUE(eventually([&] { return liveStatus(ident) == db::OnlineStatus::RUNNING; }));
  signals_->setSignal(true, false);
  pb::TradeMetadata parameters;
  parameters.set_amount(0.004);
  parameters.set_takestoplossprice(95);
  parameters.set_takeprofitprice(110);
  signals_->setTradeMetadata(1, parameters);

  // A candle of the main interval that replaces its last bar: a buy entry.
  pb::Candle c;
  c.set_symbol("BTCUSDT");
  // Together with the times below this is the last of the four bars of 15 minutes, from minute 45
  // to minute 60.
  c.set_duration(15);
  c.set_endtime(kBaseMillis + 60 * kMinuteMillis);
  c.set_starttime(kBaseMillis + 45 * kMinuteMillis);
  c.set_open(100);
  c.set_high(101);
  c.set_low(99);
  c.set_close(27123.456);
  connector_->deliver(c);

  const db::Online::TradePoints points = worker.liveRecord(ident)->getTradePointDtos();
  ASSERT_EQ(points->size(), 1u);
  const dto::TradePointDto& entry = points->at(0);
  EXPECT_EQ(entry.getStatus(), "entry");
  EXPECT_EQ(entry.getType(), "buy");
  // The close of 27123.456 is rounded to the two decimals of BTCUSDT's price precision.
  EXPECT_EQ(entry.getPrice(), "27123.46");
  // The trade point shows the amount more coarsely than it was asked for: 0.004 comes out as 0.0.
  EXPECT_EQ(entry.getAmount(), 0.0);
  // The trade's time is the start of the candle, not its end.
  EXPECT_EQ(entry.getTradeTime(), kBaseMillis + 45 * kMinuteMillis);
  // The payload numbers follow the order of placing: entry first, then stop-loss, then
  // take-profit.
  EXPECT_EQ(entry.getOrderPayload(), "ok-1");
  EXPECT_EQ(entry.getStoplossOrderPayload(), "ok-2");
  EXPECT_EQ(entry.getTakeProfitOrderPayload(), "ok-3");
}

TEST_F(OnlineWorkerTest, ARefusedProtectiveOrderEndsTheRunWithTheCloseAsATradePoint) {
  OnlineWorker& worker = start();
  const std::string ident = worker.consumeOnlineRequest(request()).getIdent().value();
  ASSERT_TRUE(eventually([&] { return liveStatus(ident) == db::OnlineStatus::RUNNING; }));
  // Refuses six orders from the second on, numbers 2 to 7. Order 1 is the entry, 8 the take-profit
  // and 9 the closing order, which is where ex-8 and ex-9 in the note come from.
  connector_->refuseCreateOrder(2, 6);  // every stop-loss
  signals_->setSignal(true, false);
  pb::TradeMetadata parameters;
  parameters.set_amount(0.5);
  parameters.set_takestoplossprice(95);
  parameters.set_takeprofitprice(110);
  signals_->setTradeMetadata(1, parameters);
  pb::Candle c;
  c.set_symbol("BTCUSDT");
  c.set_duration(15);
  c.set_endtime(kBaseMillis + 60 * kMinuteMillis);
  c.set_starttime(kBaseMillis + 45 * kMinuteMillis);
  c.set_close(100);
  connector_->deliver(c);

  const std::optional<db::Online> file = stored(ident);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->getStatus(), db::OnlineStatus::ERROR);
  EXPECT_EQ(file->getNote(),
            "A protective order was refused and the position was closed: BTCUSDT buy 0.500 (entry order ex-1, "
            "stop-loss order failed, take-profit order ex-8 cancelled, closing order ex-9 placed)");
  // The entry stays in the record and the close is added after it, as a sell because the position
  // was a buy.
  ASSERT_EQ(file->tradePointCount(), 2u);
  const dto::TradePointDto& closing = file->getTradePointDtos()->at(1);
  EXPECT_EQ(closing.getStatus(), "exit");
  EXPECT_EQ(closing.getType(), "sell");
  EXPECT_EQ(closing.getPrice(), "100.00");
  EXPECT_EQ(closing.getFee(), 0.04);  // 0.5 x (100 + 100) x 0.0004
  EXPECT_EQ(closing.getOrderPayload(), "ok-9");

  // Candles go on; no order is placed any more.
  connector_->deliver(c);
  // Still the nine of before: one entry, six refused stop-losses, one take-profit and one close.
  // The same candle with the same signal adds none.
  EXPECT_EQ(connector_->createOrderRequests().size(), 9u);
}

TEST_F(OnlineWorkerTest, TheSaverWritesEveryLiveRecordAndLogsAFailureWithoutStopping) {
  OnlineWorker& worker = start(std::chrono::milliseconds(10));
  // The lower case coin fails its start, but the record stays live, so the saver keeps visiting
  // it.
  const std::string broken = worker.consumeOnlineRequest(request("btcusdt")).getIdent().value();
  const std::string kept = worker.consumeOnlineRequest(request("ETHUSDT")).getIdent().value();
  ASSERT_TRUE(startedOrFailed(broken));
  ASSERT_TRUE(startedOrFailed(kept));
  // The start's own save has to be over before the note is changed below, or that save could bring
  // the note into the file in place of the saver.
  ASSERT_TRUE(eventually([&] { return stored(kept)->getStatus() == db::OnlineStatus::RUNNING; }));

  // One live record can no longer be written; the other still is.
  dto::OnlineRequest unwritable = request();
  unwritable.setTakerFee(std::nullopt);
  // Changes only the live record. Without a taker fee it cannot be written as JSON, so each later
  // pass of the saver fails on it.
  worker.liveRecord(broken)->setOnlineRequest(unwritable);
  worker.liveRecord(kept)->setNote("saved by the saver");
  ASSERT_TRUE(eventually([&] { return stored(kept)->getNote() == "saved by the saver"; }));
  ASSERT_TRUE(eventually([&] { return !logs_.messages(kWorkerLog, spdlog::level::err).empty(); }));
  // With a pass every 10 ms the failure may be logged many times, and each of those lines has to
  // name the broken run and carry its cause.
  for (const auto& line : logs_.lines()) {
    if (line.logger != kWorkerLog || line.level != spdlog::level::err) continue;
    EXPECT_EQ(line.message,
              "Error when persit online : runtime_error: Cannot write the online run " + broken + " as JSON");
    EXPECT_NE(line.trace.find("Caused by: InvalidRequestError"), std::string::npos) << line.trace;
  }
}

}  // namespace
}  // namespace wren::quarry::web::service::online
