// Back-test jobs over a year of five-minute CSV bars (105,120) against the
// fake strategy service, whose prepared answer enters about every 50 bars.
//
// BM_JobsOnOnePoolThread: 200 combinations, one after the other, each timed
// from the job's start to its counted run: the bot's init (one GetTimeTravel
// over loopback), the bar loop, the report, its bzip2 piece and both appends.
// Floor: the least work a job needs, the same answer parsed from its bytes in
// memory plus one bare walk of the bars. Format floor: that, plus the work the
// stored format itself asks, a bzip2 stream at level 9 of the same report
// bytes made with libbz2 (format_floor_ratio). BM_JobPhases splits a job's time;
// BM_WorkerOnEightThreads is the wall time of a whole 200-run back-test
// submitted to the worker with 8 pool threads, preparation included.
#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <vector>

#include "core/backtest/back_test_data_service.h"
#include "core/backtest/back_test_grpc_bot.h"
#include "core/backtest/back_test_grpc_client.h"
#include "core/backtest/back_test_service.h"
#include "support/fake_strategy_service.h"
#include "support/manual_clock.h"
#include "support/temp_folder.h"
#include "util/bzip2.h"
#include "web/db/back_test_collection.h"
#include "web/json/json.h"
#include "web/service/backtest/back_test_runnable.h"
#include "web/service/backtest/back_test_worker.h"
#include "year_of_bars.h"

namespace {

namespace quarry = wren::quarry;
using quarry::bench::measureFloorSeconds;
using quarry::bench::median;
using quarry::bench::secondsSince;
using quarry::bench::yearAnswer;
using quarry::bench::yearCloseOf;
using quarry::core::backtest::BackTestGrpcBot;
using quarry::core::backtest::BackTestGrpcClient;
using quarry::core::backtest::pb::GetTimeTravelResponse;
using quarry::core::series::Bar;
using quarry::web::service::backtest::BackTestRunnable;
using quarry::web::service::backtest::BackTestWorker;
using quarry::web::service::backtest::Combination;
using Clock = quarry::bench::BenchClock;

constexpr int kBars = quarry::bench::kYearBars;
// The parameter list, the check on finished runs and the floor of the eight-thread benchmark all
// use this count, so a change here carries through all three.
constexpr int kCombinations = 200;
constexpr int64_t kStart = quarry::bench::kYearStart;
// In milliseconds and 64 bits wide, because the last bar's offset, 105,119 * 300,000, is about
// 3.15e10 and would not fit a 32-bit int.
constexpr int64_t kFiveMinutes = 300'000;

// The stream closes when the function returns, so the rows are flushed before a caller opens the
// path. The folder must outlive each use of the file.
std::string writeYearCsv(const quarry::test_support::TempFolder& folder) {
  const std::string path = folder.file("year.csv");
  std::ofstream out(path);
  out << "openTime,open,high,low,close,volume,endTime\n";
  for (int i = 0; i < kBars; ++i) {
    const double mid = quarry::bench::yearOpenOf(i);
    const int64_t open = kStart + i * kFiveMinutes;
    // A row's end time is the next row's open time, so the bars join without gaps: row 0 ends at
    // kStart + 300,000, where row 1 opens. Open and close (mid and mid + 5) stay inside the low
    // and high, mid - 30 and mid + 30.
    out << open << ',' << mid << ',' << mid + 30 << ',' << mid - 30 << ',' << mid + 5 << ",1," << open + kFiveMinutes
        << '\n';
  }
  return path;
}

// Only the worker count differs between callers. Each getter the fixture dereferences later is set
// here, so a setter dropped from this list would leave an empty optional there.
quarry::web::dto::BackTestRequest yearRequest(const std::string& csv, int32_t threads) {
  quarry::web::dto::BackTestRequest request;
  request.setBotName("bench");
  // No benchmark here dials this address: the clients are built from the fake service's own
  // address instead.
  request.setBotPath("unused:1");
  request.setExchange("local_csv");
  request.setCoin("BTCUSDT");
  request.setStarDateStr("2024-01-01");
  request.setEndDateStr("2025-01-01");
  // For the local_csv exchange the interval field carries the path of the CSV file, not a length
  // of time.
  request.setMainInterval(csv);
  request.setInitBalance(1'000'000);
  request.setPreFetchBar(50);
  request.setNumberWorker(threads);
  std::string values;
  // Builds "1,2,...,200" for the one parameter p, which extractIndicatorParam later splits into
  // one combination per value.
  for (int i = 1; i <= kCombinations; ++i) {
    if (i > 1) values += ',';
    values += std::to_string(i);
  }
  request.setIndicatorParam(quarry::web::json::TextMap{{"p", values}});
  return request;
}

// The order of the members matters, since they are built from top to bottom and destroyed in
// reverse. The CSV needs the folder, answerBytes needs the answer, and the data service needs both
// the folder's store and the resampling pool. The client comes after the fake service, so it is
// gone before the service stops.
struct Fixture {
  quarry::test_support::TempFolder files{"quarry-bench"};
  std::string csv = writeYearCsv(files);
  GetTimeTravelResponse answer = yearAnswer();
  std::string answerBytes = answer.SerializeAsString();
  quarry::test_support::FakeStrategyService fake{{.keepRequestBodies = false, .acceptIdlePings = true}};
  quarry::util::ThreadPool resampling{2};
  quarry::core::backtest::BackTestDataService dataService{quarry::core::backtest::makeDefaultMarketData(files.store()),
                                                          resampling};
  quarry::core::backtest::BackTestDataPtr data;
  std::shared_ptr<const BackTestGrpcClient> client;
  std::string backTestId;

  Fixture() {
    // Set before any client exists, so that the first job already gets the year's answer.
    fake.setDefaultTimeTravelAnswer(answer);
    const auto request = yearRequest(csv, 1);
    // The bars are loaded once and shared by the jobs, which keeps reading the CSV out of the
    // single-thread timings. The 50 and 1'000'000 repeat the request's pre-fetch bar and initial
    // balance, so change them together.
    data = dataService.BackTestDataFrom(*request.getStarDateStr(), *request.getEndDateStr(), *request.getCoin(),
                                        *request.getMainInterval(), *request.getExchange(), {},
                                        quarry::domain::BotConfig(0, false, 50, 1'000'000, 0.0002, 0.0004));
    client = std::make_shared<const BackTestGrpcClient>(fake.address());
    // Registered once; the single-thread jobs all reuse this id, and the registering call stays
    // out of their times.
    backTestId = client->createBackTest(*data);
  }
};

// Built at the first call and kept until the process ends. Benchmarks call it ahead of their timed
// spans, so the set-up cost does not enter a result.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Measured at the first call and then cached, so that every ratio in one process is taken against
// the same floor.
double floorSeconds() {
  static const double floor = [] {
    Fixture& f = fixture();
    return measureFloorSeconds(f.answerBytes, *f.data->getBarSeries());
  }();
  return floor;
}

// The text one job stores: its report without candles, and a line feed.
std::string oneReportText() {
  Fixture& f = fixture();
  const auto request = yearRequest(f.csv, 1);
  // Runs one real job with p = 1 on the fixture's shared bars and client. The text therefore has
  // the content a measured job would store, and the format floor compresses a realistic report.
  quarry::core::backtest::BackTestService service(
      quarry::web::service::backtest::toParams({{"p", "1"}}), f.data->getBarSeries(), {}, {}, f.data->getCoinInfo(),
      f.data->getBotConfig(), std::make_shared<BackTestGrpcBot>(f.client, f.backTestId));
  auto result = quarry::web::dto::BackTestResult::from(service.runTest(), request);
  result.setCandleDtos(std::vector<quarry::web::dto::CandleDto>{});
  return quarry::web::json::writeRecord(result) + "\n";
}

// One bzip2 stream of `text` straight from libbz2: 900 k blocks, the
// default work factor.
size_t bzip2Level9(const std::string& text) {
  // libbz2 asks for room of 1% more than the input plus 600 bytes. The 601st byte makes up for the
  // integer division rounding down: 50 bytes of text give 50 + 0 + 601 = 651.
  std::vector<char> out(text.size() + text.size() / 100 + 601);
  // Used in both directions: the buffer's capacity going in, the compressed size coming out.
  unsigned int length = static_cast<unsigned int>(out.size());
  // The const_cast is there because the C signature takes a plain char pointer, although the
  // library only reads the source.
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(text.data()),
                               static_cast<unsigned int>(text.size()), 9, 0, 0) != BZ_OK) {
    throw std::runtime_error("bzip2 failed");
  }
  return length;
}

// The floor and the stored format's compression of one report, measured
// side by side: the median of seven.
double formatFloorSeconds() {
  static const double floor = [] {
    // The report is made before the runs start, so the seven timings hold compression alone.
    const std::string text = oneReportText();
    std::vector<double> runs;
    for (int r = 0; r < 7; ++r) {
      const auto start = Clock::now();
      benchmark::DoNotOptimize(bzip2Level9(text));
      runs.push_back(secondsSince(start));
    }
    // The median keeps one disturbed run from moving the floor. With a plain floor of 4 ms and a
    // median compression of 3 ms the result is 7 ms.
    return floorSeconds() + median(runs);
  }();
  return floor;
}

// Reports the cached floor as its iteration time, so the floor appears as a row of its own beside
// the jobs.
void BM_FloorParseAnswerAndWalkBars(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(floorSeconds());
  state.counters["ms"] = floorSeconds() * 1e3;
}
// SetIterationTime counts only under UseManualTime. One iteration is enough, because a second
// would hand back the same cached number.
BENCHMARK(BM_FloorParseAnswerAndWalkBars)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_JobsOnOnePoolThread(benchmark::State& state) {
  Fixture& f = fixture();
  const double floor = floorSeconds();
  std::vector<double> jobs;
  for (auto _ : state) {
    // A new home for each iteration, so that the appends start on empty files and do not grow with
    // the runs of an earlier iteration.
    quarry::test_support::TempFolder home{"quarry-bench-home"};
    quarry::web::db::BackTestCollection store(home.store(), [](const std::string&) { return false; });
    const auto request = yearRequest(f.csv, 1);
    const auto configs = BackTestWorker::extractIndicatorParam(*request.getIndicatorParam());
    // Shared by all 200 jobs; its count of finished runs is what the check after the loop reads.
    auto backTest = std::make_shared<quarry::web::db::BackTest>("bench-ident", request, "bench", configs, 1, 0);
    const auto start = Clock::now();
    for (const Combination& config : configs) {
      const auto jobStart = Clock::now();
      // Runs on the calling thread, without a pool. The bot is built inside the timed span and is
      // new for each job, so no state of one combination reaches the next.
      BackTestRunnable(backTest, f.data, config, std::make_shared<BackTestGrpcBot>(f.client, f.backTestId), store)
          .run();
      jobs.push_back(secondsSince(jobStart));
    }
    // The iteration time is the whole pass over the combinations, while ms_per_combination below
    // is the median of the single jobs. The two need not differ by exactly 200.
    state.SetIterationTime(secondsSince(start));
    // A time over jobs that did not all finish would look too good, so a count other than 200
    // turns the result into an error.
    if (backTest->getTotalBackTestRunDone() != kCombinations) state.SkipWithError("a job failed");
  }
  const double perJob = median(jobs);
  state.counters["ms_per_combination"] = perJob * 1e3;
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["floor_ratio"] = perJob / floor;
  // The first call runs a job of its own and seven compressions. It stands after the loop, so that
  // this work cannot disturb the measured jobs.
  state.counters["format_floor_ms"] = formatFloorSeconds() * 1e3;
  state.counters["format_floor_ratio"] = perJob / formatFloorSeconds();
}
BENCHMARK(BM_JobsOnOnePoolThread)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Where a job's time goes: the same steps as BackTestRunnable, timed one by
// one (the report's text and its compression also apart, from a copy).
void BM_JobPhases(benchmark::State& state) {
  Fixture& f = fixture();
  quarry::test_support::TempFolder home{"quarry-bench-home"};
  quarry::web::db::BackTestCollection store(home.store(), [](const std::string&) { return false; });
  const auto request = yearRequest(f.csv, 1);
  std::vector<double> init, loop, report, json, bzip2, append, summary;
  size_t textBytes = 0, pieceBytes = 0;
  int n = 0;
  for (auto _ : state) {
    // n lives outside the loop, so the nine iterations run p = 1 to p = 9 and save nine different
    // combinations.
    const Combination config = {{"p", std::to_string(++n)}};
    const auto t0 = Clock::now();
    quarry::core::backtest::BackTestService service(
        quarry::web::service::backtest::toParams(config), f.data->getBarSeries(), {}, {}, f.data->getCoinInfo(),
        f.data->getBotConfig(), std::make_shared<BackTestGrpcBot>(f.client, f.backTestId));
    const auto t1 = Clock::now();
    const auto exitData = service.runTest();
    const auto t2 = Clock::now();
    auto result = quarry::web::dto::BackTestResult::from(exitData, request);
    const auto t3 = Clock::now();
    // The copy is taken after t3, so result_json_ms includes copying the whole result as well as
    // writing its text. The original stays untouched for the store below.
    auto copy = result;
    copy.setCandleDtos(std::vector<quarry::web::dto::CandleDto>{});
    const std::string text = quarry::web::json::writeRecord(copy) + "\n";
    const auto t4 = Clock::now();
    benchmark::DoNotOptimize(quarry::util::bzip2Compress(text));
    const auto t5 = Clock::now();
    // Must come before the summary, which records the position and length of the piece returned
    // here.
    const auto piece = store.saveBackTestResult("phases", result);
    textBytes = text.size();
    pieceBytes = static_cast<size_t>(piece.length);
    const auto t6 = Clock::now();
    store.saveBackTestRun(BackTestRunnable::summaryOf("phases", config, result, piece.position, piece.length));
    const auto t7 = Clock::now();
    const auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    init.push_back(ms(t0, t1));
    loop.push_back(ms(t1, t2));
    report.push_back(ms(t2, t3));
    json.push_back(ms(t3, t4));
    bzip2.push_back(ms(t4, t5));
    append.push_back(ms(t5, t6));
    summary.push_back(ms(t6, t7));
    // Takes out the extra text and compression between t3 and t5, which a real job does not do on
    // top of its save. With t0 = 0, t3 = 10, t5 = 14 and t7 = 20 ms the iteration counts 16 ms.
    state.SetIterationTime(std::chrono::duration<double>(t7 - t0 - (t5 - t3)).count());
  }
  state.counters["init_ms"] = median(init);
  state.counters["loop_ms"] = median(loop);
  state.counters["report_ms"] = median(report);
  state.counters["result_json_ms"] = median(json);
  state.counters["result_bzip2_ms"] = median(bzip2);
  state.counters["save_result_ms"] = median(append);
  state.counters["save_summary_ms"] = median(summary);
  state.counters["result_text_bytes"] = static_cast<double>(textBytes);
  state.counters["result_piece_bytes"] = static_cast<double>(pieceBytes);
}
BENCHMARK(BM_JobPhases)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_WorkerOnEightThreads(benchmark::State& state) {
  Fixture& f = fixture();
  quarry::test_support::ManualClock clock;
  double wall = 0;
  for (auto _ : state) {
    quarry::test_support::TempFolder home{"quarry-bench-home"};
    quarry::web::db::BackTestCollection store(home.store(), [](const std::string&) { return false; });
    quarry::web::service::backtest::BackTestWorkerOptions options;
    options.clock = &clock;
    options.saverPeriod = std::chrono::hours(1);
    // Borrowed from the fixture, which outlives the worker.
    options.dataService = &f.dataService;
    // Ignores the bot path from the request and connects to the fake service.
    options.clientFactory = [&f](const std::string&) {
      return std::make_shared<const BackTestGrpcClient>(f.fake.address());
    };
    // Declared after the home, the store and the options, so the worker is destroyed before the
    // things it refers to.
    BackTestWorker worker(store, options);
    worker.startQueueThread();
    const auto start = Clock::now();
    const auto backTest = worker.consume(yearRequest(f.csv, 8));
    // Preparation has to be over before the loop below, so that the pools are there and hold their
    // jobs when they are shut down.
    worker.awaitPrepared(std::chrono::minutes(10));
    for (const auto& [ident, pool] : worker.pools()) {
      // Shutting down and then waiting marks the end of the wall time: each pool works off its
      // jobs and stops. If a ten-minute limit cut this short, the count check below would show it.
      pool->shutdown();
      pool->awaitTermination(std::chrono::minutes(10));
    }
    wall = secondsSince(start);
    state.SetIterationTime(wall);
    if (backTest->getTotalBackTestRunDone() != kCombinations) state.SkipWithError("a job failed");
    clock.advance(quarry::util::minutes(1));
  }
  // Against the least work spread evenly over the 8 threads.
  state.counters["floor_ratio"] = wall / (kCombinations * floorSeconds() / 8);
  state.counters["wall_s"] = wall;
}
BENCHMARK(BM_WorkerOnEightThreads)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
