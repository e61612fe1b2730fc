// The back-test worker against a real store in a temporary folder, CSV bars
// and the fake strategy service. The worker's own saver is stopped at once;
// the tests run each saver pass themselves.
#include "web/service/backtest/back_test_worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "core/data/local_extractor.h"
#include "grpc/service/strategy_call_error.h"
#include "support/fake_strategy_service.h"
#include "support/gate.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/process_memory.h"
#include "support/temp_folder.h"
#include "support/thread_name_capture.h"
#include "util/errors.h"
#include "web/back_test_jobs.h"
#include "web/db/back_test_collection.h"

namespace wren::quarry::web::service::backtest {
namespace {

using test_support::Gate;

using core::backtest::BackTestMarketData;
using test_support::FakeStrategyService;
using test_support::StrategyCall;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAreArray;
using json = nlohmann::json;
namespace pb = core::backtest::pb;

// 2024-03-05 14:07:30 UTC
constexpr int64_t kSubmitted = 1'709'647'650'000;
constexpr int64_t kHour = 3'600'000;
constexpr int64_t kFirstOpen = 1'704'067'200'000;  // 2024-01-01 00:00 UTC
// Sixty hourly bars from kFirstOpen end at 2024-01-03 12:00, inside the range that request() asks
// for, so a result is expected to hold all of them.
constexpr int kBars = 60;
// Upper bound for waits that normally end much sooner; it turns a hang into a failed test.
const std::chrono::seconds kWait(60);

// CSV bars read from disk; can be made to fail, or to hold the reading
// thread (the queue thread) until the test lets it go.
class TestMarketData : public BackTestMarketData {
 public:
  // Exchange calls throw, so a test that strays from the CSV route fails instead of depending on a
  // network.
  core::data::CoinList getCoins() override { throw std::runtime_error("no exchange in tests"); }
  core::data::BarList getCandles(const std::string&, const std::string&, const std::string&, util::Duration) override {
    throw std::runtime_error("no exchange in tests");
  }
  std::vector<core::series::Bar> readBarsFromCSV(const std::string& path) override {
    if (held) {
      arrived.count_down();
      gate.wait();
    }
    // A plain string read without a lock on the queue thread, so a test has to set it before it
    // submits the request.
    if (!failure.empty()) throw std::runtime_error(failure);
    // The real CSV reader does the work, so its own checks, such as the one the pipe test relies
    // on, are part of what is tested.
    return core::data::LocalExtractor::readBarsFromCSV(path);
  }

  std::atomic<bool> held{false};
  std::latch arrived{1};
  Gate gate;
  std::string failure;
};

// Hourly bars that rise and fall, so entries open and close.
std::string writeCsv(const test_support::TempFolder& folder, const std::string& name) {
  const std::string path = folder.file(name);
  std::ofstream out(path);
  out << "openTime,open,high,low,close,volume,endTime\n";
  for (int i = 0; i < kBars; ++i) {
    const int64_t open = kFirstOpen + i * kHour;
    // The remainder of i by 10 is folded into a triangle, 0 1 2 3 4 5 4 3 2 1, so mid climbs from
    // 100 to 105 and falls back every ten bars. tradingAnswer repeats this formula for its exit
    // prices; change both together.
    const double mid = 100 + (i % 10 < 5 ? i % 10 : 10 - i % 10);
    // High and low lie 1.5 from mid, so an exit price 1 away from mid falls inside the bar's
    // range. The end time equals the next bar's open time, which leaves no gaps.
    out << open << ',' << mid << ',' << mid + 1.5 << ',' << mid - 1.5 << ',' << mid + 0.5 << ",10," << open + kHour
        << '\n';
  }
  return path;
}

// A long entry every 6 bars with exits 1 away, so runs book trades.
pb::GetTimeTravelResponse tradingAnswer() {
  pb::GetTimeTravelResponse answer;
  for (int i = 0; i < kBars; ++i) {
    pb::Signal* signal = answer.add_signal();
    pb::TradeMetadata* metadata = answer.add_trademetadata();
    // The skip comes after both entries are added, so signal and metadata lists keep one element
    // per bar and index i means bar i in each. Bars 1, 7, 13 and so on up to 55 get an entry, ten
    // in all.
    if (i % 6 != 1) continue;
    signal->set_isbuy(true);
    metadata->set_amount(1);
    // For bar 7 the triangle gives 3, so mid is 103, the profit is taken at 104 and the loss
    // stopped at 102.
    metadata->set_takeprofitprice(100 + (i % 10 < 5 ? i % 10 : 10 - i % 10) + 1);
    metadata->set_takestoplossprice(100 + (i % 10 < 5 ? i % 10 : 10 - i % 10) - 1);
    metadata->set_tradelog("long");
  }
  return answer;
}

// Joins a real store and worker to a fake strategy service, CSV bars and a clock that moves only
// when a test advances it. Store and worker need each other: the worker writes through the store,
// and the store asks the worker, through two callbacks, which back-tests are live. Tests submit
// with consume, wait for the queue thread or the pools, run saver passes by hand, and then compare
// files, log lines and the listing.
class BackTestWorkerTest : public ::testing::Test {
 public:
  // Both callbacks test worker for null because the store is built before a worker exists and
  // outlives it in the restart tests. Without a worker nothing counts as live.
  BackTestWorkerTest()
      : market(std::make_shared<TestMarketData>()),
        resampling(2),
        dataService(market, resampling, clock),
        store(
            home.store(disk), [this](const std::string& ident) { return worker && worker->isLive(ident); },
            [this](const std::string& ident) { return worker ? worker->liveBackTest(ident) : nullptr; }) {
    csvPath = writeCsv(files, "main.csv");
    fake.setDefaultTimeTravelAnswer(tradingAnswer());
  }

  // Ends the worker while the store, the data service and the fake that its threads use still
  // stand.
  ~BackTestWorkerTest() override { worker.reset(); }

  void makeWorker(bool startQueue = true) {
    BackTestWorkerOptions options;
    options.clock = &clock;
    // Far longer than a test, so no timed pass can fall between construction and the stop below.
    options.saverPeriod = std::chrono::hours(1);
    options.dataService = &dataService;
    // Records the target the worker asked for but connects to strategyAddress, so a request can
    // name strategy.example:50051 and still reach the fake. The address is read at each call, so a
    // test may change it after the worker is made.
    options.clientFactory = [this](const std::string& target) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        clientTargets.push_back(target);
      }
      return std::make_shared<const core::backtest::BackTestGrpcClient>(strategyAddress);
    };
    worker = std::make_unique<BackTestWorker>(store, options);
    // Its first pass, at once, may come at any time: the tests run every pass.
    worker->shutdownSaver();
    // With the queue thread off, submissions stay queued. A test can then look at a record as
    // consume left it, or prepare a failure before the back-test is picked up.
    if (startQueue) worker->startQueueThread();
  }

  // Bot name, exchange, coin and both dates become part of the ident, so identFor has to change
  // along with the values set here. For the local_csv exchange the main interval carries the path
  // of the CSV file.
  dto::BackTestRequest request(const std::string& botName, Combination params, int32_t threads = 1) {
    dto::BackTestRequest r;
    r.setBotName(botName);
    r.setBotPath("strategy.example:50051");
    r.setExchange("local_csv");
    r.setCoin("MYCOIN");
    r.setStarDateStr("2024-01-01");
    r.setEndDateStr("2024-01-04");
    r.setMainInterval(csvPath);
    r.setInitBalance(1000);
    r.setPreFetchBar(1);
    r.setNumberWorker(threads);
    r.setIndicatorParam(std::move(params));
    return r;
  }

  // The time part is kSubmitted cut to the minute: 14:07:30 gives 14-07. The result therefore fits
  // only submissions made before the test's clock leaves that minute.
  static std::string identFor(const std::string& botName) {
    return botName + "_local_csv_MYCOIN_2024-01-01_2024-01-04_2024-03-05-14-07";
  }

  // Waits until the queue thread has prepared everything submitted, then
  // until every job handed to a pool has run.
  void awaitJobs() {
    // Preparation has to end first: until then the queue thread may still be adding pools or
    // handing them jobs, and the loop below shuts down just the pools it finds.
    ASSERT_TRUE(worker->awaitPrepared(kWait));
    for (const auto& [ident, pool] : worker->pools()) {
      pool->shutdown();
      ASSERT_TRUE(pool->awaitTermination(kWait)) << ident;
    }
  }

  // A file that cannot be opened reads as empty text; record() then throws a parse error, which
  // fails the test.
  std::string fileText(const std::string& relative) const {
    std::ifstream in(home.file(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  json record(const std::string& ident) const { return json::parse(fileText("backtest/" + ident + ".bt")); }
  // Each line of a .btr file is one JSON object, kept here in file order. A missing file gives an
  // empty list.
  std::vector<json> summaries(const std::string& ident) const {
    std::vector<json> lines;
    std::ifstream in(home.file("backtestrun/" + ident + ".btr"));
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }
  // Asks the store for its listing instead of reading the files, because listing can itself change
  // a record: a WAITING back-test that no worker holds becomes CANCEL, as the restart tests show.
  std::vector<std::string> storedStatuses() {
    std::vector<std::string> statuses;
    for (const auto& backTest : store.getBackTests(1, 100))
      statuses.push_back(backTest.getIdent() + " " + std::string(db::toString(backTest.getStatus())));
    return statuses;
  }

  test_support::TempFolder home;
  // Test input, kept apart from home so that it never mixes with what the store writes.
  test_support::TempFolder files;
  std::string csvPath;
  FakeStrategyService fake;
  // Has to follow fake, whose address initialises it.
  std::string strategyAddress = fake.address();
  test_support::ManualClock clock{util::fromEpochMillis(kSubmitted)};
  std::shared_ptr<TestMarketData> market;
  util::ThreadPool resampling;
  // Members are initialised in the order they are declared, whatever the constructor's list says.
  // This one takes market, resampling and clock, and store takes home and disk, so those must stay
  // above them.
  core::backtest::BackTestDataService dataService;
  // The app folder's disk: unlimited until a test fills it.
  std::shared_ptr<util::WriteLimit> disk = std::make_shared<util::WriteLimit>();
  db::BackTestCollection store;
  test_support::LogCapture logs;
  std::mutex mutex;
  std::vector<std::string> clientTargets;
  // Declared last, after the things it refers to, and null until makeWorker runs. Resetting it
  // stands in for the process stopping, while the files in home remain for the next worker.
  std::unique_ptr<BackTestWorker> worker;
};

const char* const kWorkerLog = "wren.quarry.web.service.backtest.BackTestWorker";
const char* const kRunLog = "wren.quarry.web.service.backtest.BackTestRunnable";

// The queue thread stays off so the record can be read exactly as the submission left it. Two
// values for a and two for b make 2 x 2 = 4 runs.
TEST_F(BackTestWorkerTest, SubmissionStoresAWaitingRecordWithItsGridAndIdent) {
  makeWorker(false);
  const auto backTest = worker->consume(request("rsi", {{"a", "1,2"}, {"b", "x,y"}}, 3));
  const std::string ident = identFor("rsi");
  EXPECT_EQ(backTest->getIdent(), ident);
  const json stored = record(ident);
  EXPECT_EQ(stored["ident"], ident);
  EXPECT_EQ(stored["id"], ident);
  EXPECT_EQ(stored["status"], "WAITING");
  EXPECT_EQ(stored["botPath"], "rsi");  // the bot's name, as the lists show it
  // The priority is the submission time in milliseconds, taken from the test's clock.
  EXPECT_EQ(stored["priority"], kSubmitted);
  EXPECT_EQ(stored["numberParallelism"], 3);
  EXPECT_EQ(stored["totalBackTestRun"], 4);
  EXPECT_EQ(stored["totalBackTestRunDone"], 0);
  EXPECT_EQ(stored["note"], nullptr);
  EXPECT_EQ(stored["backTestRequest"]["botPath"], "strategy.example:50051");
  EXPECT_TRUE(worker->isLive(ident));            // queued counts as live
  EXPECT_TRUE(worker->liveBackTests().empty());  // but is not taken yet

  EXPECT_EQ(BackTestWorker::identOf(request("rsi", {}), clock.now()).substr(0, 3), "rsi");
  // Shows the rule for the ident with a time passed in: bot name, exchange, coin and both dates
  // joined by underscores, then the UTC time to the minute.
  dto::BackTestRequest named;
  named.setBotName("rsi");
  named.setExchange("binance_future");
  named.setCoin("BTCUSDT");
  named.setStarDateStr("2024-01-01");
  named.setEndDateStr("2024-02-01");
  EXPECT_EQ(BackTestWorker::identOf(named, util::fromEpochMillis(kSubmitted)),
            "rsi_binance_future_BTCUSDT_2024-01-01_2024-02-01_2024-03-05-14-07");
}

TEST_F(BackTestWorkerTest, BadGridsAndIdentsAreRefusedWithNothingStoredOrQueued) {
  makeWorker(false);
  // Refused are an empty value inside a list, a comma in a parameter name, a path separator in the
  // bot name and a name that is too long. The ident serves as a file name, so the bot name has to
  // fit the file system's rules.
  const std::vector<std::pair<std::string, Combination>> refused = {
      {"rsi", {{"len", "10,,20"}}},
      {"rsi", {{"len", ",10"}}},
      {"rsi", {{"a", "1"}, {"b,c", "2"}}},
      {"a/b", {{"len", "10"}}},
      {"a\\b", {{"len", "10"}}},
      // Its plot files' names would pass 255 bytes.
      {std::string(200, 'r'), {{"len", "10"}}},
  };
  for (const auto& [bot, params] : refused) {
    EXPECT_THROW(worker->consume(request(bot, params)), util::InvalidRequestError) << bot;
    EXPECT_FALSE(worker->isLive(identFor(bot)));
  }
  // Holds whether the folder is absent or merely empty. The exists check has to come first, since
  // is_empty throws for a missing path.
  EXPECT_FALSE(std::filesystem::exists(home.file("backtest")) && !std::filesystem::is_empty(home.file("backtest")));
}

TEST_F(BackTestWorkerTest, AGridRunsEndToEndOnItsPoolAndTheSaverFinishesIt) {
  // In place before the worker starts, so that the first lines its threads log are caught too.
  test_support::ThreadNameCapture threads;
  makeWorker();
  worker->consume(request("ema", {{"a", "1, 2"}, {"b", "x,y"}}, 2));
  const std::string ident = identFor("ema");
  awaitJobs();

  EXPECT_THAT(clientTargets, ElementsAre("strategy.example:50051"));
  ASSERT_EQ(fake.requests(StrategyCall::CreateBackTest).size(), 1u);
  // Gathered in a set because two pool threads may send their requests in either order.
  std::set<core::bot::Params> asked;
  for (const auto& r : fake.requestsOf<pb::GetTimeTravelRequest>(StrategyCall::GetTimeTravel)) {
    asked.insert(core::bot::Params(r.config().begin(), r.config().end()));
  }
  // Blanks reach the strategy as they stand.
  EXPECT_EQ(
      asked,
      (std::set<core::bot::Params>{
          {{"a", "1"}, {"b", "x"}}, {{"a", "1"}, {"b", "y"}}, {{"a", " 2"}, {"b", "x"}}, {{"a", " 2"}, {"b", "y"}}}));

  const std::vector<json> runs = summaries(ident);
  ASSERT_EQ(runs.size(), 4u);
  std::set<std::string> ids;
  // A set of pairs sorts by position first, so the tiling check below meets the pieces in file
  // order even if the two threads finished out of order.
  std::set<std::pair<int64_t, int64_t>> pieces;
  for (const json& run : runs) {
    ids.insert(run["id"]);
    EXPECT_EQ(run["ident"], ident);
    EXPECT_EQ(run["done"], true);
    EXPECT_EQ(run["config"].begin().key(), "a");  // the request's order
    EXPECT_GT(run["totalTrade"].get<int>(), 0);
    const int64_t position = run["position"];
    const int64_t length = run["len"];
    pieces.insert({position, length});
    // Position and length from the summary must lead to that run's own report, so profit and trade
    // count are compared between the two files.
    const dto::BackTestResult result = store.getBackTestResult(ident, position, length);
    EXPECT_EQ(result.getPnl(), run["pnl"].get<double>());
    EXPECT_EQ(result.getTotalTrade(), run["totalTrade"].get<int>());
    ASSERT_TRUE(result.getCandleDtos().has_value());
    EXPECT_EQ(result.getCandleDtos()->size(), static_cast<size_t>(kBars));
  }
  EXPECT_EQ(ids,
            (std::set<std::string>{ident + "_a=1_b=x", ident + "_a=1_b=y", ident + "_a= 2_b=x", ident + "_a= 2_b=y"}));
  // The pieces tile the result file.
  int64_t end = 0;
  // Each piece must begin where the previous one ended, starting from 0, and the last end must
  // equal the file size. A gap, an overlap or stray bytes at the end would break one of these.
  for (const auto& [position, length] : pieces) {
    EXPECT_EQ(position, end);
    end = position + length;
  }
  EXPECT_EQ(static_cast<uint64_t>(end), std::filesystem::file_size(home.file("backtestresult/" + ident + ".bts")));

  EXPECT_EQ(record(ident)["status"], "WAITING");  // the saver has not run since
  EXPECT_TRUE(worker->isLive(ident));
  // The pass stores the final state and then lets go of the back-test, which is why it stops being
  // live here and not when its last job ends.
  worker->saveLiveBackTests();
  EXPECT_EQ(record(ident)["status"], "FINISHED");
  EXPECT_EQ(record(ident)["totalBackTestRunDone"], 4);
  EXPECT_FALSE(worker->isLive(ident));

  EXPECT_THAT(threads.threadsOf("Pick backTest : " + ident), ElementsAre("backtest-queue"));
  const std::vector<std::string> jobThreads = threads.threadsOf("Backtest run with config :");
  ASSERT_EQ(jobThreads.size(), 4u);
  EXPECT_THAT(jobThreads, Each(MatchesRegex("pool-[0-9]+-thread-[12]")));
  // Cuts off the thread number, so pool-3-thread-2 becomes pool-3-thread. All four jobs must share
  // that prefix, which shows that a single pool served the back-test.
  const std::string pool = jobThreads[0].substr(0, jobThreads[0].rfind('-'));
  EXPECT_THAT(jobThreads, Each(StartsWith(pool + "-")));

  const auto lines = logs.messages(kRunLog);
  EXPECT_THAT(lines, Contains("Run backtest with config: {a= 2, b=y}"));
  // How many runs are left depends on which job ends first, hence the range 0 to 3 for a grid of
  // four.
  EXPECT_THAT(lines, Contains(MatchesRegex("Backtest run with config :a=1_b=x Done in [0-9]+ ms ,[0-3] backtest left "
                                           "to run , Profit : -?[0-9]+\\.[0-9][0-9]")));
  EXPECT_THAT(
      logs.messages(kWorkerLog),
      ElementsAre("Pick backTest : " + ident, MatchesRegex("Prepare data for backTest is done in [0-9]+ seconds"),
                  "Prepare data for backTest run"));
}

TEST_F(BackTestWorkerTest, WithoutParametersABackTestIsFinishedAtOnceAndDroppedByTheNextSaverPass) {
  makeWorker();
  dto::BackTestRequest r = request("plain", {});
  // Differs from the 1 that request() sets, so finding 10 as initbar proves the value is carried
  // over.
  r.setPreFetchBar(10);
  worker->consume(r);
  const std::string ident = identFor("plain");
  // With an empty grid there is no run to wait for, so the submission itself stores FINISHED with
  // a total of 0.
  EXPECT_EQ(record(ident)["status"], "FINISHED");
  EXPECT_EQ(record(ident)["totalBackTestRun"], 0);
  awaitJobs();
  // Still prepared and registered; no job runs.
  const auto registered = fake.requestsOf<pb::CreateBackTestRequest>(StrategyCall::CreateBackTest);
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].initbar(), 10);
  EXPECT_TRUE(fake.requests(StrategyCall::GetTimeTravel).empty());
  EXPECT_TRUE(std::filesystem::exists(home.file("backtestresult/" + ident + ".cndl")));
  EXPECT_TRUE(worker->isLive(ident));
  worker->saveLiveBackTests();
  EXPECT_FALSE(worker->isLive(ident));
  EXPECT_EQ(record(ident)["status"], "FINISHED");
}

TEST_F(BackTestWorkerTest, AQueuedBackTestIsListedWaitingAndItsFileIsLeftAlone) {
  market->held = true;
  makeWorker();
  worker->consume(request("first", {{"a", "1"}}));
  market->arrived.wait();  // the queue thread is held preparing the first
  worker->consume(request("second", {{"a", "1"}}));
  const std::string second = identFor("second");
  // Listing must not rewrite the record of a back-test the worker still holds, so the file's text
  // is compared before and after.
  const std::string before = fileText("backtest/" + second + ".bt");
  // Both were submitted at the same clock time and so have equal priority; the check leaves their
  // order open.
  EXPECT_THAT(storedStatuses(), UnorderedElementsAreArray({identFor("first") + " WAITING", second + " WAITING"}));
  EXPECT_EQ(fileText("backtest/" + second + ".bt"), before);
  market->gate.open();
  awaitJobs();
}

TEST_F(BackTestWorkerTest, ASubmissionIsLiveBeforeItsRecordFileIsWritten) {
  makeWorker(false);
  const std::string ident = identFor("early");
  // Holding the record's lock keeps the submission from writing the file.
  std::unique_lock<util::Mutex> held(*db::backTestLocks().lockFor(ident));
  // consume needs its own thread because it blocks on the lock held here. Its result can be
  // fetched only after the unlock, or both sides would wait for each other.
  auto submitted = std::async(std::launch::async, [&] { return worker->consume(request("early", {{"a", "1"}})); });
  // So a listing that meets the new file always finds it live.
  bool liveBeforeStored = false;
  // Polls until the ident is seen as live, or gives up after kWait. A worker that claimed the
  // ident only after writing the record would run into that limit, because the lock keeps the
  // write from happening.
  for (const auto until = std::chrono::steady_clock::now() + kWait;
       !liveBeforeStored && std::chrono::steady_clock::now() < until;) {
    liveBeforeStored = worker->isLive(ident);
    if (!liveBeforeStored) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(std::filesystem::exists(home.file("backtest/" + ident + ".bt")));
  held.unlock();
  EXPECT_EQ(submitted.get()->getIdent(), ident);
  EXPECT_TRUE(liveBeforeStored);
  EXPECT_THAT(storedStatuses(), ElementsAre(ident + " WAITING"));
}

TEST_F(BackTestWorkerTest, ARefusedSubmissionLeavesTheEarlierRecordToTheListing) {
  makeWorker(false);
  worker->consume(request("kept", {{"a", "1"}}));
  const std::string ident = identFor("kept");
  worker.reset();  // a restart: the record stands, nothing holds it
  makeWorker(false);
  // The record file alone makes the ident taken, even though no worker holds it. The refusal must
  // also give up any claim on the ident: if it stayed live, the listing would go on showing
  // WAITING for a back-test that nobody runs.
  EXPECT_THROW(worker->consume(request("kept", {{"a", "2"}})), util::ConflictError);
  EXPECT_FALSE(worker->isLive(ident));
  EXPECT_THAT(storedStatuses(), ElementsAre(ident + " CANCEL"));
}

TEST_F(BackTestWorkerTest, AfterARestartABackTestLeftInTheQueueIsListedCancelled) {
  makeWorker(false);
  worker->consume(request("queued", {{"a", "1"}}));
  const std::string ident = identFor("queued");
  EXPECT_THAT(storedStatuses(), ElementsAre(ident + " WAITING"));
  worker.reset();  // the process stops: the queued back-test keeps its WAITING
  EXPECT_EQ(record(ident)["status"], "WAITING");
  makeWorker(false);
  // The new worker does not know the ident, so the listing turns the left-over record into CANCEL
  // and stores that as well.
  EXPECT_THAT(storedStatuses(), ElementsAre(ident + " CANCEL"));
  EXPECT_EQ(record(ident)["status"], "CANCEL");
}

TEST_F(BackTestWorkerTest, ASecondSubmissionInTheSameMinuteIsRefusedAndTheFirstKeepsItsFiles) {
  makeWorker(false);
  worker->consume(request("twice", {{"a", "1,2"}}));
  const std::string ident = identFor("twice");
  const std::string first = fileText("backtest/" + ident + ".bt");
  clock.advance(std::chrono::seconds(20));  // still 14:07
  // Caught by hand instead of with EXPECT_THROW because the message has to name the ident.
  try {
    worker->consume(request("twice", {{"a", "3"}}));
    FAIL() << "a second submission with the same ident was taken";
  } catch (const util::ConflictError& e) {
    EXPECT_THAT(e.what(), HasSubstr(ident));
  }
  EXPECT_EQ(fileText("backtest/" + ident + ".bt"), first);
  // Fifty seconds after 14:07:30 in all, which is 14:08:20.
  clock.advance(std::chrono::seconds(30));  // 14:08: a new ident
  EXPECT_EQ(worker->consume(request("twice", {{"a", "3"}}))->getIdent(),
            "twice_local_csv_MYCOIN_2024-01-01_2024-01-04_2024-03-05-14-08");
}

TEST_F(BackTestWorkerTest, OfTwoSubmissionsAtOnceWithOneIdentExactlyOneIsTaken) {
  makeWorker(false);
  std::latch start(2);
  auto submit = [&] {
    // Both threads meet here before they submit, so the two calls overlap as closely as possible.
    start.arrive_and_wait();
    try {
      worker->consume(request("race", {{"a", "1"}}));
      return true;
    } catch (const util::ConflictError&) {
      return false;
    }
  };
  auto one = std::async(std::launch::async, submit);
  auto two = std::async(std::launch::async, submit);
  // The booleans add up as 0 or 1, so 1 means one taken and one refused. An exception other than
  // ConflictError would come out of get() and fail the test.
  EXPECT_EQ(one.get() + two.get(), 1);
  EXPECT_EQ(record(identFor("race"))["totalBackTestRun"], 1);
}

struct PreparationFailure {
  const char* name;
  // Called after the worker has started but before the request is submitted, so it can change the
  // fixture as well as the request.
  std::function<void(BackTestWorkerTest&, dto::BackTestRequest&)> arrange;
  const char* note;  // what the note and the log line start with, after "Error:"
};

class PreparationFailureTest : public BackTestWorkerTest, public ::testing::WithParamInterface<PreparationFailure> {};

TEST_P(PreparationFailureTest, IsStoredAsErrorWithItsNoteAndStaysLive) {
  makeWorker();
  dto::BackTestRequest r = request("broken", {{"a", "1,2"}});
  GetParam().arrange(*this, r);
  worker->consume(r);
  const std::string ident = identFor("broken");
  // Waiting for the preparation is enough: a back-test that fails there hands over no jobs.
  ASSERT_TRUE(worker->awaitPrepared(kWait));
  const json stored = record(ident);
  EXPECT_EQ(stored["status"], "ERROR");
  EXPECT_THAT(stored["note"].get<std::string>(), StartsWith(std::string("Error:") + GetParam().note));
  EXPECT_THAT(logs.messages(kWorkerLog, spdlog::level::err),
              ElementsAre(StartsWith(std::string("Error in queue thread : ") + GetParam().note)));
  // The pass drops a back-test only when all its runs are counted. Here 0 of 2 are, so it stays
  // live and keeps its ERROR.
  worker->saveLiveBackTests();
  EXPECT_TRUE(worker->isLive(ident));
  EXPECT_EQ(record(ident)["status"], "ERROR");
  EXPECT_TRUE(fake.requests(StrategyCall::GetTimeTravel).empty());
}

// The name returned at the end becomes part of the test's name, so each one must be unique and
// hold only ASCII letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Failures, PreparationFailureTest,
    ::testing::Values(
        PreparationFailure{
            "NoData", [](BackTestWorkerTest& t, dto::BackTestRequest&) { t.market->failure = "no bars in main.csv"; },
            "runtime_error: no bars in main.csv"},
        PreparationFailure{"StrategyUnreachable",
                           [](BackTestWorkerTest& t, dto::BackTestRequest&) {
                             // The worker already exists, but its client factory reads the address
                             // only when it is called, so the change still takes effect.
                             t.strategyAddress = test_support::unusedLoopbackAddress();
                           },
                           "UNAVAILABLE: "},
        PreparationFailure{"NoWorkerThread", [](BackTestWorkerTest&, dto::BackTestRequest& r) { r.setNumberWorker(0); },
                           "InvalidRequestError: A back-test needs at least one worker thread, got numberWorker 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackTestWorkerTest, WithNoWorkerThreadTheDataIsStillPreparedRegisteredAndItsCandlesWritten) {
  makeWorker();
  dto::BackTestRequest r = request("idle", {{"a", "1"}});
  // The thread count is judged only after the strategy is registered and the candles are written,
  // so both traces exist although the back-test ends as ERROR.
  r.setNumberWorker(0);
  worker->consume(r);
  ASSERT_TRUE(worker->awaitPrepared(kWait));
  EXPECT_EQ(fake.requests(StrategyCall::CreateBackTest).size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(home.file("backtestresult/" + identFor("idle") + ".cndl")));
}

TEST_F(BackTestWorkerTest, AFailingJobMarksTheBackTestErrorWhileTheOthersStillWriteTheirSummaries) {
  fake.setHandler<pb::GetTimeTravelRequest, pb::GetTimeTravelResponse>(
      StrategyCall::GetTimeTravel, [](const pb::GetTimeTravelRequest& request, pb::GetTimeTravelResponse* answer) {
        // Only a=2 fails. With one thread the runs go 1, 2, 3, so a summary for a=3 proves that a
        // failed job does not stop those behind it.
        if (request.config().at("a") == "2") return ::grpc::Status(::grpc::StatusCode::INTERNAL, "strategy crashed");
        *answer = tradingAnswer();
        return ::grpc::Status::OK;
      });
  makeWorker();
  worker->consume(request("flaky", {{"a", "1,2,3"}}));
  const std::string ident = identFor("flaky");
  awaitJobs();

  const json stored = record(ident);  // stored by the failing job itself
  EXPECT_EQ(stored["status"], "ERROR");
  EXPECT_THAT(stored["note"].get<std::string>(), StartsWith("Error:INTERNAL: strategy crashed"));
  std::set<std::string> ids;
  for (const json& run : summaries(ident)) ids.insert(run["id"]);
  EXPECT_EQ(ids, (std::set<std::string>{ident + "_a=1", ident + "_a=3"}));
  EXPECT_THAT(logs.messages(kRunLog, spdlog::level::err),
              ElementsAre("Error in backtest config a=2 error : INTERNAL: strategy crashed"));
  bool traced = false;  // the failure is attached to the line
  for (const auto& line : logs.lines()) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The last error line decides.
    if (line.level == spdlog::level::err) traced = line.trace.rfind("INTERNAL: strategy crashed", 0) == 0;
  }
  EXPECT_TRUE(traced);

  // The pass brings the count on disk to 2 of 3 but leaves the status set by the failing job as it
  // is.
  worker->saveLiveBackTests();
  EXPECT_TRUE(worker->isLive(ident));  // never all counted
  EXPECT_EQ(record(ident)["status"], "ERROR");
  EXPECT_EQ(record(ident)["totalBackTestRunDone"], 2);
}

TEST_F(BackTestWorkerTest, ALastRunFinishingBetweenTwoSaverPassesIsWrittenWithTheFinalCountThenDropped) {
  Gate lastRun;
  fake.setHandler<pb::GetTimeTravelRequest, pb::GetTimeTravelResponse>(
      StrategyCall::GetTimeTravel,
      [&lastRun](const pb::GetTimeTravelRequest& request, pb::GetTimeTravelResponse* answer) {
        // Holds the second run inside the strategy call, so the saver pass below meets the
        // back-test with exactly one of two runs counted.
        if (request.config().at("a") == "2") lastRun.wait();
        *answer = tradingAnswer();
        return ::grpc::Status::OK;
      });
  makeWorker();
  worker->consume(request("last", {{"a", "1,2"}}));
  const std::string ident = identFor("last");
  // One thread: the second job asks only after the first is counted.
  ASSERT_TRUE(fake.awaitRequests(StrategyCall::GetTimeTravel, 2, kWait));
  worker->saveLiveBackTests();
  EXPECT_EQ(record(ident)["status"], "RUNNING");
  EXPECT_EQ(record(ident)["totalBackTestRunDone"], 1);
  EXPECT_TRUE(worker->isLive(ident));

  lastRun.open();
  awaitJobs();
  EXPECT_TRUE(worker->isLive(ident));  // until the saver has written it
  // The last run ended after the previous pass, which had stored 1 of 2. Had the worker dropped
  // the back-test as soon as the run ended, that stale count would have stayed on disk.
  worker->saveLiveBackTests();
  EXPECT_EQ(record(ident)["status"], "FINISHED");
  EXPECT_EQ(record(ident)["totalBackTestRunDone"], 2);
  EXPECT_FALSE(worker->isLive(ident));
}

TEST_F(BackTestWorkerTest, ARunWhoseSummaryCannotBeWrittenIsNotCounted) {
  // The blocking folder has to exist before any job runs, so the queue thread is started only
  // after it is created.
  makeWorker(false);
  worker->consume(request("unwritable", {{"a", "1"}}));
  const std::string ident = identFor("unwritable");
  // A folder where the run-summary file would go: the append fails.
  std::filesystem::create_directories(home.file("backtestrun/" + ident + ".btr"));
  worker->startQueueThread();
  awaitJobs();
  const json stored = record(ident);
  EXPECT_EQ(stored["status"], "ERROR");
  EXPECT_EQ(stored["totalBackTestRunDone"], 0);
  EXPECT_THAT(stored["note"].get<std::string>(), StartsWith("Error:"));
  // The report went first and stays; the run it belongs to is not counted.
  EXPECT_GT(std::filesystem::file_size(home.file("backtestresult/" + ident + ".bts")), 0u);
  EXPECT_THAT(logs.messages(kRunLog, spdlog::level::err),
              ElementsAre(StartsWith("Error in backtest config a=1 error : ")));
}

TEST_F(BackTestWorkerTest, ASaverPassThatCannotStoreOneBackTestStillStoresTheOthers) {
  makeWorker();
  worker->consume(request("bad", {{"a", "1"}}));
  worker->consume(request("good", {{"a", "1"}}));
  awaitJobs();
  // A folder where the record file stands: replacing it fails.
  const std::string bad = identFor("bad");
  std::filesystem::remove(home.file("backtest/" + bad + ".bt"));
  std::filesystem::create_directory(home.file("backtest/" + bad + ".bt"));
  // Storing one back-test fails inside the pass, which logs that and goes on to the other. The
  // failed one stays live, so a later pass can try again.
  worker->saveLiveBackTests();
  EXPECT_THAT(logs.messages(kWorkerLog, spdlog::level::err), ElementsAre(StartsWith("Error when persit backtest : ")));
  EXPECT_TRUE(worker->isLive(bad));  // dropped only once stored
  EXPECT_EQ(record(identFor("good"))["status"], "FINISHED");
  EXPECT_FALSE(worker->isLive(identFor("good")));
}

TEST_F(BackTestWorkerTest, TheShutdownHookSeesTheLiveBackTestsAndThePoolOfEveryBackTestTaken) {
  makeWorker();
  worker->consume(request("one", {{"a", "1,2"}}, 2));
  // Three threads are asked for but the grid has one combination, so the pool gets a size of 1;
  // the first back-test has two of each and gets 2.
  worker->consume(request("two", {{"a", "1"}}, 3));
  awaitJobs();
  std::map<std::string, size_t> sizes;
  for (const auto& [ident, pool] : worker->pools()) sizes[ident] = pool->size();
  // No more threads than the back-test has combinations.
  EXPECT_EQ(sizes, (std::map<std::string, size_t>{{identFor("one"), 2}, {identFor("two"), 1}}));
  EXPECT_EQ(worker->liveBackTests().size(), 2u);
  worker->saveLiveBackTests();
  EXPECT_TRUE(worker->liveBackTests().empty());
  EXPECT_EQ(worker->pools().size(), 2u);                      // pools stay until the process stops
  EXPECT_FALSE(worker->awaitQueueThread(util::Duration(0)));  // it never ends by itself
}

// The disk fills up once the runs are done: the saver cannot store the
// record, so the back-test is ERROR in the live map with a note naming the
// failure, and the listing shows it until the record can be stored again.
TEST_F(BackTestWorkerTest, ABackTestWhoseRecordCannotBeStoredIsErrorWithTheFailureAndListedSo) {
  makeWorker();
  worker->consume(request("full", {{"a", "1,2"}}));
  const std::string ident = identFor("full");
  awaitJobs();
  const std::string recordFile = home.file("backtest/" + ident + ".bt");
  // From here on every write of the store fails, until the limit is lifted below.
  disk->set(0);
  worker->saveLiveBackTests();
  EXPECT_THAT(logs.messages(kWorkerLog, spdlog::level::err),
              ElementsAre(StartsWith("Error when persit backtest : runtime_error: Cannot write file " + recordFile)));
  EXPECT_TRUE(worker->isLive(ident));

  // For a live back-test the listing shows the state held by the worker, obtained through the
  // store's second callback. That is how it can say ERROR while the file still says WAITING.
  const std::vector<db::BackTest> listed = store.getBackTests(1, 10);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].getStatus(), db::BackTestStatus::ERROR);
  EXPECT_THAT(
      listed[0].getNote().value_or(""),
      AllOf(StartsWith("Error:runtime_error: Cannot write file " + recordFile), HasSubstr("No space left on device")));
  EXPECT_EQ(record(ident)["status"], "WAITING");  // as stored at submission

  disk->set(util::WriteLimit::kUnlimited);
  worker->saveLiveBackTests();
  EXPECT_EQ(record(ident)["status"], "ERROR");
  EXPECT_EQ(record(ident)["note"], listed[0].getNote().value_or(""));
  EXPECT_EQ(record(ident)["totalBackTestRunDone"], 2);
  // Dropping depends on the count and not on the status: both runs are counted, so the back-test
  // goes once its record is stored, although it is ERROR. One with a failed run would stay live.
  EXPECT_FALSE(worker->isLive(ident));
}

// The disk is full when the back-test is prepared: it fails, cannot store
// that, and is listed ERROR with the failure all the same.
TEST_F(BackTestWorkerTest, APreparationFailingOnAFullDiskIsListedErrorWithItsNote) {
  makeWorker(false);
  // Submitted while the disk still takes writes, so a WAITING record exists; the limit is set
  // before the queue thread can begin.
  worker->consume(request("nodisk", {{"a", "1,2"}}));
  const std::string ident = identFor("nodisk");
  disk->set(0);
  worker->startQueueThread();
  ASSERT_TRUE(worker->awaitPrepared(kWait));
  EXPECT_THAT(logs.messages(kWorkerLog, spdlog::level::err),
              ElementsAre(StartsWith("Error in queue thread : "), "Can't save backTest " + ident));

  const std::vector<db::BackTest> listed = store.getBackTests(1, 10);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].getStatus(), db::BackTestStatus::ERROR);
  // The note keeps the first failure, the write of the candle file, and not the later failure to
  // store the record itself.
  EXPECT_THAT(listed[0].getNote().value_or(""),
              AllOf(StartsWith("Error:"), HasSubstr(home.file("backtestresult/" + ident + ".cndl")),
                    HasSubstr("No space left on device")));
}

// A run failing at the very moment the shutdown cancels its back-test keeps
// its ERROR: the status is read and CANCEL set in one step. Many rounds of
// the two at once, each round from a WAITING record; a CANCEL with the run's
// note would be the failure overwritten.
TEST_F(BackTestWorkerTest, AtShutdownARunFailingAtTheSameMomentIsNeverCancelled) {
  market->held = true;  // the queue thread holds it in its preparation: live, WAITING
  makeWorker();
  worker->consume(request("race", {{"a", "1"}}));
  market->arrived.wait();
  const auto live = worker->liveBackTests();
  ASSERT_EQ(live.size(), 1u);
  // The same object the worker holds, so both threads below act on one status.
  const std::shared_ptr<db::BackTest> backTest = live[0].second;
  // Stores that fail at once keep the rounds short; the decision comes first.
  const db::BackTestCollection full(home.store(std::make_shared<util::WriteLimit>(0)),
                                    [](const std::string&) { return true; });
  BackTestJobs jobs(*worker, full);

  constexpr int kRounds = 20'000;
  std::atomic<int> started{0};
  std::atomic<int> failed{0};
  // The two threads take turns by round number: the main thread resets the status and publishes
  // the round in started, this one then sets ERROR and answers in failed.
  std::thread failingRun([&] {
    for (int round = 1; round <= kRounds; ++round) {
      // Spins without sleeping, so that this thread's ERROR and the cancel of the same round fall
      // close together.
      while (started.load() < round) {
      }
      backTest->setStatusAndNote(db::BackTestStatus::ERROR, "Error:boom");
      failed.store(round);
    }
  });
  int cancelled = 0;
  int overwritten = 0;
  for (int round = 1; round <= kRounds; ++round) {
    // Has to come before started is raised. A later reset could wipe out this round's ERROR and be
    // counted as an overwrite.
    backTest->setStatusAndNote(db::BackTestStatus::WAITING, std::nullopt);
    started.store(round);
    try {
      // Either order must end in ERROR: a CANCEL set first is replaced by the failing run, and an
      // ERROR set first must be left alone.
      jobs.cancelAndStore(live[0].first, [] {});
    } catch (const std::runtime_error&) {
      ++cancelled;  // the store failed, after CANCEL was set
    }
    // The status may be judged only once the other thread has set ERROR; before that, a CANCEL
    // about to be replaced would look like an overwrite.
    while (failed.load() < round) {
    }
    if (backTest->getStatus() != db::BackTestStatus::ERROR) ++overwritten;
  }
  failingRun.join();
  EXPECT_EQ(overwritten, 0) << "of " << kRounds << " rounds, " << cancelled << " cancelled";
  // Lets the queue thread out of the read it has been held in since the start of the test.
  market->gate.open();
}

TEST_F(BackTestWorkerTest, AHugeNumberWorkerStartsOneThreadPerCombinationAndReservesNoMore) {
  test_support::ThreadNameCapture threads;
  makeWorker();
  // Measured after the worker is made, so its own threads do not count towards the growth.
  const int64_t before = test_support::addressSpaceBytes();
  worker->consume(request("wide", {{"a", "1,2,3"}}, 2147483647));
  const std::string ident = identFor("wide");
  ASSERT_TRUE(worker->awaitPrepared(kWait));
  // Each started thread maps its stack; room for 2^31 of them would be 16 GiB.
  EXPECT_LT(test_support::addressSpaceBytes() - before, int64_t{4} << 30);
  const auto pools = worker->pools();
  ASSERT_EQ(pools.size(), 1u);
  // The smaller of 2147483647 requested threads and 3 combinations.
  EXPECT_EQ(pools[0].second->size(), 3u);
  awaitJobs();
  EXPECT_LE(pools[0].second->startedThreads(), 3u);
  EXPECT_EQ(summaries(ident).size(), 3u);
  EXPECT_THAT(threads.threadsOf("Backtest run with config :"), Each(MatchesRegex("pool-[0-9]+-thread-[123]")));
}

TEST_F(BackTestWorkerTest, ALargeGridRunsEveryCombinationOnceInOrderFromItsParameterLists) {
  // One thread, so the runs come in the order they are handed over.
  makeWorker();
  worker->consume(request("grid", {{"a", "1,2,3"}, {"b", "x,y"}, {"c", "p,q"}}, 1));
  const std::string ident = identFor("grid");
  awaitJobs();
  std::vector<std::string> ids;
  // Drops the ident and the underscore after it, leaving for example a=1_b=x_c=p.
  for (const json& run : summaries(ident)) ids.push_back(run["id"].get<std::string>().substr(ident.size() + 1));
  // The last parameter changes fastest, as in nested loops with a outermost: 3 x 2 x 2 = 12 runs.
  EXPECT_THAT(ids,
              ElementsAre("a=1_b=x_c=p", "a=1_b=x_c=q", "a=1_b=y_c=p", "a=1_b=y_c=q", "a=2_b=x_c=p", "a=2_b=x_c=q",
                          "a=2_b=y_c=p", "a=2_b=y_c=q", "a=3_b=x_c=p", "a=3_b=x_c=q", "a=3_b=y_c=p", "a=3_b=y_c=q"));
  EXPECT_EQ(record(ident)["totalBackTestRun"], 12);
}

TEST_F(BackTestWorkerTest, AGridBeyondTheLimitIsRefusedNamingItsSizeWithNothingStoredOrHeld) {
  makeWorker(false);
  // 101 x 100 x 100: just beyond the limit.
  const auto values = [](int n) {
    std::string text;
    // Every number but the first gets a comma in front, so values(3) is 0,1,2.
    for (int i = 0; i < n; ++i) text += (i ? "," : "") + std::to_string(i);
    return text;
  };
  const int64_t before = test_support::residentBytes();
  try {
    worker->consume(request("huge", {{"a", values(101)}, {"b", values(100)}, {"c", values(100)}}));
    FAIL() << "a grid of 1010000 combinations was taken";
  } catch (const util::InvalidRequestError& e) {
    EXPECT_THAT(e.what(), AllOf(HasSubstr("1010000 combinations"), HasSubstr("1000000")));
  }
  // Spread over 1010000 combinations, 64 MiB is about 66 bytes each, too little for three names
  // with their values. Building the grid before refusing it would therefore show here.
  EXPECT_LT(test_support::residentBytes() - before, int64_t{64} << 20);
  EXPECT_FALSE(worker->isLive(identFor("huge")));
  EXPECT_FALSE(std::filesystem::exists(home.file("backtest")) && !std::filesystem::is_empty(home.file("backtest")));
}

TEST_F(BackTestWorkerTest, ACsvPathNamingAPipeFailsItsBackTestWithoutHoldingTheQueue) {
  const std::string pipe = files.file("bars.fifo");
  // Opening a pipe for reading normally blocks until some process opens it for writing, and nobody
  // does here. A reader that did not check the file's type first would hold the queue thread.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Should a read wait on the pipe, a writer that comes and goes lets it end.
  struct ReleasePipe {
    std::string path;
    // Runs when the test body is left, even through a failed ASSERT, and so before the fixture
    // ends the worker.
    ~ReleasePipe() {
      // With O_NONBLOCK the open fails at once if no reader is there, so the clean-up cannot block
      // either. Closing the writer gives a waiting reader its end of file.
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
  } release{pipe};
  makeWorker();
  dto::BackTestRequest piped = request("piped", {{"a", "1"}});
  piped.setMainInterval(pipe);
  worker->consume(piped);
  // Queued behind the piped one, so its single summary proves that the queue thread moved on.
  worker->consume(request("after", {{"a", "1"}}));
  ASSERT_TRUE(worker->awaitPrepared(std::chrono::seconds(10))) << "the queue thread waits on the pipe";
  const json failed = record(identFor("piped"));
  EXPECT_EQ(failed["status"], "ERROR");
  EXPECT_THAT(failed["note"].get<std::string>(), HasSubstr(pipe + ": it is a named pipe, not a regular file"));
  awaitJobs();
  EXPECT_EQ(summaries(identFor("after")).size(), 1u);
}

}  // namespace
}  // namespace wren::quarry::web::service::backtest
